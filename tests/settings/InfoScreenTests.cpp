// About & Help: opened from the settings home, its version footer, its link
// rows, and the support mails handed to the desktop's mail tools (recording
// scripts on a test PATH, a stand-in file manager on the test bus).

#include "SettingsTestSupport.h"
#include "core/BuildSettings.h"
#include "core/ui/SupportMail.h"
#include "passcode/SystemSnapshot.h"
#include "platform/MailComposer.h"
#include "platform/RecordingMailTools.h"
#include "platform/ui/NavigationItem.h"
#include "settings/ui/InfoTableViewController.h"
#include "settings/ui/InfoViewController.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QToolButton>
#include <QTextBrowser>
#include <QUrlQuery>

#include <unistd.h>

namespace {

// Shows files as org.freedesktop.FileManager1 does, recording them.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Gathers the URIs of successive calls in order, so two files count as two whether they come
    // in one call or in two.
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Takes the mailto: links the program opens.
class MailtoRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to stay a slot taking one QUrl under this very name: QDesktopServices calls it by the
    // string given in SetUp.
    void openLink(const QUrl& url) { opened << url; }
};

// Expected back in three places: as the last argument of xdg-email, as the path of the mailto:
// link, and at the end of the failure message.
const QString kInfoSupport = QStringLiteral("help@penmoor.example.org");

class InfoScreenTest : public SettingsSheetTest {
protected:
    // Starts from the configured build values and replaces just the support address and the help
    // link. The other addresses stay as the build has them, and the rows test expects the tracker
    // and the website to be unset.
    void SetUp() override {
        SettingsSheetTest::SetUp();
        BuildSettings::Values values = BuildSettings::configured();
        values.supportAddress = kInfoSupport;
        values.helpURL = QUrl(QStringLiteral("https://penmoor.example.org/help"));
        BuildSettings::setForTesting(values);
        // The process id keeps test programs that share one session bus apart; registering a name
        // that another process owns would fail.
        service = QStringLiteral("org.penmoor.Test.FileManager%1").arg(::getpid());
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object goes up before the name, so whoever finds the service on the bus also finds
        // something to call.
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(service));
        // Sends the "show these files" call to this test's own service, so no real file manager
        // opens a window.
        MailComposer::setFileManagerServiceForTesting(service);
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mailto, "openLink");
    }
    // Undoes SetUp while the recorders still exist: neither the URL handler nor the bus owns its
    // object, and both would otherwise be left with members of a destroyed fixture. The overrides
    // are process-wide, so they are emptied here for the tests that follow, including the version
    // one that a single test sets.
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        MailComposer::setFileManagerServiceForTesting(std::nullopt);
        QDBusConnection::sessionBus().unregisterService(service);
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        BuildSettings::setForTesting(std::nullopt);
        InfoTableViewController::setVersionForTesting(std::nullopt, std::nullopt);
        SettingsSheetTest::TearDown();
    }

    // Takes the user's way in: selects the row on the settings home, then waits until the screen
    // is both visible and done appearing. If none shows up it returns null after a recorded
    // failure, which is why callers assert on the result before using it.
    InfoTableViewController* openInfo() {
        openSettings();
        home()->didSelectRow(home()->tableView(), rowOf(QStringLiteral("Settings_SubmenuCell_AppInfo")));
        InfoTableViewController* info = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (info = shownInfo()) && info->isAppeared(); }, 10000));
        return info;
    }
    // Finds the row by its cell's object name, so the tests do not depend on the order of the
    // home's rows. Without a match it returns a default IndexPath.
    IndexPath rowOf(const QString& identifier) const {
        TableView* table = home()->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r)
                if (TableViewCell* cell = table->cellForRow({s, r}); cell && cell->objectName() == identifier) return {s, r};
        return {};
    }
    // Looks through all windows, so a screen wrongly opened in a sheet of its own is found too.
    // Hidden screens are skipped: null means that no info screen is showing, and the closing
    // checks wait for just that.
    InfoTableViewController* shownInfo() const {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* info : top->findChildren<InfoTableViewController*>())
                if (info->isVisible()) return info;
        return nullptr;
    }
    // The first alert with this title, or null. Asking by title lets a wait go on while some other
    // alert is up.
    AlertController* alertTitled(const QString& title) const {
        for (AlertController* alert : alerts())
            if (alert->title() == title) return alert;
        return nullptr;
    }

    RecordingMailTools tools;
    QString service;
    // The two recorders are members so that they live through TearDown, which unhooks them.
    StandInFileManager fileManager;
    MailtoRecorder mailto;
};

