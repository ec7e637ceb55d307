# The reminder page's tests use the shell's fake notification server.
if(TARGET test_settings)
  target_sources(test_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../shell/ReminderTestSupport.h)
endif()
# The credit test reads the libraries the build links into penmoor.
if(TARGET test_settings)
  target_compile_definitions(test_settings PRIVATE
    PENMOOR_THIRD_PARTY_TARGETS_FILE="${PROJECT_BINARY_DIR}/penmoor-third-party-targets.txt")
endif()
