# The child process of the crash-safety test: saves entries until it is killed.
add_executable(entrystore_save_loop_child ${CMAKE_CURRENT_LIST_DIR}/helpers/SaveLoopChild.cpp)
target_link_libraries(entrystore_save_loop_child PRIVATE penmoor_entrystore)
add_dependencies(test_entrystore entrystore_save_loop_child)
target_compile_definitions(test_entrystore PRIVATE
  PENMOOR_SAVE_LOOP_CHILD="$<TARGET_FILE:entrystore_save_loop_child>")

# The child process of the interrupted-migration tests: migrates a journal and
# kills itself at a chosen step.
add_executable(entrystore_migration_child ${CMAKE_CURRENT_LIST_DIR}/helpers/MigrationChild.cpp)
target_link_libraries(entrystore_migration_child PRIVATE penmoor_entrystore)
add_dependencies(test_entrystore entrystore_migration_child)
target_compile_definitions(test_entrystore PRIVATE
  PENMOOR_MIGRATION_CHILD="$<TARGET_FILE:entrystore_migration_child>")

# The child process of the folder-change crash tests: deletes an entry or a
# journal, or makes an entry, and kills itself at a chosen step.
add_executable(entrystore_folder_change_child ${CMAKE_CURRENT_LIST_DIR}/helpers/FolderChangeChild.cpp)
target_link_libraries(entrystore_folder_change_child PRIVATE penmoor_entrystore)
add_dependencies(test_entrystore entrystore_folder_change_child)
target_compile_definitions(test_entrystore PRIVATE
  PENMOOR_FOLDER_CHANGE_CHILD="$<TARGET_FILE:entrystore_folder_change_child>")

# The child process of the vanishing-root migration tests: migrates a journal
# while its cloud root is unmounted (in a private mount namespace) or renamed
# away, and recovers it at a later start.
add_executable(entrystore_vanishing_root_child ${CMAKE_CURRENT_LIST_DIR}/helpers/VanishingRootChild.cpp)
target_link_libraries(entrystore_vanishing_root_child PRIVATE penmoor_entrystore)
add_dependencies(test_entrystore entrystore_vanishing_root_child)
target_compile_definitions(test_entrystore PRIVATE
  PENMOOR_VANISHING_ROOT_CHILD="$<TARGET_FILE:entrystore_vanishing_root_child>")
