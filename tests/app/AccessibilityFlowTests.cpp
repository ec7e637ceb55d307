// Every screen as a screen reader and the keyboard meet it: each control
// named, reached by Tab and Shift+Tab, and pressable by an assistive tool; in
// light and dark, at the largest and the smallest window. What each walk met
// is written to test-artifacts/accessibility/.

#include "AppFlowSupport.h"

#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/TableViewCell.h"
#include "shell/PasscodeHash.h"
#include "support/AccessibilityWalk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

using namespace appflow;

// Drives the program to one screen at a time and has the accessibility walk judge it in four
// looks. A table row holds the stored state a screen needs and a function that brings the screen
// up. The single parameterised test writes entries, settings and passcode to disk first, then
// starts the program, calls that function and hands over to the walk. That order matters, because
// the stored state decides which screen the program opens at.
const QString kA11yCode = QStringLiteral("1357");
const QString kA11yHarbour = QStringLiteral("The harbour at dusk");
const QString kA11yMarket = QStringLiteral("Market day");

// An entry folder as Penmoor writes it, placed before the program starts.
void writeStoredEntry(const QString& journal, const QString& text, double secondsSince1970, bool withImage) {
    // A fresh UUID per call keeps two entries written to the same journal in separate folders.
    const QString folder = journalFolder(journal) + QStringLiteral("/ENTRY_") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A failed assertion returns only from this helper. The test carries on and stops at its own
    // fatal-failure check, after the screen's open function has run.
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), text.toUtf8());
    QJsonObject info{{QStringLiteral("dateSecFrom1970"), secondsSince1970},
                     {QStringLiteral("timezoneSecFromGMT"), 0},
                     {QStringLiteral("timezoneIdentifier"), QStringLiteral("UTC")},
                     {QStringLiteral("mood"), QStringLiteral("\U0001F642")},
                     {QStringLiteral("weather"), QStringLiteral("\u2600\uFE0F")},
                     {QStringLiteral("tags"), QJsonArray{QStringLiteral("sea")}},
                     {QStringLiteral("moodCanBeAutoDetermined"), false}};
    if (withImage) {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        ASSERT_TRUE(picture.save(folder + QStringLiteral("/harbour.png")));
        // The order names the picture only when the file was really written, so the entry without
        // an image carries no attachment key at all.
        info.insert(QStringLiteral("attachmentOrder"), QJsonArray{QStringLiteral("harbour.png")});
    }
    testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"), QJsonDocument(info).toJson());
}

class AccessibilityFlow : public AppFlow {
public:
    void SetUp() override {
        AppFlow::SetUp();
        // Each screen starts from the same journals: none left by the screen before.
        removeAllJournals();
    }
    // The base class quits the program first, so the settings are removed once nothing is running
    // on them. This also runs after a test that returned early, and keeps one screen's settings
    // from reaching the next in the same process.
    void TearDown() override {
        AppFlow::TearDown();
        for (const QString& key : {QStringLiteral("allowMultiJournal"), QStringLiteral("defaultTimelineHeaderViewMode"),
                                   QStringLiteral("darkMode")})
            UserDefaults::standard().remove(key);
    }

