# The Debian package of Penmoor: `scripts/package` builds it from a Release
# tree. It holds exactly what the install rules of src/ put under /usr.
set(PENMOOR_PACKAGE_CONTACT "Penmoor developers <penmoor@example.invalid>"
    CACHE STRING "Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PENMOOR_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private diary for one person")
set(CPACK_PACKAGE_DESCRIPTION
    "Penmoor is a private diary for one person: dated entries with rich text, images and\n"
    "files, mood, weather and tags, in one or more journals, read in a timeline with a\n"
    "calendar or page by page. Every entry is a plain folder of files on your disk.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PENMOOR_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker cannot see: the window system's plugins, the SVG icon engine,
# the picture formats (TIFF, WebP), location, the web engine's own process and
# the mail hand-off.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, qt6-image-formats-plugins, libqt6positioning6-plugins, libqt6webenginecore6-bin, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-color-emoji")

include(CPack)
