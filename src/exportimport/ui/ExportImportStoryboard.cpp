#include "exportimport/ui/ExportImportStoryboard.h"

#include "exportimport/ui/ImportTableViewControllerV3.h"
#include "platform/ui/Storyboard.h"

namespace ExportImportStoryboard {

void registerScreens() {
    const QString board = QStringLiteral("MainV3");
    Storyboard::registerViewController(board, ImportTableViewControllerV3::kStoryboardIdentifier,
                                       [] { return new ImportTableViewControllerV3; });
    Storyboard::registerSegue(board, QString(), QStringLiteral("showImportOptions"),
                              ImportTableViewControllerV3::kStoryboardIdentifier, StoryboardSegue::Kind::Show);
}

}  // namespace ExportImportStoryboard