TEST(InfoVersionFooter, MissingPartsReadAsQuestionMarks) {
    // The same "?.?.?" takes the place of either part, so a build number that cannot be read shows
    // it too.
    EXPECT_EQ(InfoTableViewController::versionFooter(QStringLiteral("1.2.0"), QStringLiteral("17")),
              QStringLiteral("Penmoor version 1.2.0 (build 17)"));
    EXPECT_EQ(InfoTableViewController::versionFooter(QString(), QStringLiteral("17")),
              QStringLiteral("Penmoor version ?.?.? (build 17)"));
    EXPECT_EQ(InfoTableViewController::versionFooter(QStringLiteral("1.2.0"), QString()),
              QStringLiteral("Penmoor version 1.2.0 (build ?.?.?)"));
    // For speech, an empty line shrinks to a single break and the sign ~ becomes the word "about".
    EXPECT_EQ(InfoViewController::spokenText(QStringLiteral("Hello\n\nIt takes ~ a minute.")),
              QStringLiteral("Hello\nIt takes about a minute."));
}

TEST_F(InfoScreenTest, OpensFromTheHomeWithItsRowsAndFooter) {
    InfoTableViewController::setVersionForTesting(QStringLiteral("1.2.0"), QStringLiteral("17"));
    InfoTableViewController* info = openInfo();
    ASSERT_NE(info, nullptr);
    TableView* table = info->tableView();
    ASSERT_EQ(table->numberOfSections(), 4);
    EXPECT_EQ(info->titleForFooter(table, 3), QStringLiteral("Penmoor version 1.2.0 (build 17)"));
    // A section without a footer gives an empty text, not the version text with question marks.
    EXPECT_EQ(info->titleForFooter(table, 1), QString());
    // A set address opens; one this build lacks is off and says so.
    EXPECT_TRUE(table->cellForRow({1, 0})->isEnabled());
    // SetUp gives no address for this row, unlike the help link above it. The reason has to show
    // in the cell as well as in the tool tip, as a tool tip needs a pointer resting on it.
    TableViewCell* tracker = table->cellForRow({1, 1});
    EXPECT_FALSE(tracker->isEnabled());
    EXPECT_EQ(tracker->toolTip(), QStringLiteral("Not set in this build."));
    EXPECT_EQ(tracker->detailTextLabel()->text(), QStringLiteral("Not set in this build."));
    // Tutorial and acknowledgements follow the about screen, their screens being registered.
    ASSERT_EQ(table->numberOfRows(3), 3);
    EXPECT_EQ(table->cellForRow({3, 1})->textLabel()->text(), QStringLiteral("Tutorial"));
    EXPECT_EQ(table->cellForRow({3, 2})->textLabel()->text(), QStringLiteral("Acknowledgements"));
    // Goes by the table's own counts, so a row added later without an accessible name fails here,
    // with its section and row in the message.
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0; r < table->numberOfRows(s); ++r)
            EXPECT_FALSE(table->cellForRow({s, r})->accessibleName().isEmpty()) << s << "," << r;
    saveScreenshots(QStringLiteral("app-info"), info->window());

    info->didSelectRow(table, {3, 0});
    InfoViewController* about = nullptr;
    // Until the push is through, the top controller is a different type and qobject_cast gives
    // null, so the wait goes on. Both conditions are needed: the page may be on top before it has
    // appeared.
    ASSERT_TRUE(waitUntil([&] { return (about = qobject_cast<InfoViewController*>(
                                            info->navigationController()->topViewController())) &&
                                       about->isAppeared(); }));
    EXPECT_EQ(about->information()->toPlainText(), InfoViewController::aboutText());
    // Off for the same reason as the tracker row: no address is set for it.
    auto* website = about->findChild<QPushButton*>(QStringLiteral("websiteButton"));
    ASSERT_NE(website, nullptr);
    EXPECT_FALSE(website->isEnabled());
    saveScreenshots(QStringLiteral("app-info-about"), info->window());
    // The back button shows and says the page's title as it is written.
    QToolButton* backToInfo = nullptr;
    // Several pages of the stack can hold a button of this name; the visible one belongs to the
    // page on top.
    for (QToolButton* button : info->window()->findChildren<QToolButton*>(QStringLiteral("backButton")))
        if (button->isVisible()) backToInfo = button;
    ASSERT_NE(backToInfo, nullptr);
    // The name for screen readers has a single ampersand. In a button's text a single one would
    // mark a shortcut letter and vanish, so it is doubled there to be drawn as "About & Help".
    EXPECT_EQ(backToInfo->accessibleName(), QStringLiteral("Back to About & Help"));
    EXPECT_EQ(backToInfo->text(), QStringLiteral("About && Help"));

    // Esc closes the settings from this page as from any other.
    QWidget* infoSheet = info->window();
    // Key handling depends on the active window and its focus, so the key waits for the
    // activation.
    infoSheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(infoSheet));
    // Sent to the widget with the focus, as a real key press would be, and to the sheet itself if
    // nothing has the focus. The key then has to find its way up from there.
    QTest::keyClick(infoSheet->focusWidget() ? infoSheet->focusWidget() : infoSheet, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return shownInfo() == nullptr && home() == nullptr; }));
}