    // The table's functions are not members, so they need this public way to the protected window.
    QWidget* mainWindow() const { return window; }
    // Opens the page of the entry whose row reads `text`, the list keeping the keyboard.
    void openEntry(const QString& text) {
        ASSERT_NE(waitForTimeline(), nullptr);
        // The row is matched by containing the text, while the page below must hold exactly that
        // text before the entry counts as open.
        ASSERT_TRUE(clickRowShowing(text)) << "no row reads " << text.toStdString() << " among "
                                           << timelineRows().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(waitUntil([&] { return entryText() && entryText()->toPlainText() == text; }))
            << "the entry's page did not open";
        pumpEvents(6);
    }
    // Runs the walk on the window in front, light and dark, at both sizes.
    void walkEveryLook(const QString& screen) {
        // Two styles times two sizes give four walks. The checks inside are expectations, not
        // assertions, so a problem in one look neither skips the others nor the restoring lines at
        // the end.
        const QSize original = window->size();
        for (const bool dark : {false, true}) {
            UserDefaults::standard().set(QStringLiteral("darkMode"), dark);
            VCManager::applyAppearanceToNavigationControllers(false);
            for (const QSize size : {kLargeWindow, kSmallestWindow}) {
                window->resize(size);
                pumpEvents(6);
                // Compares pictures taken about 120 ms apart and returns once two are equal, or
                // after 3 seconds even if something still moves.
                waitForStillPicture();
                // Names both the report and the picture, for example "JournalPicker-360x640-dark".
                const QString look = QStringLiteral("%1-%2x%3-%4")
                                         .arg(screen)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // Offscreen no window manager hands out the keyboard, so the window is made active
                // before Tab is tried. With a sheet or alert open, that window is the modal one,
                // and the walk covers it instead of the main window.
                activateFront();
                const testsupport::AccessibilityWalk walk = testsupport::walkAccessibility(frontWindow(), look);
                EXPECT_TRUE(walk.problems.isEmpty()) << look.toStdString() << ":\n" << walk.report().toStdString();
                EXPECT_FALSE(walk.tabCycle.isEmpty()) << look.toStdString() << ": Tab reaches nothing";
                const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/accessibility");
                EXPECT_TRUE(windowPicture().save(dir + QLatin1Char('/') + look + QStringLiteral(".png")));
            }
        }
        UserDefaults::standard().remove(QStringLiteral("darkMode"));
        VCManager::applyAppearanceToNavigationControllers(false);
        window->resize(original);
        pumpEvents(6);
    }
};

// Rows of the table fill these fields by position, so a new field belongs at the end or every row
// must change.
struct A11yScreen {
    // Becomes part of the test's name and of the artifact names, so it must be unique and use only
    // letters, digits and underscores.
    const char* name;
    bool locked = false;       // a passcode is set
    bool twoJournals = false;  // Default and Travel: the program opens at the picker
    // 0 leaves the setting unwritten, so the program's own default applies.
    int headerMode = 0;        // the timeline's calendar header
    std::function<void(AccessibilityFlow&)> open;
};

// Lets GoogleTest show the screen's name in messages in place of the struct's raw bytes.
void PrintTo(const A11yScreen& screen, std::ostream* os) { *os << screen.name; }

// The using lines make protected helpers public, so that the table's functions can call them from
// outside the class.
class ScreensFlowTest : public AccessibilityFlow, public ::testing::WithParamInterface<A11yScreen> {
public:
    using AccessibilityFlow::click;
    using AccessibilityFlow::clickRowShowing;
    using AccessibilityFlow::press;
    using AccessibilityFlow::type;
    using AccessibilityFlow::waitForShownViewer;
    using AccessibilityFlow::waitForTimeline;
};

// The cast holds only because the test passes itself to the open function, and it is a
// ScreensFlowTest. A flow of another class must not be passed here.
ScreensFlowTest& flowOf(AccessibilityFlow& flow) { return static_cast<ScreensFlowTest&>(flow); }

