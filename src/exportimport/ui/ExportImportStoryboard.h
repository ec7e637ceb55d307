#pragma once

// Puts the export and import screens into the storyboard "MainV3": the import
// screen and the segue "showImportOptions" to it from any screen (the settings
// home leads there). Called once at start-up.
namespace ExportImportStoryboard {

void registerScreens();

}  // namespace ExportImportStoryboard
