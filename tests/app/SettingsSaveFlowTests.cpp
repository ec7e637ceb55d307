// Settings the disk does not take: the person is told once, in words, and
// the next change that lands brings the file up to date again.

#include "AppFlowSupport.h"

#include "platform/ui/AlertController.h"

namespace {

using namespace appflow;

class SettingsSaveFlowTest : public AppFlow {};

TEST_F(SettingsSaveFlowTest, AFailedWriteIsToldOnceAndTheNextChangeTriesAgain) {
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Default"));
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    UserDefaults& store = UserDefaults::standard();
    ASSERT_TRUE(store.synchronize());
    // A folder where the settings file is: no write can replace it.
    const QString file = store.filePath();
    ASSERT_TRUE(QFile::remove(file));
    testsupport::writeFile(file + QStringLiteral("/in the way"), "x");

    const auto notices = [] {
        QList<AlertController*> found;
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (alert->title() == QStringLiteral("Settings Not Saved") && !found.contains(alert)) found.append(alert);
        return found;
    };
    store.set(QStringLiteral("prefersLatestFirstTimeline"), false);
    EXPECT_FALSE(store.synchronize());
    ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); })) << "the failure was not told";
    AlertController* notice = notices().first();
    EXPECT_TRUE(notice->message().startsWith(QStringLiteral("Penmoor could not save its settings: ")))
        << notice->message().toStdString();
    EXPECT_TRUE(notice->message().endsWith(QLatin1Char('.')));
    const qsizetype shown = notices().size();
    EXPECT_EQ(shown, 1);
    screenshots(QStringLiteral("settings-not-saved"));
    // More changes while the disk still refuses: no further notice.
    store.set(QStringLiteral("prefersLatestFirstEntryPage"), false);
    EXPECT_FALSE(store.synchronize());
    pumpEvents(20);
    EXPECT_EQ(notices().size(), shown);
    notice->triggerAction(0);
    pumpEvents(6);

    QDir(file).removeRecursively();
    store.set(QStringLiteral("hideEntryPreview"), true);
    EXPECT_TRUE(store.synchronize());
    const UserDefaults reread(file);
    EXPECT_EQ(reread.boolValue(QStringLiteral("prefersLatestFirstTimeline")), false);
    EXPECT_EQ(reread.boolValue(QStringLiteral("prefersLatestFirstEntryPage")), false);
    EXPECT_EQ(reread.boolValue(QStringLiteral("hideEntryPreview")), true);
    pumpEvents(10);
    EXPECT_TRUE(notices().isEmpty());
}

}  // namespace
