# End-to-end flows: Penmoor started as main() starts it, driven through its
# window. Phases a flow runs in a child process of its own ("ChildPhase") are
# started by that flow, never by ctest.
file(GLOB app_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_app ${app_test_sources})
target_link_libraries(test_app PRIVATE penmoor_app penmoor_test_support)
target_compile_definitions(test_app PRIVATE
  PENMOOR_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-artifacts"
  PENMOOR_PROJECT_VERSION="${PROJECT_VERSION}"
  PENMOOR_PROJECT_BUILD="${PENMOOR_BUILD}"
  PENMOOR_ACKNOWLEDGEMENTS_FILE="${PROJECT_SOURCE_DIR}/src/resources/acknowledgements.md")
target_precompile_headers(test_app REUSE_FROM penmoor_test_pch)
# The flows load the web module from the build as the program does: it
# resolves against this executable's symbols.
set_target_properties(test_app PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(test_app penmoor-web)
target_compile_definitions(test_app PRIVATE PENMOOR_WEB_MODULE_DIR="$<TARGET_FILE_DIR:penmoor-web>")
gtest_discover_tests(test_app
  NO_PRETTY_VALUES
  TEST_FILTER "-*ChildPhase*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 LABELS app)
# The desktop action's road starts the program itself as a second process.
add_dependencies(test_app penmoor)
target_compile_definitions(test_app PRIVATE PENMOOR_EXECUTABLE="$<TARGET_FILE:penmoor>")
# Keys and clicks sent through the X server (XTest), for the flows that type
# on a private Xvfb as a person does.
pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET xtst x11)
target_link_libraries(test_app PRIVATE PkgConfig::XTEST)
