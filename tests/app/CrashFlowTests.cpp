// A crash while typing: the program is killed after an autosave; the next
// start asks about the crash and the entry holds every word of that autosave.

#include "AppFlowSupport.h"

#include <QPushButton>
#include <QThread>

namespace {

using namespace appflow;

const QString kSaved = QStringLiteral("Dinner with Sam and Alex");

class CrashChildPhase : public ChildPhase {};

TEST_F(CrashChildPhase, TypeUntilKilled) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    QTextEdit* editor = startNewEntry();
    ASSERT_TRUE(editor && editor->hasFocus());
    type(kSaved);
    const auto saved = [] {
        const QStringList folders = entryFolders(QStringLiteral("Default"));
        return folders.size() == 1 &&
               testsupport::readFile(folders.first() + QStringLiteral("/Diary_TEXT.txt")) == kSaved.toUtf8();
    };
    ASSERT_TRUE(waitUntil(saved, 10000));
    testsupport::writeFile(crashReadyMarker(), "1");
    // Still typing when the end comes.
    type(QStringLiteral(" over pasta"));
    waitUntil([] { return false; }, 60000);
    ADD_FAILURE() << "never killed";
}

class CrashFlowTest : public AppFlow {};

TEST_F(CrashFlowTest, TheNextStartAsksAboutTheCrashAndKeepsTheAutosave) {
    crashWhileTyping();
    if (HasFatalFailure()) return;

    start();
    ASSERT_NE(waitForVisible(QStringLiteral("Launch app normally")), nullptr) << "no crash prompt";
    EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("Don't worry, your work should be saved and intact.")));
    // Return leads to recovery mode; launching normally is the other way.
    auto* recovery = visibleNamed<QPushButton>(QStringLiteral("Launch Recovery Mode"));
    ASSERT_NE(recovery, nullptr);
    EXPECT_TRUE(waitUntil([&] { return recovery->isDefault(); })) << "Return does not open recovery mode";
    screenshots(QStringLiteral("crash-prompt"));
    click(QStringLiteral("Launch app normally"));

    ASSERT_NE(waitForTimeline(), nullptr);
    const QStringList rows = timelineRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().contains(kSaved)) << rows.first().toStdString();
    clickRow(0);
    QTextEdit* editor = waitForVisible<QTextEdit>(QStringLiteral("Entry Text"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->toPlainText().startsWith(kSaved)) << editor->toPlainText().toStdString();
}

}  // namespace
