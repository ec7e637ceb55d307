// A notice at start ("Settings Not Read" for two lines of defaults.json)
// shows its whole text over whatever screen is beneath it: the crash prompt,
// the lock screen, the journal picker, the launch screen; in a large window
// and in the narrowest one. Its message label is as tall as its wrapped text
// needs; pictures of each in test-artifacts/app. On a real X display (a
// private Xvfb, Qt's xcb platform), the notice answered with a click from
// the X server.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/LaunchViewControllerV3.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

namespace {

using namespace appflow;

const char* const kWholeNoticeCase = "PENMOOR_WHOLE_NOTICE";
const QString kNotice = QStringLiteral("Settings Not Read");
const QString kCrashPrompt = QStringLiteral("Sorry, something went wrong :(");

// A visible label holds the words.
bool labelShows(const QString& words) {
    for (QLabel* label : visibleWidgets<QLabel>())
        if (label->text().contains(words)) return true;
    return false;
}

struct Beneath {
    const char* name;
    bool (*shows)();            // the screen a person sees beneath the notice
    bool (*after)();            // what the person sees once the notice is answered
    QVariantMap settings = {};  // stored before the start
    bool passcode = false;
    QStringList journals = {};  // made before the start, each with one entry
};

void PrintTo(const Beneath& c, std::ostream* out) { *out << c.name; }

bool crashPromptShows() { return visibleAlert(kCrashPrompt) != nullptr; }
bool lockScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
bool pickerShows() { return !visibleWidgets<JournalPickerTableViewControllerV3>().isEmpty(); }
bool launchScreenShows() { return !visibleWidgets<LaunchViewControllerV3>().isEmpty(); }
bool timelineShows() { return !visibleWidgets<TimelineViewControllerV3>().isEmpty(); }

const Beneath kBeneath[] = {
    {"CrashPrompt", crashPromptShows, crashPromptShows,
     {{QStringLiteral("crashString"), QStringLiteral("Index out of range")}}},
    {"LockScreen", lockScreenShows, lockScreenShows, {}, true},
    // The picker waits for the notice, over the launch screen's "Retrieving journals...".
    {"JournalPicker", [] { return pickerShows() || labelShows(QStringLiteral("Retrieving journals...")); }, pickerShows,
     {{QStringLiteral("allowMultiJournal"), true}}, false, {QStringLiteral("Harbour"), QStringLiteral("Garden")}},
    {"LaunchScreen", launchScreenShows, timelineShows},
};

const Beneath* beneathNamed(const QString& name) {
    for (const Beneath& c : kBeneath)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

class WholeNoticeChildPhase : public XChildPhase {
protected:
    // The notice in front, on screen, nothing over it.
    static AlertController* shownNotice() {
        AlertController* notice = visibleAlert(kNotice);
        if (!notice || notice->presentedViewController() || !notice->window()->windowHandle() ||
            !notice->window()->windowHandle()->isExposed())
            return nullptr;
        return notice;
    }

    // What the notice's message needs and shows, at the window's size now.
    void measure(const Beneath& c, AlertController* notice) {
        auto* label = notice->findChild<QLabel*>(QStringLiteral("alertMessage"));
        ASSERT_NE(label, nullptr);
        const int width = label->contentsRect().width();
        const int needed = label->heightForWidth(label->width());
        const int bounding =
            QFontMetrics(label->font()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, label->text()).height();
        // The part of the label its window does not cut off.
        const int shown = label->visibleRegion().boundingRect().height();
        const QSize box = notice->window()->size();
        std::cout << "[whole notice] " << c.name << ", window " << window->width() << "x" << window->height()
                  << ": notice " << box.width() << "x" << box.height() << ", text needs " << needed
                  << " px (word-wrapped bounding box " << bounding << " px), shown " << shown << " px" << std::endl;
        EXPECT_GE(shown, needed) << c.name << " in a window " << window->width() << " px wide: the message is cut";
        EXPECT_GE(label->height(), bounding) << c.name << " in a window " << window->width() << " px wide";
        for (QPushButton* button : notice->buttons())
            EXPECT_EQ(button->visibleRegion().boundingRect().size(), button->size())
                << c.name << ": the button " << button->text().toStdString() << " is cut";
    }
};

TEST_F(WholeNoticeChildPhase, ReadTheWholeNotice) {
    const Beneath* c = beneathNamed(qEnvironmentVariable(kWholeNoticeCase));
    ASSERT_NE(c, nullptr) << "no case named " << qPrintable(qEnvironmentVariable(kWholeNoticeCase));
    start();
    AlertController* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (notice = shownNotice()) != nullptr && c->shows(); }, 60000))
        << "no notice over the " << c->name << "; the window shows: "
        << visibleTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(notice->message().contains(QStringLiteral("darkMode"))) << notice->message().toStdString();

    for (const QSize size : {kLargeWindow, kSmallestWindow}) {
        window->resize(size);
        pumpEvents(6);
        waitForStillPicture();
        ASSERT_NO_FATAL_FAILURE(measure(*c, notice));
    }
    screenshots(QStringLiteral("settings-not-read-over-") + QString::fromLatin1(c->name).toLower());

    // Read, the notice is answered with a click, and the start goes on.
    QPointer<AlertController> shown(notice);
    ASSERT_FALSE(notice->buttons().isEmpty());
    clickAt(notice->buttons().first());
    ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); })) << "the click did not answer the notice";
    EXPECT_TRUE(waitUntil(c->after, 20000)) << "after the notice of the " << c->name << " the window shows: "
                                            << visibleTexts().join(QLatin1Char('|')).toStdString();
    if (AlertController* prompt = visibleAlert(kCrashPrompt)) {
        QPushButton* normally = nullptr;
        for (QPushButton* button : prompt->buttons())
            if (button->accessibleName() == QStringLiteral("Launch app normally")) normally = button;
        ASSERT_NE(normally, nullptr);
        clickAt(normally);
    }
    quit();
}