const A11yScreen kA11yScreens[] = {
    {"TimelineAndCover", false, false, 0,
     [](AccessibilityFlow& flow) { ASSERT_NE(flowOf(flow).waitForTimeline(), nullptr); }},
    {"TimelineMonthCalendar", false, false, 1,
     [](AccessibilityFlow& flow) { ASSERT_NE(flowOf(flow).waitForTimeline(), nullptr); }},
    {"TimelineSearch", false, false, 0,
     [](AccessibilityFlow& flow) {
         ASSERT_NE(flowOf(flow).waitForTimeline(), nullptr);
         flowOf(flow).press(QKeySequence(Qt::CTRL | Qt::Key_F));
         flowOf(flow).type(QStringLiteral("harbour"));
         // Waits for both the query and the end of its run, since the query text alone could match
         // while results are still being gathered.
         ASSERT_TRUE(waitUntil([] {
             return VCEntryDataSource::shared().filterQuery() == QStringLiteral("harbour") &&
                    !VCEntryDataSource::shared().isQueryingData();
         })) << "the search never ran";
     }},
    {"EntryPageWithAttachment", false, false, 0, [](AccessibilityFlow& flow) { flow.openEntry(kA11yHarbour); }},
    {"EntryMetadataSheet", false, false, 0,
     [](AccessibilityFlow& flow) {
         flow.openEntry(kA11yHarbour);
         flowOf(flow).press(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return));
         ASSERT_NE(waitForVisible(QStringLiteral("Entry Metadata")), nullptr) << "no metadata editor";
         // The walk picks its window by the active modal widget, so the sheet must have become
         // modal before this function returns.
         ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
         EXPECT_EQ(QApplication::activeModalWidget()->windowTitle(), QStringLiteral("Entry Metadata"));
     }},
    {"AddAttachmentSheet", false, false, 0,
     [](AccessibilityFlow& flow) {
         flow.openEntry(kA11yHarbour);
         flowOf(flow).click(QStringLiteral("Add Attachment"));
         ASSERT_NE(waitForVisible(QStringLiteral("Files")), nullptr) << "no add sheet";
     }},
    {"AttachmentViewer", false, false, 0,
     [](AccessibilityFlow& flow) {
         flow.openEntry(kA11yHarbour);
         flowOf(flow).click(QStringLiteral("Image Attachment"));
         ASSERT_NE(waitForVisible(QStringLiteral("Next Attachment")), nullptr) << "no attachment viewer";
         // The picture shows late on a busy machine, and the keyboard moves into it then.
         ASSERT_NE(flowOf(flow).waitForShownViewer(), nullptr) << "the viewer never showed the picture";
     }},
    {"DeleteConfirmation", false, false, 0,
     [](AccessibilityFlow& flow) {
         flow.openEntry(kA11yMarket);
         flowOf(flow).press(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
         ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; })) << "no confirmation";
     }},
    {"JournalPicker", false, true, 0,
     [](AccessibilityFlow& flow) {
         // No wait for the timeline here: with two journals the picker comes first. Requiring a
         // visible row as well keeps the walk from meeting an empty list.
         ASSERT_TRUE(waitUntil([] {
             QWidget* front = QApplication::activeModalWidget();
             return front && front->isVisible() && !visibleWidgets<TableViewCell>().isEmpty();
         })) << "no journal picker";
         EXPECT_EQ(QApplication::activeModalWidget()->windowTitle(), QStringLiteral("Your Journals"));
         // Behind it the launch screen's loading text and bar are not read as showing.
         for (QWidget* part : flow.mainWindow()->findChildren<QWidget*>()) {
             if (part->objectName() != QStringLiteral("mainLabel") &&
                 part->objectName() != QStringLiteral("mainActivityIndicator"))
                 continue;
             // A part passes when it is hidden, or when its accessible state says invisible. One
             // that is visible but has no accessible interface fails.
             QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(part);
             EXPECT_TRUE(!part->isVisible() || (accessible && accessible->state().invisible))
                 << part->objectName().toStdString() << " reads as showing behind the picker";
         }
     }},
    {"PasscodeScreen", true, false, 0,
     [](AccessibilityFlow&) {
         ASSERT_TRUE(waitUntil([] { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }))
             << "no passcode screen";
     }},
};

TEST_P(ScreensFlowTest, EveryControlIsNamedReachedByTabAndPressable) {
    const A11yScreen& screen = GetParam();
    // The two times lie 100000 seconds apart, 27 hours 46 minutes 40 seconds, so the entries fall
    // on different days.
    writeStoredEntry(QStringLiteral("Default"), kA11yMarket, 1765000000.0, false);
    writeStoredEntry(QStringLiteral("Default"), kA11yHarbour, 1765100000.0, true);
    if (screen.twoJournals) {
        UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), true);
        // The empty folder is enough for a second journal beside Default, which the entries above
        // created.
        ASSERT_TRUE(QDir().mkpath(journalFolder(QStringLiteral("Travel"))));
    }
    if (screen.headerMode) UserDefaults::standard().set(QStringLiteral("defaultTimelineHeaderViewMode"), screen.headerMode);
    // Only the hash is stored, and set-up cleared any earlier one, so the other screens start
    // without a passcode.
    if (screen.locked) { ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kA11yCode))); }
    start();
    screen.open(*this);
    // An assertion failing inside the open function leaves only that function. Without this check
    // the walk would judge whatever screen happened to show.
    if (HasFatalFailure()) return;
    walkEveryLook(QString::fromLatin1(screen.name));
}

// Uses the row's name as the test's suffix, so one screen can be run alone with a filter ending in
// "/JournalPicker".
INSTANTIATE_TEST_SUITE_P(Landed, ScreensFlowTest, ::testing::ValuesIn(kA11yScreens),
                         [](const ::testing::TestParamInfo<A11yScreen>& info) { return std::string(info.param.name); });

}  // namespace
