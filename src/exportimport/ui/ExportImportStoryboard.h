#pragma once

// Puts the export and import screens into the storyboard "MainV3": the export
// options and the segue "showExportOptions" to them from any screen, the ZIP
// and PDF progress screens they lead to ("zip_export", "pdf_export"), the
// one-entry PDF stack "PDFDirectExportNVC" the entry pager presents, and the
// import screen with its segue "showImportOptions" (the settings home leads
// to both). Called once at start-up.
namespace ExportImportStoryboard {

void registerScreens();

}  // namespace ExportImportStoryboard
