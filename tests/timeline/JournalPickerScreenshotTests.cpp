// Pictures of the journal picker for people to look at: both sections, merge
// mode, transfer mode and a migration in progress, light and dark.

#include "JournalPickerTestSupport.h"

#include "platform/ScreenshotHelpers.h"

using namespace pickertest;

namespace {

// The window dimmed, the picker's sheet over it, and an alert over that.
QImage windowWithSheets(QWidget& window, QWidget* sheet, QWidget* alert) {
    QImage image = windowWithSheet(window, sheet);
    if (!alert) return image;
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 50));
    const QImage top = alert->grab().toImage();
    painter.drawImage(QPoint((image.width() - top.width()) / 2, (image.height() - top.height()) / 3 + 40), top);
    return image;
}

}  // namespace

TEST_F(PickerTest, ScreenshotsOfSectionsMergeTransferAndMigration) {
    makeJournal(local, QStringLiteral("Default"), 3);
    makeJournal(local, QStringLiteral("Travel 🌍"), 12);
    makeJournal(local, QStringLiteral("Work"), 1);
    makeJournal(cloud, QStringLiteral("Old Phone"), 4);
    EntryV3::setPreferredDiaryGroup(QStringLiteral("Travel 🌍"));
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));

    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        const QString suffix = style == UserInterfaceStyle::Dark ? QStringLiteral("-dark.png")
                                                                  : QStringLiteral("-light.png");
        // The app's own dark-mode setting, which the shell applies to the window and its sheets.
        UserDefaults::standard().set(QStringLiteral("darkMode"), style == UserInterfaceStyle::Dark);
        VCManager::applyInterfaceStyle();
        pumpEvents();
        auto save = [&](const QString& name, QWidget* alert = nullptr) {
            pumpEvents();
            const QString path = dir + QStringLiteral("/journal-picker-") + name + suffix;
            EXPECT_TRUE(windowWithSheets(*window, picker->window(), alert ? alert->window() : nullptr).save(path))
                << path.toStdString();
        };

        ASSERT_NE(openPicker(), nullptr);
        ASSERT_EQ(table()->numberOfSections(), 2);
        save(QStringLiteral("sections"));

        chooseFromMenu(0, QStringLiteral("Merge into..."));
        ASSERT_TRUE(picker->mergeMode());
        save(QStringLiteral("merge"));

        // A migration held half-way by the store's step observer.
        pressEscape();
        // Leaving merge mode lists the journals again; keys go to a row once it is back.
        waitForLists();
        ASSERT_TRUE(waitUntil([&] { return cell(1, 0) != nullptr; }));
        const auto hold = holdMigrations();
        activate(cell(1, 0));
        cell(1, 0)->setFocus();
        QTest::keyClick(cell(1, 0), Qt::Key_Return);
        press(waitForAlert(QStringLiteral("Inactive Journal")), QStringLiteral("Migrate Journal to Local Storage"));
        ASSERT_TRUE(waitUntil([&] { return hold->held(); }));
        AlertController* progress = waitForAlert(QStringLiteral("Migrating..."));
        ASSERT_NE(progress, nullptr);
        save(QStringLiteral("migrating"), progress);
        hold->open();
        EntryV3::setJournalTransferObserver(nullptr);
        EXPECT_TRUE(waitUntil([&] { return !topAlert() && !picker->isBusy(); }));
        waitForLists();
        // The journal goes back for the next picture.
        EntryV3::migrateGroupStorageRootURL(QStringLiteral("Old Phone"), local, cloud);
        pressEscape();
        EXPECT_TRUE(waitUntil([&] { return !pickerShown(); }));

        const EntryV3::Ptr entry = EntryV3::retrieveEntries(QStringLiteral("Work"), true).first();
        ASSERT_NE(openPicker([&](JournalPickerTableViewControllerV3* p) {
                      p->transferEntryReference = entry;
                      p->setTransferMode(true);
                  }),
                  nullptr);
        save(QStringLiteral("transfer"));
        pressEscape();
        EXPECT_TRUE(waitUntil([&] { return !pickerShown(); }));
    }
    UserDefaults::standard().remove(QStringLiteral("darkMode"));
}

// The name prompt back after a name with "/": the reason in plain words and
// the typed name kept, in a wide and a narrow window.
TEST_F(PickerTest, ScreenshotsOfARefusedJournalName) {
    makeJournal(local, QStringLiteral("Default"), 3);
    makeJournal(local, QStringLiteral("Work"), 1);
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const QSize size : {QSize(1280, 800), QSize(360, 640)}) {
        window->resize(size);
        for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
            const bool dark = style == UserInterfaceStyle::Dark;
            UserDefaults::standard().set(QStringLiteral("darkMode"), dark);
            VCManager::applyInterfaceStyle();
            ASSERT_NE(openPicker(), nullptr);
            activate(picker);
            picker->addBarButtonItem()->trigger();
            answerPrompt(QStringLiteral("Trips/2025"));
            AlertController* again = waitForAlert(QStringLiteral("Create New Journal..."));
            ASSERT_NE(again, nullptr);
            ASSERT_EQ(again->textFields().first()->text(), QStringLiteral("Trips/2025"));
            pumpEvents();
            const QString path = dir + QStringLiteral("/journal-picker-refused-name-%1x%2-%3.png")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(windowWithSheets(*window, picker->window(), again->window()).save(path)) << path.toStdString();
            press(again, QStringLiteral("Cancel"));
            EXPECT_TRUE(waitUntil([&] { return topAlert() == nullptr; }));
            pressEscape();
            EXPECT_TRUE(waitUntil([&] { return !pickerShown(); }));
        }
    }
    UserDefaults::standard().remove(QStringLiteral("darkMode"));
}
