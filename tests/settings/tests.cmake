# The reminder page's tests use the shell's fake notification server.
if(TARGET test_settings)
  target_sources(test_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../shell/ReminderTestSupport.h)
endif()
