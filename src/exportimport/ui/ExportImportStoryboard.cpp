/*
 * Fills the storyboard "MainV3" with factories, which make a new controller at each call, and with
 * segues that join screens by identifier. The export options screen is the source of the two
 * segues that lead on to the ZIP and PDF screens.
 */
#include "exportimport/ui/ExportImportStoryboard.h"

#include "core/ui/MyNavigationController.h"
#include "exportimport/ui/ExportTableViewController.h"
#include "exportimport/ui/ImportTableViewControllerV3.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "platform/ui/Storyboard.h"

namespace ExportImportStoryboard {

void registerScreens() {
    const QString board = QStringLiteral("MainV3");
    Storyboard::registerViewController(board, ImportTableViewControllerV3::kStoryboardIdentifier,
                                       [] { return new ImportTableViewControllerV3; });
    Storyboard::registerSegue(board, QString(), QStringLiteral("showImportOptions"),
                              ImportTableViewControllerV3::kStoryboardIdentifier, StoryboardSegue::Kind::Show);

    // The segues below name their targets by these same constants. An identifier changed in only
    // one place would leave a segue pointing at a screen that has no factory here.
    Storyboard::registerViewController(board, ExportTableViewController::kStoryboardIdentifier,
                                       [] { return new ExportTableViewController; });
    Storyboard::registerViewController(board, ZipExportViewController::kStoryboardIdentifier,
                                       [] { return new ZipExportViewController; });
    Storyboard::registerViewController(board, PdfExportViewController::kStoryboardIdentifier,
                                       [] { return new PdfExportViewController; });
    // The PDF screen is registered a second time as the root of its own navigation controller, so
    // it can be presented alone as well as shown by the "pdf_export" segue.
    Storyboard::registerViewController(board, PdfExportViewController::kNavigationIdentifier, [] {
        return new MyNavigationController(new PdfExportViewController);
    });
    Storyboard::registerSegue(board, QString(), QStringLiteral("showExportOptions"),
                              ExportTableViewController::kStoryboardIdentifier, StoryboardSegue::Kind::Show);
    Storyboard::registerSegue(board, ExportTableViewController::kStoryboardIdentifier, QStringLiteral("zip_export"),
                              ZipExportViewController::kStoryboardIdentifier, StoryboardSegue::Kind::Show);
    Storyboard::registerSegue(board, ExportTableViewController::kStoryboardIdentifier, QStringLiteral("pdf_export"),
                              PdfExportViewController::kStoryboardIdentifier, StoryboardSegue::Kind::Show);
}

}  // namespace ExportImportStoryboard
