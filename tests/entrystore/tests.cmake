# The child process of the crash-safety test: saves entries until it is killed.
penmoor_add_test_child(entrystore_save_loop_child test_entrystore PENMOOR_SAVE_LOOP_CHILD
  ${CMAKE_CURRENT_LIST_DIR}/helpers/SaveLoopChild.cpp penmoor_entrystore)

# The child process of the interrupted-migration tests: migrates a journal and
# kills itself at a chosen step.
penmoor_add_test_child(entrystore_migration_child test_entrystore PENMOOR_MIGRATION_CHILD
  ${CMAKE_CURRENT_LIST_DIR}/helpers/MigrationChild.cpp penmoor_entrystore)

# The child process of the folder-change crash tests: deletes an entry or a
# journal, or makes an entry, and kills itself at a chosen step.
penmoor_add_test_child(entrystore_folder_change_child test_entrystore PENMOOR_FOLDER_CHANGE_CHILD
  ${CMAKE_CURRENT_LIST_DIR}/helpers/FolderChangeChild.cpp penmoor_entrystore)

# The child process of the vanishing-root migration tests: migrates a journal
# while its cloud root is unmounted (in a private mount namespace) or renamed
# away, and recovers it at a later start.
penmoor_add_test_child(entrystore_vanishing_root_child test_entrystore PENMOOR_VANISHING_ROOT_CHILD
  ${CMAKE_CURRENT_LIST_DIR}/helpers/VanishingRootChild.cpp penmoor_entrystore)