class WholeNoticeFlowTest : public AppFlow, public ::testing::WithParamInterface<Beneath> {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        // This process's store takes the file as a start would, so it writes nothing stale.
        UserDefaults& store = UserDefaults::standard();
        store.reload();
        UserDefaults::takeUnreadValueNotices();
        store.removeAll();
    }
};

TEST_P(WholeNoticeFlowTest, TheNoticeShowsItsWholeText) {
    const Beneath& c = GetParam();
    removeAllJournals();
    for (const QString& journal : c.journals) {
        const EntryV3::Ptr entry = EntryV3::newEntry(journal, EntryV3::localRootURL());
        entry->setPlainText(QStringLiteral("Written in ") + journal);
        ASSERT_TRUE(entry->save(false, false));
    }
    if (c.passcode) {
        ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2580"))));
    }
    UserDefaults& store = UserDefaults::standard();
    for (auto it = c.settings.cbegin(); it != c.settings.cend(); ++it) store.set(it.key(), it.value());
    ASSERT_TRUE(store.synchronize());
    // Two lines written by hand that Penmoor cannot read.
    QJsonObject file = QJsonDocument::fromJson(testsupport::readFile(store.filePath())).object();
    file.insert(QStringLiteral("darkMode"), QStringLiteral("yes"));
    file.insert(QStringLiteral("defaultTimelineHeaderViewMode"), true);
    testsupport::writeFile(store.filePath(), QJsonDocument(file).toJson());

    runCaseOnPrivateDisplay(QStringLiteral("whole notice"), kWholeNoticeCase, c.name,
                            QStringLiteral("WholeNoticeChildPhase.ReadTheWholeNotice"), "[whole notice]");
}

INSTANTIATE_TEST_SUITE_P(Screens, WholeNoticeFlowTest, ::testing::ValuesIn(kBeneath),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