// A page of the settings: their one title bar with one Done, Back to the
// home, nothing of the home showing around it.
TEST_F(InfoScreenTest, IsAPageOfTheSettingsWithOneDone) {
    InfoTableViewController* info = openInfo();
    ASSERT_NE(info, nullptr);
    // Kept in a variable so that the checks below compare the info page with the very home it was
    // opened from, and can see that home appear again after Back.
    SettingsTableViewControllerV3* settings = home();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(info->navigationController(), settings->navigationController());
    EXPECT_EQ(info->window(), settings->window()) << "opened in a sheet of its own";
    // The home is still in the stack but hidden under the page; were it visible, its own rows
    // would show around the info page.
    EXPECT_FALSE(settings->isVisible());
    // The one title bar shows the top page's items: one Done, which closes the settings.
    EXPECT_EQ(info->navigationController()->topViewController(), info);
    ASSERT_EQ(info->navigationItem()->rightBarButtonItems().size(), 1);
    EXPECT_EQ(info->navigationItem()->rightBarButtonItems().first()->text(), QStringLiteral("Done"));
    QToolButton* back = nullptr;
    // As in the rows test, the visible button of this name is the one to press.
    for (QToolButton* button : info->window()->findChildren<QToolButton*>(QStringLiteral("backButton")))
        if (button->isVisible()) back = button;
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return settings->isAppeared() && shownInfo() == nullptr; }));

    // Done closes the settings.
    info = openInfo();
    // This is a newly fetched screen: the earlier pointer belongs to the page that Back took off
    // the stack and must not be used any more.
    ASSERT_NE(info, nullptr);
    // Looked up among the page's own children, so the action has to belong to the info page and
    // not to the home. Triggering it does what pressing its button would do.
    QAction* done = info->findChild<QAction*>(QStringLiteral("infoDoneAction"));
    ASSERT_NE(done, nullptr);
    done->trigger();
    EXPECT_TRUE(waitUntil([this] { return shownInfo() == nullptr && home() == nullptr; }));
}

