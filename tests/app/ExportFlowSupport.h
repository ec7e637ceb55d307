#pragma once

// The export's screens as a person goes through them: the options, Export and
// Start, the save dialog.

#include "AppFlowSupport.h"
#include "XTestKeyboard.h"

#include "exportimport/PdfFile.h"
#include "exportimport/ui/ExportTableViewController.h"
#include "platform/WebModule.h"
#include "support/SaveDialog.h"
#include "support/TestEnvironment.h"
#include "entrystore/EntryV3.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace appflow {

template <class Flow>
class ExportSteps : public Flow {
protected:
    template <class T>
    T* waitForScreen(int timeoutMs = 20000) {
        T* found = nullptr;
        waitUntil([&] { return (found = visibleWidgets<T>().value(0)) != nullptr; }, timeoutMs);
        return found;
    }
    // The sheet in front takes the keys, as the window manager gives them.
    void activate(QWidget* widget) {
        widget->window()->activateWindow();
        QApplication::setActiveWindow(widget->window());
        pumpEvents(4);
    }
    void chooseOption(ExportTableViewController* options, const QString& option) {
        TableViewCell* row = options->optionCell(option);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        pumpEvents();
        ASSERT_TRUE(waitUntil([&] { return options->exportButton()->isEnabled(); }));
    }
    // Export with Ctrl+Return, then Start.
    void exportAndStart(ExportTableViewController* options) {
        activate(options);
        this->press(QKeySequence(Qt::CTRL | Qt::Key_Return));
        this->answerAlert(QStringLiteral("Start export?"), QStringLiteral("Start"), 30000);
    }
    // A small journal of two entries on two days, read afresh.
    static void writeTwoEntryJournal() {
        for (int entry = 0; entry < 2; ++entry) {
            const QString folder = EntryV3::localRootURL() + QStringLiteral("/Penmoor/Default/ENTRY_%1").arg(entry);
            testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), "A walk along the harbour");
            testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                                   QJsonDocument(QJsonObject{{QStringLiteral("dateSecFrom1970"),
                                                              1700000000.0 + entry * 86400.0}})
                                       .toJson());
        }
        EntryV3::resetCaches();
    }
    // Ctrl+E, the option chosen, Export and Start; `shown` gets the options screen.
    void startExportByKeys(const QString& option, ExportTableViewController** shown = nullptr) {
        this->play({XTestKeyboard::Step{XTestKeyboard::Step::Kind::chord, 'e', 0, 0, 0}});
        ExportTableViewController* options = waitForScreen<ExportTableViewController>();
        if (shown) *shown = options;
        ASSERT_NE(options, nullptr) << "Ctrl+E opened no export options";
        ASSERT_TRUE(waitUntil([&] { return options->dataChecked(); }, 30000));
        activate(options);
        ASSERT_NO_FATAL_FAILURE(chooseOption(options, option));
        exportAndStart(options);
    }
    // Save As..., the private path typed, then Save.
    void saveThrough(QPushButton* saveAs, const QString& path, int readyTimeoutMs = 60000) {
        ASSERT_TRUE(waitUntil([&] { return saveAs->isVisible() && saveAs->isEnabled(); }, readyTimeoutMs))
            << "no Save As...";
        QTest::mouseClick(saveAs, Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = visibleWidgets<QFileDialog>().value(0)) != nullptr; }))
            << "no save dialog";
        // Typed while the dialog is not yet the active window, the name loses
        // its folder as the dialog selects the file it names.
        activate(dialog);
        testsupport::saveInDialog(dialog, path);
    }
    // The web module as built, beside a stand-in renderer program that runs
    // the shell script `script`; the program finds its renderer there. The folder.
    static QString standInRendererFolder(const QByteArray& script) {
        const QString folder = testsupport::makeTempDir(QStringLiteral("stand-in-renderer"));
        QFile::link(QStringLiteral(PENMOOR_WEB_MODULE_DIR "/") + WebModule::kFileName,
                    folder + QLatin1Char('/') + WebModule::kFileName);
        const QString program = folder + QStringLiteral("/penmoor-renderer");
        testsupport::writeFile(program, "#!/bin/sh\n" + script);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WebModule::setSearchFolders({folder});
        return folder;
    }
    static int pdfPages(const QString& path) {
        const std::unique_ptr<PdfFile> document = PdfFile::open(path);
        return document ? document->pageCount() : -1;
    }
};

}  // namespace appflow
