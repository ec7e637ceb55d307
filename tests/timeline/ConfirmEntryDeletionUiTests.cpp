/*
 * Opens the entry deletion alert over a real window and checks its texts, its answers and its
 * looks. The fixture installs the timeline services and shows a window before each test; the tests
 * then start a deletion, pump events until the alert is on top, and answer it as a user would.
 * Answers come back through a callback, so results are waited for and not read at once. An alert
 * has to be gone before the next one is asked for, because the tests find it as the topmost view
 * controller.
 */
#include "ModelTestSupport.h"

#include "platform/ScreenshotHelpers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/VCManager.h"
#include "timeline/ui/ConfirmEntryDeletion.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

using namespace modeltest;

namespace {

class ConfirmEntryDeletionTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        installTimelineServices();
        // The timeline is used as it is once the diary is open.
        VCManager::setAppLocked(false);
        window = std::make_unique<Window>();
        window->setRootViewController(new ViewController);
        window->resize(520, 420);
        window->show();
        pumpEvents();
    }
    void TearDown() override {
        // A failed assertion leaves the test body early with its alert still up, so it is
        // dismissed here while the window still exists.
        if (AlertController* alert = shownAlert()) alert->dismiss(false);
        pumpEvents();
        window.reset();
        OpenJournalModel::uninstall();
        ModelTest::TearDown();
    }
    // Null when nothing is on top or when the top controller is not an alert, which lets the tests
    // also check that the alert has gone.
    static AlertController* shownAlert() {
        return qobject_cast<AlertController*>(VCManager::topViewController(false));
    }

    std::unique_ptr<Window> window;
};

// One way to answer the alert, and whether the entry must be deleted after it.
struct Answer {
    const char* name;
    std::function<void(AlertController&)> give;
    bool deleted;
};

TEST_F(ConfirmEntryDeletionTest, DeleteDeletesCancelEscapeAndReturnDoNot) {
    const Answer answers[] = {
        {"Delete clicked", [](AlertController& a) { QTest::mouseClick(a.buttons().at(0), Qt::LeftButton); }, true},
        {"Cancel clicked", [](AlertController& a) { QTest::mouseClick(a.buttons().at(1), Qt::LeftButton); }, false},
        {"Escape", [](AlertController& a) { QTest::keyClick(a.window(), Qt::Key_Escape); }, false},
        {"Return", [](AlertController& a) { QTest::keyClick(a.window()->focusWidget() ? a.window()->focusWidget() : a.window(), Qt::Key_Return); }, false},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        // Each answer gets a new journal of two entries, so a deletion in one round does not
        // change the counts of the next.
        const QString group = makeJournal(days(2));
        load();
        ds.selectEntry(1);
        const EntryV3::Ptr asked = ds.entries().at(1);
        // Empty until the callback runs, which tells "not answered yet" apart from an answer of
        // false.
        std::optional<bool> result;
        OpenJournalModel::deleteEntryWithConfirmation(1, [&](bool deleted) { result = deleted; });
        pumpEvents();
        AlertController* alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Delete Entry?");
        // Only the start of the message is compared, so the text after the day is left open.
        EXPECT_TRUE(alert->message().startsWith("Are you sure you want to delete this entry dated 3/2/24"))
            << alert->message().toStdString();
        ASSERT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(alert->buttons().at(0)->text(), "Delete");
        EXPECT_EQ(alert->buttons().at(1)->text(), "Cancel");
        answer.give(*alert);
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(*result, answer.deleted);
        // The journal folder is counted as well as the data source, so the deletion must have
        // reached the disk: 2 entries become 1, or stay 2.
        EXPECT_EQ(folderCount(group), answer.deleted ? 1 : 2);
        EXPECT_EQ(ds.entries().contains(asked), !answer.deleted);
        // Declining leaves the same entry open and selected.
        if (answer.deleted)
            EXPECT_FALSE(ds.selectedIndex().has_value());
        else
            EXPECT_EQ(ds.selectedEntry(), asked);
        // Lets the alert finish closing; otherwise the next round could pick up the old one.
        pumpEvents();
        EXPECT_EQ(shownAlert(), nullptr);
    }
}

TEST_F(ConfirmEntryDeletionTest, UndatedEntriesAndFailuresHaveTheirTexts) {
    // An entry built directly, with no date set, brings out the placeholder in the message.
    auto undated = std::make_shared<EntryV3>();
    confirmEntryDeletion(undated, {});
    pumpEvents();
    AlertController* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "Are you sure you want to delete this entry dated <unknown>?");
    alert->dismiss(false);
    pumpEvents();
    // This alert is left open at the end; TearDown dismisses it.
    showEntryDeletionFailure();
    pumpEvents();
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Entry Not Deleted");
    EXPECT_EQ(alert->message(), "The entry could not be deleted; it is still in the journal.");
}

TEST_F(ConfirmEntryDeletionTest, ScreenshotsLightAndDark) {
    makeJournal({{2024, 3, 5, 14, 30}});
    load();
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto& [file, style] : {std::pair{"delete-entry-light.png", UserInterfaceStyle::Light},
                                      std::pair{"delete-entry-dark.png", UserInterfaceStyle::Dark}}) {
        window->setOverrideUserInterfaceStyle(style);
        // The new style is applied before the alert is made, so both are drawn in it.
        pumpEvents();
        confirmEntryDeletion(ds.entries().at(0), {});
        pumpEvents();
        AlertController* alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        const QString path = dir + '/' + QString::fromLatin1(file);
        ASSERT_TRUE(windowWithSheet(*window, alert->window()).save(path, "PNG")) << path.toStdString();
        alert->dismiss(false);
        pumpEvents();
    }
}

}  // namespace
