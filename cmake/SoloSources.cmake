# Sources compiled on their own, outside the unity batches, because they define
# names that a neighbour in the same batch defines too.
set(PENMOOR_SOLO_SOURCES
  src/platform/UserDefaults.cpp
  tests/app/FirstDayFlowTests.cpp
  tests/app/JournalsFlowTests.cpp
  tests/app/LockFlowTests.cpp
  tests/app/TypingFlowTests.cpp
  tests/app/XTestKeyboard.cpp
  tests/core/RichTextHtmlTests.cpp
  tests/core/RichTextRtfWriterTests.cpp
  tests/core/ThemesV3Tests.cpp
  tests/entrypages/AttachmentViewerUiTests.cpp
  tests/entrypages/StyleSwitchNarrowWideUiTests.cpp
  tests/entrystore/DebugJournalTests.cpp
  tests/settings/InfoScreenTests.cpp
  tests/entrystore/EntryFullDiskTests.cpp
  tests/entrystore/EntryMetadataTests.cpp
  tests/entrystore/JournalOperationsMigrationTests.cpp
  tests/shell/LaunchChecksTests.cpp
  tests/shell/LifecycleTests.cpp
  tests/entrystore/EntryRecordTests.cpp
  tests/entrystore/EntrySavingTests.cpp
  tests/entrystore/LegacyRepresentationRepairTests.cpp
)