TEST_F(InfoScreenTest, MailsGoToXdgEmailWithTheirSubjectsAndCopies) {
    // Put on the PATH before the screen opens, so that no mail of this test can reach a real
    // xdg-email.
    tools.recordingXdgEmail();
    InfoTableViewController* info = openInfo();
    ASSERT_NE(info, nullptr);
    // A problem report attaches the system snapshot only when it is ready. Waiting here makes two
    // attachments certain; the next test covers a report sent before that.
    ASSERT_TRUE(waitUntil([info] { return info->snapshotFinished(); }, 30000));
    ASSERT_TRUE(info->systemInfoURL().has_value());

    const struct {
        // Empty means that the key is removed, which must give the same subject as a stored false.
        // Having tipped puts the word in braces; otherwise a problem gets square brackets and
        // feedback none.
        std::optional<bool> tipped;
        bool problem;
        QString subject;
    } cases[] = {
        {true, false, QStringLiteral("Penmoor {Feedback}")}, {false, false, QStringLiteral("Penmoor Feedback")},
        {std::nullopt, false, QStringLiteral("Penmoor Feedback")}, {true, true, QStringLiteral("Penmoor {Problem}")},
        {false, true, QStringLiteral("Penmoor [Problem]")}, {std::nullopt, true, QStringLiteral("Penmoor [Problem]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject.toStdString());
        if (c.tipped) UserDefaults::standard().set(QStringLiteral("hasTippedBefore"), *c.tipped);
        else UserDefaults::standard().remove(QStringLiteral("hasTippedBefore"));
        // Forgets the previous case's mail, or the wait below would be over at once and the old
        // arguments would be compared.
        tools.forgetRecorded();
        // Written just before sending, so the report must carry the newest lines and not an
        // earlier state of the log.
        writeLog(QStringLiteral("a line the report carries"));
        if (c.problem) info->sendProblemReport();
        else info->sendFeedback();
        ASSERT_TRUE(waitUntil([this] { return tools.recorded(); }, 20000));
        const QStringList arguments = tools.recordedArguments();
        QStringList expected{QStringLiteral("--utf8"), QStringLiteral("--subject"), c.subject, QStringLiteral("--body")};
        if (c.problem) {
            expected << QStringLiteral("Write your issue here:\n\n\n\n\n\n\n\n\nDiagnostic Information:");
            // Ten in all: --utf8, --subject, the subject, --body and the body are 0 to 4, the
            // first --attach and its path 5 and 6, the second pair 7 and 8, the address 9. Checked
            // fatally because 6 and 8 are read below.
            ASSERT_EQ(arguments.size(), 10) << arguments.join(QLatin1Char('|')).toStdString();
            // The folder's full name is not known beforehand, so it is taken from the first
            // attachment and checked by its prefix. Building both expected paths from it also
            // proves that the two copies lie in the same folder.
            const QString folder = QFileInfo(arguments[6]).path();
            EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("report-")));
            expected << QStringLiteral("--attach") << folder + QStringLiteral("/diagnostics.log")
                     << QStringLiteral("--attach") << folder + QStringLiteral("/systemSnapshot.log");
            // The copies are the files as they were flushed.
            EXPECT_EQ(testsupport::readFile(arguments[6]), testsupport::readFile(logURL()));
            // Two empty files would be equal as well; this shows that the log really has content.
            EXPECT_TRUE(testsupport::readFile(arguments[6]).contains("a line the report carries"));
            EXPECT_EQ(testsupport::readFile(arguments[8]), testsupport::readFile(*info->systemInfoURL()));
        } else {
            expected << QStringLiteral("Write any recommendations and reviews here. You may also report problems.");
        }
        expected << kInfoSupport;
        EXPECT_EQ(arguments, expected);
    }
    // Gives an alert that is already on its way the chance to appear before none is expected.
    pumpEvents(6);
    EXPECT_TRUE(alerts().isEmpty()) << "a mail handed over needs no alert";
    // A successful xdg-email must not be followed by the mailto: link too, or the user would get
    // two drafts.
    EXPECT_TRUE(mailto.opened.isEmpty());
}

TEST_F(InfoScreenTest, ProblemReportBeforeTheSnapshotCarriesTheLogOnly) {
    tools.recordingXdgEmail();
    writeLog(QStringLiteral("a line the report carries"), true);
    // Made directly and without the settings around it: openInfo() waits for the screen to appear,
    // and the snapshot could be finished by then.
    auto* info = new InfoTableViewController;
    info->loadViewIfNeeded();
    // Guards the premise of the test. No events are pumped between loading the view and this
    // check.
    ASSERT_FALSE(info->snapshotFinished());
    info->sendProblemReport();
    ASSERT_TRUE(waitUntil([this] { return tools.recorded(); }, 20000));
    const QStringList arguments = tools.recordedArguments();
    EXPECT_EQ(arguments.count(QStringLiteral("--attach")), 1);
    // contains() comes first because indexOf gives -1 for an absent option, and -1 + 1 would then
    // read argument 0 as if it were the path.
    EXPECT_TRUE(arguments.contains(QStringLiteral("--attach")) &&
                arguments[arguments.indexOf(QStringLiteral("--attach")) + 1].endsWith(QStringLiteral("/diagnostics.log")));
    // The controller has no parent, so the test deletes it, but not before its snapshot is done,
    // so that the work does not outlive the object that asked for it.
    waitUntil([info] { return info->snapshotFinished(); }, 30000);
    delete info;
}

