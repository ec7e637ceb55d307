// Settings the disk does not take: the person is told once, in words, and
// the next change that lands brings the file up to date again.

#include "AppFlowSupport.h"

#include "platform/ui/AlertController.h"

#include <QFileInfo>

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

// The settings folder refuses every write from before the start: the first
// failure (the start's own writes come before anything could show) is told
// once the window is there, and the switches changed after it tell nothing more.
TEST_F(SettingsSaveFlowTest, ADiskThatRefusesFromTheStartIsToldOnce) {
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Default"));
    UserDefaults& store = UserDefaults::standard();
    ASSERT_TRUE(store.synchronize());
    // Nothing listens yet, as in a process that is only starting.
    UserDefaults::setWriteFailureHandler({});
    const QString file = store.filePath();
    ASSERT_TRUE(QFile::remove(file));
    testsupport::writeFile(file + QStringLiteral("/in the way"), "x");
    store.set(QStringLiteral("hideEntryPreview"), false);
    EXPECT_FALSE(store.synchronize()) << "the first write was not refused";

    const auto notices = [] {
        QList<AlertController*> found;
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (alert->title() == QStringLiteral("Settings Not Saved") && !found.contains(alert)) found.append(alert);
        return found;
    };
    start();
    ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); })) << "the failure from the start was not told";
    EXPECT_TRUE(notices().first()->message().startsWith(QStringLiteral("Penmoor could not save its settings: ")));
    notices().first()->triggerAction(0);
    ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open";
    for (const char* key : {"prefersLatestFirstTimeline", "prefersLatestFirstEntryPage", "hideEntryPreview"}) {
        store.set(QString::fromLatin1(key), false);
        EXPECT_FALSE(store.synchronize());
    }
    pumpEvents(20);
    EXPECT_TRUE(notices().isEmpty()) << "told more than once";
    QDir(file).removeRecursively();
    EXPECT_TRUE(store.synchronize());
}

// A settings file cut short (or damaged) is kept aside under another name,
// never silently replaced by defaults, and the person is told at the start.
TEST_F(SettingsSaveFlowTest, ACutShortSettingsFileIsSetAsideAndTold) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* told;
    };
    const Case cases[] = {
        {"cut short", R"({"currentDiaryGroup": {"str": "Default"}, "theme": {"int": 3}, "remin)", "is cut short or damaged"},
        {"empty", "", "is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults& store = UserDefaults::standard();
        ASSERT_TRUE(store.synchronize());
        const QString file = store.filePath();
        const QDir folder = QFileInfo(file).absoluteDir();
        for (const QString& name : folder.entryList({QFileInfo(file).fileName() + QStringLiteral(".set-aside-*")}))
            QFile::remove(folder.filePath(name));
        testsupport::writeFile(file, c.bytes);
        store.reload();
        start();
        AlertController* notice = waitForAlert(QStringLiteral("Settings File Set Aside"));
        ASSERT_NE(notice, nullptr) << "the damaged settings file was not told";
        EXPECT_TRUE(notice->message().contains(QLatin1String(c.told))) << notice->message().toStdString();
        const QStringList aside = folder.entryList({QFileInfo(file).fileName() + QStringLiteral(".set-aside-*")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(testsupport::readFile(folder.filePath(aside.first())), c.bytes) << "the file was not kept as it was";
        // The journal opens beneath it; the notice stays in front until answered.
        ASSERT_NE(waitForTimeline(), nullptr) << "the journal did not open beneath the notice";
        EXPECT_TRUE(notice->isVisible());
        if (&c == &cases[0]) screenshots(QStringLiteral("settings-file-set-aside"));
        notice->triggerAction(0);
        pumpEvents(6);
        quit();
        program.reset();
        pumpEvents();
    }
}

}  // namespace
