# What an installed Penmoor is: the install tree staged under a temporary
# DESTDIR, the staged program started as a child, the man page against the
# menu bar, and (label "package", ctest package_deb) the Debian package as
# scripts/package builds it. Nothing is installed on the machine itself.
file(GLOB release_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_release ${release_test_sources})
target_link_libraries(test_release PRIVATE penmoor_shell_ui penmoor_test_support)
target_precompile_headers(test_release REUSE_FROM penmoor_test_pch)
add_dependencies(test_release penmoor penmoor_desktop_files)
target_compile_definitions(test_release PRIVATE
  PENMOOR_BUILD_TREE="${CMAKE_BINARY_DIR}"
  PENMOOR_CMAKE="${CMAKE_COMMAND}"
  PENMOOR_CPACK="${CMAKE_CPACK_COMMAND}"
  PENMOOR_PROJECT_VERSION="${PROJECT_VERSION}"
  PENMOOR_PROJECT_BUILD="${PENMOOR_BUILD}"
  PENMOOR_WEB_MODULE_INSTALL_DIR="${PENMOOR_WEB_MODULE_INSTALL_DIR}"
  PENMOOR_WEB_MODULE_RELATIVE_DIR="${PENMOOR_WEB_MODULE_RELATIVE_DIR}"
  PENMOOR_MAN_PAGE_SOURCE="${PROJECT_SOURCE_DIR}/src/resources/penmoor.1.in"
  PENMOOR_SOURCE_TREE="${PROJECT_SOURCE_DIR}"
  PENMOOR_PACKAGE_STAGING="${CMAKE_BINARY_DIR}/package-staging"
  PENMOOR_LICENSE="${PENMOOR_LICENSE}"
  PENMOOR_LICENSE_DEBIAN="${PENMOOR_LICENSE_DEBIAN}")
gtest_discover_tests(test_release
  NO_PRETTY_VALUES
  TEST_FILTER "-PackageDeb.*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 LABELS release)
# scripts/package builds the package in a Release tree of its own under the
# build tree, kept between runs: the first run compiles the whole program.
add_test(NAME package_deb COMMAND test_release --gtest_filter=PackageDeb.*)
set_tests_properties(package_deb PROPERTIES TIMEOUT 5400 LABELS package)