TEST_F(InfoScreenTest, WithoutXdgEmailTheMailProgramGetsAMailtoLinkAndTheFilesAreShown) {
    // No xdg-email is scripted here, while xdg-mime names a mail program. That combination leads
    // to the mailto: link.
    tools.script(QStringLiteral("xdg-mime"), "echo thunderbird.desktop\n");
    InfoTableViewController* info = openInfo();
    ASSERT_NE(info, nullptr);
    // As in the xdg-email test, the snapshot must be ready, or only one file would be shown below.
    ASSERT_TRUE(waitUntil([info] { return info->snapshotFinished(); }, 30000));
    UserDefaults::standard().set(QStringLiteral("hasTippedBefore"), true);
    info->sendProblemReport();
    ASSERT_TRUE(waitUntil([this] { return !mailto.opened.isEmpty(); }, 20000));
    const QUrl url = mailto.opened.first();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(QUrl::FullyDecoded), kInfoSupport);
    const QUrlQuery query(url);
    // Decoded before comparing, as spaces, braces and line breaks travel percent-encoded in a
    // link.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Penmoor {Problem}"));
    // The body is the usual one plus a note on attaching by hand: the link carries only address,
    // subject and text, and the files reach the user through the file manager.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Write your issue here:\n\n\n\n\n\n\n\n\nDiagnostic Information:") +
                  MailComposer::attachByHandText);
    // A separate wait, since the files may be shown after the link has been opened. The log comes
    // first and the snapshot second, as with the attachments.
    ASSERT_TRUE(waitUntil([this] { return fileManager.shown.size() == 2; }, 20000));
    EXPECT_TRUE(fileManager.shown[0].endsWith(QStringLiteral("/diagnostics.log")));
    EXPECT_TRUE(fileManager.shown[1].endsWith(QStringLiteral("/systemSnapshot.log")));
    pumpEvents(6);
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(InfoScreenTest, WithoutAnyMailProgramTheUserIsToldAndGetsTheFiles) {
    // Succeeds but prints nothing, which means that the desktop knows no program for mail.
    tools.script(QStringLiteral("xdg-mime"), "exit 0\n");
    InfoTableViewController* info = openInfo();
    ASSERT_NE(info, nullptr);
    info->sendFeedback();
    AlertController* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = alertTitled(QStringLiteral("Could Not Send Email"))); }, 20000));
    // Compared with the shared function's text first, then with its literal ending, so that the
    // address is known to be in the message and not just equal on both sides.
    EXPECT_EQ(alert->message(), sendSupportMailErrorMessage(kInfoSupport));
    EXPECT_TRUE(alert->message().endsWith(QStringLiteral("please manually send an email to ") + kInfoSupport));
    EXPECT_TRUE(mailto.opened.isEmpty());
    // With no support address there is nobody to name, so the text ends with the advice to check
    // the email setup.
    EXPECT_EQ(sendSupportMailErrorMessage(QString()),
              QStringLiteral("Your device does not have an email set up. Please check your email configuration and "
                             "try again."));
}

// A hand-over that fails is told within 2 s of the failure, however long the
// mail tool ran first or the desktop takes to name a mail program; one that
// succeeds, however late, says nothing.
TEST_F(InfoScreenTest, AFailedHandOverIsToldAtOnceAndASuccessfulOneNever) {
    // A file that the mail script creates as its last act before exiting. Its appearance tells the
    // test when the tool ended, whatever time it took.
    const QString ended = testsupport::makeTempDir(QStringLiteral("mail")) + QStringLiteral("/ended");
    // Full paths, because the scripts run with the test's PATH. The quotes keep a temporary folder
    // with spaces in its name in one piece.
    const QByteArray mark = "/usr/bin/touch '" + ended.toUtf8() + "'\n";
    const struct {
        const char* name;
        // The script's exit status decides the case: 3 is a failure, 0 a success.
        QByteArray xdgEmail;
        // With a sleep of 30 s here, an alert that waited for the answer would come long after the
        // 4 s allowed below.
        QByteArray xdgMime;
        bool told;
    } cases[] = {
        // Runs longer than a mail program takes to open, then fails.
        {"late failure", "/bin/sleep 11\n" + mark + "exit 3\n", "exit 0\n", true},
        {"quick failure, slow desktop", mark + "exit 3\n", "/bin/sleep 30\n", true},
        {"late success", "/bin/sleep 3\n" + mark + "exit 0\n", "exit 0\n", false},
    };
    InfoTableViewController* info = openInfo();
    ASSERT_NE(info, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the second case would find the first one's file and start its clock before
        // its own tool had ended.
        QFile::remove(ended);
        tools.script(QStringLiteral("xdg-email"), c.xdgEmail);
        tools.script(QStringLiteral("xdg-mime"), c.xdgMime);
        info->sendFeedback();
        // 30 s leaves ample room for the longest script, which sleeps 11 s before it marks its
        // end.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(ended); }, 30000)) << "the mail tool never ran";
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        // Waits longer than the 2 s allowed, so that a late alert is reported as late and not as
        // absent. When success is expected, the full 4 s pass to show that nothing comes.
        const bool told = waitUntil([&] { return alertTitled(QStringLiteral("Could Not Send Email")) != nullptr; }, 4000);
        EXPECT_EQ(told, c.told);
        if (told) {
            EXPECT_LE(sinceEnd.elapsed(), 2000);
            // Closed and waited out before the next case, whose search by title would otherwise
            // find this alert.
            pressAlertButton(alertTitled(QStringLiteral("Could Not Send Email")), QStringLiteral("OK"));
            ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 10000));
        }
    }
}

}  // namespace

#include "InfoScreenTests.moc"
