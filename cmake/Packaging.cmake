# The Debian package of Penmoor: `scripts/package` builds it from a Release
# tree. It holds exactly what the install rules of src/ and the documents
# below put under /usr.
include(GNUInstallDirs)

set(PENMOOR_PACKAGE_CONTACT "Penmoor developers <penmoor@example.invalid>"
    CACHE STRING "Maintainer of the Debian package")
# Penmoor's own licence, as an SPDX identifier: the package's copyright file
# and the AppStream entry both state it.
set(PENMOOR_LICENSE "GPL-3.0-or-later" CACHE STRING "Licence of Penmoor (SPDX identifier)")
set(PENMOOR_COPYRIGHT "2026 Penmoor developers" CACHE STRING "Years and holders of Penmoor's copyright")

# Licences whose text Debian keeps in /usr/share/common-licenses: SPDX
# identifier, Debian's short name, the file there, the statement's wording.
set(_penmoor_licenses
  "GPL-2.0-or-later|GPL-2+|GPL-2|gpl"
  "GPL-3.0-or-later|GPL-3+|GPL-3|gpl"
  "LGPL-2.1-or-later|LGPL-2.1+|LGPL-2.1|lgpl"
  "LGPL-3.0-or-later|LGPL-3+|LGPL-3|lgpl"
  "Apache-2.0|Apache-2.0|Apache-2.0|plain"
  "MPL-2.0|MPL-2.0|MPL-2.0|plain")
set(_penmoor_license_row "")
set(_penmoor_license_names "")
foreach(row ${_penmoor_licenses})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 spdx)
  list(APPEND _penmoor_license_names ${spdx})
  if(spdx STREQUAL PENMOOR_LICENSE)
    set(_penmoor_license_row ${fields})
  endif()
endforeach()
if(NOT _penmoor_license_row)
  list(JOIN _penmoor_license_names ", " names)
  message(FATAL_ERROR "PENMOOR_LICENSE must be one of ${names}, not \"${PENMOOR_LICENSE}\".")
endif()
list(GET _penmoor_license_row 1 PENMOOR_LICENSE_DEBIAN)
list(GET _penmoor_license_row 2 _penmoor_license_file)
list(GET _penmoor_license_row 3 _penmoor_license_kind)
if(PENMOOR_COPYRIGHT MATCHES "[\n\r]" OR PENMOOR_COPYRIGHT STREQUAL "")
  message(FATAL_ERROR "PENMOOR_COPYRIGHT must be one line, as \"2026 Penmoor developers\".")
endif()

# The licence paragraph of the copyright file, each line after the first
# indented by one blank, an empty line written as " .".
if(_penmoor_license_kind STREQUAL "plain")
  set(_penmoor_license_text
" On Debian systems, the complete text of this licence can be found in
 /usr/share/common-licenses/${_penmoor_license_file}.")
else()
  string(REGEX MATCH "[0-9.]+" version "${_penmoor_license_file}")
  if(_penmoor_license_kind STREQUAL "lgpl")
    set(name "GNU Lesser General Public License")
  else()
    set(name "GNU General Public License")
  endif()
  set(_penmoor_license_text
" This program is free software: you can redistribute it and/or modify it under
 the terms of the ${name} as published by the Free
 Software Foundation, either version ${version} of the License, or (at your
 option) any later version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT
 ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS
 FOR A PARTICULAR PURPOSE. See the ${name} for more
 details.
 .
 On Debian systems, the complete text of the ${name}
 version ${version} can be found in /usr/share/common-licenses/${_penmoor_license_file}.")
endif()

set(_penmoor_doc_dir ${CMAKE_BINARY_DIR}/doc)
# Every file of the package is Penmoor's own: the libraries it uses come from
# their own Debian packages.
file(CONFIGURE OUTPUT ${_penmoor_doc_dir}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Penmoor
Upstream-Contact: ${PENMOOR_PACKAGE_CONTACT}

Files: *
Copyright: ${PENMOOR_COPYRIGHT}
License: ${PENMOOR_LICENSE_DEBIAN}

License: ${PENMOOR_LICENSE_DEBIAN}
${_penmoor_license_text}
")

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The release day, in the form Debian's changelog wants, so the same sources
# give the same file.
execute_process(COMMAND date -u -R -d "${PENMOOR_RELEASE_DATE} 00:00:00"
  OUTPUT_VARIABLE _penmoor_release_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _penmoor_date_result)
if(NOT _penmoor_date_result EQUAL 0)
  message(FATAL_ERROR "PENMOOR_RELEASE_DATE \"${PENMOOR_RELEASE_DATE}\" is not a date.")
endif()
file(CONFIGURE OUTPUT ${_penmoor_doc_dir}/changelog.Debian CONTENT
"penmoor (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Penmoor ${PROJECT_VERSION}.

 -- ${PENMOOR_PACKAGE_CONTACT}  ${_penmoor_release_rfc2822}
")
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${_penmoor_doc_dir}/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${_penmoor_doc_dir}/changelog.Debian
  DEPENDS ${_penmoor_doc_dir}/changelog.Debian
  VERBATIM)
add_custom_target(penmoor_package_documents ALL DEPENDS ${_penmoor_doc_dir}/changelog.Debian.gz)
install(FILES ${_penmoor_doc_dir}/copyright ${_penmoor_doc_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/penmoor)
install(FILES ${PROJECT_SOURCE_DIR}/src/resources/penmoor.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME penmoor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME penmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PENMOOR_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private diary for one person")
# One string: each line becomes a line of the package's long description,
# indented by one blank, so none may pass 79 columns here.
set(CPACK_PACKAGE_DESCRIPTION
"Penmoor is a private diary for one person: dated entries with rich text,
images and files, mood, weather and tags, in one or more journals, read in a
timeline with a calendar or page by page. Every entry is a plain folder of
files on your disk.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PENMOOR_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker cannot see: the window system's plugins, the SVG icon engine,
# the picture formats (TIFF, WebP), location and the mail hand-off. The web
# engine's own process (libqt6webenginecore6-bin) is not here: the web engine
# library's shlibs already name it, and CPack appends them unmerged.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, qt6-image-formats-plugins, libqt6positioning6-plugins, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-color-emoji")

include(CPack)
