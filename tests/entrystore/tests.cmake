# The child process of the crash-safety test: saves entries until it is killed.
add_executable(entrystore_save_loop_child ${CMAKE_CURRENT_LIST_DIR}/helpers/SaveLoopChild.cpp)
target_link_libraries(entrystore_save_loop_child PRIVATE penmoor_entrystore)
add_dependencies(test_entrystore entrystore_save_loop_child)
target_compile_definitions(test_entrystore PRIVATE
  PENMOOR_SAVE_LOOP_CHILD="$<TARGET_FILE:entrystore_save_loop_child>")
