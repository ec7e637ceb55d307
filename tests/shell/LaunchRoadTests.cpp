// The launch screen's road from start-up to an open journal, through the real
// main window, over real journal folders.

#include "LaunchRoadTestSupport.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

using testsupport::logMessages;

struct JournalChoiceCase {
    const char* name;
    bool multiJournal;
    bool autoReopen;
    QStringList journals;
    // An empty value here or in current leaves the choice as SetUp() left it.
    std::optional<QString> preferred;
    std::optional<QString> current;
    bool splitView;
    QString expectedScreen;
    // Empty means that no journal may be loaded at all, as when the picker shows.
    std::optional<QString> expectedJournal;
};

// These have to stand above the table: objects in one source file are initialised from top to
// bottom, and the rows copy them.
const QString kSplit = ShellStoryboard::splitIdentifier;
const QString kTimeline = ShellStoryboard::timelineIdentifier;
const QString kPicker = ShellStoryboard::journalPickerIdentifier;

// The rows follow the order in which a choice wins. With multiJournal and autoReopen on, preferred
// Home and current Work open Work; with autoReopen off, preferred Home opens; with neither choice
// the picker comes up. Without multiJournal a single journal opens by itself, and an empty folder
// first gets one named Default. The last row changes only the screen, not the journal.
const JournalChoiceCase kJournalChoices[] = {
    {"SingleJournalOpens", false, false, {"Travel"}, {}, {}, true, kSplit, QStringLiteral("Travel")},
    {"NoJournalMakesDefault", false, false, {}, {}, {}, true, kSplit, QStringLiteral("Default")},
    {"SeveralOpensPreferred", false, false, {"Home", "Work"}, QStringLiteral("Work"), {}, true, kSplit,
     QStringLiteral("Work")},
    {"MultiReopensCurrent", true, true, {"Home", "Work"}, QStringLiteral("Home"), QStringLiteral("Work"), true, kSplit,
     QStringLiteral("Work")},
    {"MultiOpensPreferred", true, false, {"Home", "Work"}, QStringLiteral("Home"), {}, true, kSplit,
     QStringLiteral("Home")},
    {"MultiWithoutChoiceShowsPicker", true, false, {"Home", "Work"}, {}, {}, true, kPicker, {}},
    {"FullScreenTimeline", false, false, {"Travel"}, {}, {}, false, kTimeline, QStringLiteral("Travel")},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of
// JournalChoiceCase; failures then name the row instead of dumping its bytes.
void PrintTo(const JournalChoiceCase& c, std::ostream* os) { *os << c.name; }

class LaunchRoadTest : public LaunchRoadFixture {};

class JournalChoiceTest : public LaunchRoadFixture,
                                      public ::testing::WithParamInterface<JournalChoiceCase> {};

// Everything the launch screen decides by is stored before startWindow(), since the road starts
// with the window.
TEST_P(JournalChoiceTest, OpensTheExpectedJournalOnTheExpectedScreen) {
    const JournalChoiceCase& c = GetParam();
    QStringList names;
    for (const QString& name : c.journals) names << name;
    makeJournals(names);
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, c.multiJournal);
    SettingsV3::set(SettingsV3::Key::autoReopenMostRecentDiaryGroup, c.autoReopen);
    SettingsV3::set(SettingsV3::Key::prefersSplitView, c.splitView);
    if (c.preferred) EntryV3::setPreferredDiaryGroup(c.preferred);
    if (c.current) EntryV3::setCurrentDiaryGroup(c.current);
    // Comes after the journals and choices are written and before the window reads them, so that
    // nothing remembered from the setup steers the choice.
    EntryV3::resetCaches();

    startWindow();
    // Only the picker row stops at this text. In the others the road goes on to load a journal and
    // may already have changed the label.
    if (c.expectedScreen == kPicker) {
        EXPECT_EQ(launch->mainLabel()->text(), QStringLiteral("Retrieving journals..."));
    }
    ASSERT_TRUE(waitForPresented(c.expectedScreen)) << qPrintable(presentedIdentifier());
    // In the picker row both sides are empty, which proves that nothing was loaded behind the
    // picker.
    EXPECT_EQ(model->state().loadedGroup, c.expectedJournal);
    // SetUp() locked the application, so the road has to have unlocked it, in the picker row too.
    EXPECT_FALSE(VCManager::appLocked());
    if (c.expectedJournal) {
        // For NoJournalMakesDefault this shows that the folder was really made on disk and not
        // just named in the model.
        EXPECT_TRUE(QDir(EntryV3::localRootURL() + "/Penmoor/" + *c.expectedJournal).exists());
    }
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, JournalChoiceTest, ::testing::ValuesIn(kJournalChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// The preferred journal answers the question of what to open just once. Opening Work at the start
// uses it up, so after the journal is closed the same sequence ends at the picker, though the
// preference is still stored.
TEST_F(LaunchRoadTest, PreferredJournalOpensOnlyOnceThenThePickerShows) {
    makeJournals({QStringLiteral("Home"), QStringLiteral("Work")});
    EntryV3::setPreferredDiaryGroup(QStringLiteral("Work"));
    startWindow();
    ASSERT_TRUE(waitForPresented(kSplit));
    EXPECT_EQ(model->state().loadedGroup, QStringLiteral("Work"));
    EXPECT_FALSE(launch->prepareOpenDiaryGroup());

    bool dismissed = false;
    launch->dismiss(false, [&] { dismissed = true; });
    // The split view must be gone before the journal is closed; otherwise the wait for the picker
    // would begin with the old screen still presented.
    ASSERT_TRUE(waitUntil([&] { return dismissed; }));
    // VCManager passes its launch screen to the callback, which runs the whole sequence again in
    // the same window.
    VCManager::closeCurrentJournal([](LaunchScreen& screen) { screen.prepareAndOpenJournal(); });
    EXPECT_EQ(model->state().loadedGroup, std::nullopt);
    ASSERT_TRUE(waitForPresented(kPicker));
    EXPECT_EQ(launch->mainLabel()->text(), QStringLiteral("Retrieving journals..."));
    // The close leaves the current journal equal to the preferred one, and even so the picker came
    // up.
    EXPECT_EQ(EntryV3::currentDiaryGroup(), EntryV3::preferredDiaryGroup());
}

// Without the timeline registered: the split view's column stays empty, the
// full-screen segue is refused and the launch screen waits with its button.
TEST_F(LaunchRoadTest, UnregisteredScreenLeavesTheColumnEmptyOrTheLaunchScreenIdle) {
    Storyboard::removeAll(ShellStoryboard::name);
    ShellStoryboard::registerScreens();  // no timeline, no picker, no pager
    makeJournals({QStringLiteral("Travel")});
    startWindow();
    ASSERT_TRUE(waitForPresented(kSplit));
    auto* split = qobject_cast<MainSplitViewControllerV3*>(launch->presentedViewController());
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->viewControllers().isEmpty());
    EXPECT_EQ(split->entryPager(), nullptr);

    bool dismissed = false;
    launch->dismiss(false, [&] { dismissed = true; });
    ASSERT_TRUE(waitUntil([&] { return dismissed; }));
    // Read anew on each run, so the same launch screen now tries the full-screen timeline without
    // a new window.
    SettingsV3::set(SettingsV3::Key::prefersSplitView, false);
    launch->prepareAndOpenJournal();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(presentedIdentifier(), QString());
    // The journal is loaded before its screen is looked up, so it stays loaded although nothing
    // can show it.
    EXPECT_EQ(model->state().loadedGroup, QStringLiteral("Travel"));
    // With the focus on the button the user can try again from the keyboard.
    EXPECT_TRUE(launch->openButton()->hasFocus());
    EXPECT_TRUE(
        logMessages().contains(QStringLiteral("Cannot show \"showTimelineFullScreen\": its screen is not available.")));
}

TEST_F(LaunchRoadTest, SplitViewColumnsComeFromTheRegistry) {
    makeJournals({QStringLiteral("Travel")});
    SettingsV3::set(SettingsV3::Key::prefersPageCurlAnimation, true);
    startWindow();
    ASSERT_TRUE(waitForPresented(kSplit));
    auto* split = qobject_cast<MainSplitViewControllerV3*>(launch->presentedViewController());
    ASSERT_NE(split, nullptr);
    // The timeline comes first and the entry pager second; which pager is used follows
    // prefersPageCurlAnimation, set before the window was made.
    ASSERT_EQ(split->viewControllers().size(), 2);
    EXPECT_EQ(split->viewControllers()[0]->storyboardIdentifier(), kTimeline);
    EXPECT_EQ(split->viewControllers()[1]->storyboardIdentifier(), ShellStoryboard::pageCurlPagerIdentifier);
    ASSERT_NE(split->entryPager(), nullptr);
    EXPECT_EQ(split->entryPager()->objectName(), ShellStoryboard::pageCurlPagerIdentifier);
    EXPECT_TRUE(split->isAppeared());
}

TEST_F(LaunchRoadTest, WithoutTheModelTheLaunchScreenWaitsIdle) {
    // Must go before startWindow(); the launch screen then finds no model when it wants to load
    // and falls back to waiting.
    model.reset();
    makeJournals({QStringLiteral("Travel")});
    startWindow();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(presentedIdentifier(), QString());
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("The open-journal model is not available; the journal stays closed.")));
}

