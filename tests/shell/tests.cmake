# The shell's tests start the real program (second starts, signals).
if(TARGET test_shell AND TARGET penmoor)
  add_dependencies(test_shell penmoor)
  target_compile_definitions(test_shell PRIVATE PENMOOR_EXECUTABLE="$<TARGET_FILE:penmoor>")
endif()
