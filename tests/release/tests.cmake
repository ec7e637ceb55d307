# What an installed Penmoor is: the install tree staged under a temporary
# DESTDIR, the staged program started as a child, the man page against the
# menu bar, and (label "package", ctest package_deb) the Debian package.
# Nothing is installed on the machine itself.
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
  PENMOOR_MAN_PAGE_SOURCE="${PROJECT_SOURCE_DIR}/src/resources/penmoor.1.in")
gtest_discover_tests(test_release
  TEST_FILTER "-PackageDeb.*:*PasswordHashItem*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 LABELS release)
gtest_discover_tests(test_release
  TEST_FILTER "*PasswordHashItem*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 LABELS release RESOURCE_LOCK passcode_hash_item)
add_test(NAME package_deb COMMAND test_release --gtest_filter=PackageDeb.*)
set_tests_properties(package_deb PROPERTIES TIMEOUT 300 LABELS package)