// Space, Return and Ctrl+Return run the sequence once while the button shows,
// also with the button focused; nothing while loading.
TEST_F(LaunchRoadTest, OpenKeysRunTheSequenceOnceWhileIdle) {
    // The full-screen timeline is not registered, so each run ends idle again.
    Storyboard::removeAll(ShellStoryboard::name);
    // Without a timeline the full-screen segue is refused after each load, which brings the button
    // back and lets one window serve all presses.
    ShellStoryboard::registerScreens();
    SettingsV3::set(SettingsV3::Key::prefersSplitView, false);
    makeJournals({QStringLiteral("Travel")});
    startWindow();
    ASSERT_TRUE(waitUntilIdle());
    // Three key combinations, each once with the focus on the launch screen and once on the
    // button, where the button could also react to the key by itself.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool buttonFocused;
    } presses[] = {{Qt::Key_Space, Qt::NoModifier, false},   {Qt::Key_Return, Qt::NoModifier, false},
                   {Qt::Key_Return, Qt::ControlModifier, false}, {Qt::Key_Space, Qt::NoModifier, true},
                   {Qt::Key_Return, Qt::NoModifier, true},   {Qt::Key_Return, Qt::ControlModifier, true}};
    for (const auto& press : presses) {
        SCOPED_TRACE(QKeySequence(press.key | press.modifiers).toString().toStdString());
        ASSERT_TRUE(waitUntilIdle());
        if (press.buttonFocused) {
            launch->openButton()->setFocus();
        } else {
            launch->setFocus();
        }
        // If the window is not active no widget has the focus, and the key goes straight to the
        // launch screen.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : launch;
        const int loadsBefore = model->state().loads;
        QTest::keyClick(target, press.key, press.modifiers);
        // keyClick() delivers the key before it returns, so the button has to be hidden already;
        // that is what keeps a second press from starting another run.
        EXPECT_FALSE(launch->openButton()->isVisible());
        ASSERT_TRUE(waitUntilIdle());
        // Exactly one more load: if the button and the launch screen both answered one key, the
        // count would rise by two.
        EXPECT_EQ(model->state().loads, loadsBefore + 1);
    }

    // While loading (the load held open) the keys do nothing.
    model->state().completeLoads = false;
    // With completeLoads off the model keeps the completion instead of calling it, so this run
    // stays in its loading state.
    QTest::keyClick(launch, Qt::Key_Space);
    // Waits until the load has really begun, so that the count taken next already includes it.
    ASSERT_TRUE(waitUntil([&] { return bool(model->state().heldCompletion); }));
    const int loads = model->state().loads;
    EXPECT_EQ(launch->mainLabel()->text(), QStringLiteral("Preparing entries..."));
    EXPECT_TRUE(launch->activityIndicator()->isVisible());
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) QTest::keyClick(window, key);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    // Gives a run that was wrongly queued by one of the keys the chance to show up in the count.
    pumpEvents();
    EXPECT_EQ(model->state().loads, loads);
}

}  // namespace
