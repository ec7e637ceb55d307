// The thin screen layer: appearance hooks, navigation stack, presentation
// chain, traits and ownership, driven offscreen.

#include "UiTestHelpers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/SealedScreens.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the pending events through the shared helper. Tests call it after a change because hooks,
// completions and deferred deletions may arrive only while events are processed.
void pump() { pumpEvents(); }

// Writes every hook it receives into a shared journal as "name:hook".
class RecordingController : public ViewController {
public:
    // The name doubles as the title, which is why the bar tests can expect "A" or "B" as title
    // text. The journal is borrowed and must outlive the controller, since hooks may still be
    // written while the window is being torn down.
    RecordingController(QString name, QStringList* journal) : m_name(std::move(name)), m_journal(journal) {
        setTitle(m_name);
    }
    // The traits handed over with the latest change. It is empty before the first change, and also
    // after a change that came with no previous traits, so tests check has_value() or rely on an
    // earlier change.
    std::optional<TraitCollection> lastPrevious;
    int traitChanges = 0;

protected:
    void viewDidLoad() override { log("didLoad"); }
    void viewWillAppear(bool) override { log("willAppear"); }
    void viewDidAppear(bool) override { log("didAppear"); }
    void viewWillDisappear(bool) override { log("willDisappear"); }
    void viewDidDisappear(bool) override { log("didDisappear"); }
    // Trait changes are counted apart from the journal, so a change of style or width never
    // disturbs the hook sequences the tests compare word for word.
    void traitCollectionDidChange(const std::optional<TraitCollection>& previous) override {
        lastPrevious = previous;
        ++traitChanges;
    }

private:
    void log(const char* hook) { m_journal->append(m_name + QLatin1Char(':') + QLatin1String(hook)); }
    QString m_name;
    QStringList* m_journal;
};

// Journals the stack's own hooks under the fixed prefix "nav". This tells a change inside the
// stack, which leaves no "nav" entry, from one that covers or uncovers the stack as a whole.
class RecordingNavigation : public NavigationController {
public:
    RecordingNavigation(ViewController* root, QStringList* journal) : NavigationController(root), m_journal(journal) {}

protected:
    // These overrides do not call the base class, yet the tests expect "A:willAppear" right after
    // "nav:willAppear". Passing appearance on to the top screen therefore must not depend on the
    // hook methods themselves.
    void viewWillAppear(bool) override { m_journal->append(QStringLiteral("nav:willAppear")); }
    void viewDidAppear(bool) override { m_journal->append(QStringLiteral("nav:didAppear")); }
    void viewWillDisappear(bool) override { m_journal->append(QStringLiteral("nav:willDisappear")); }
    void viewDidDisappear(bool) override { m_journal->append(QStringLiteral("nav:didDisappear")); }

private:
    QStringList* m_journal;
};

// A window on screen with a navigation stack whose root is "A".
class ScreenFlow : public ::testing::Test {
public:
    // The stack is installed before the window is shown, so showing it is what makes the screens
    // appear. The start-up hooks stay in the journal; a test that compares later hooks has to call
    // take() first.
    void SetUp() override {
        root = new RecordingController(QStringLiteral("A"), &journal);
        nav = new RecordingNavigation(root, &journal);
        window = std::make_unique<Window>();
        window->setRootViewController(nav);
        window->resize(800, 600);
        window->show();
        pump();
    }
    // The window goes while the journal still exists, because screens may write to it on their way
    // out. The pump then lets deferred deletions finish before the fixture's members are
    // destroyed.
    void TearDown() override {
        window.reset();
        pump();
    }
    // The new screen has no owner yet. A test must push it, present it or make it a window's root,
    // or else delete it itself, as is done with a refused screen.
    RecordingController* make(const QString& name) { return new RecordingController(name, &journal); }
    // `count` alerts, each over the one before, the first over `over`; each has one OK of that style.
    static QList<QPointer<AlertController>> presentAlerts(ViewController* over, int count, const QString& title,
                                                          AlertAction::Style style) {
        // Guarded pointers, so that a test can ask whether an alert still exists after it was
        // answered or its presenter went away.
        QList<QPointer<AlertController>> alerts;
        for (int i = 0; i < count; ++i) {
            auto* alert = new AlertController(QStringLiteral("%1 %2").arg(title).arg(i), QStringLiteral("Told."));
            alert->addAction(AlertAction(QStringLiteral("OK"), style));
            over->present(alert, false);
            alerts.append(alert);
            // The next alert is presented by this one, which builds a chain instead of asking one
            // screen to present twice. With count 2 and title "Notice", `over` presents "Notice 0"
            // and "Notice 0" presents "Notice 1".
            over = alert;
        }
        return alerts;
    }
    // Returns the journal and empties it, so each comparison covers only the hooks since the
    // previous call.
    QStringList take() {
        QStringList copy = journal;
        journal.clear();
        return copy;
    }

    // Shared by the recorders of one test. It is declared before the window, so it is destroyed
    // after it even when TearDown did not get to reset the window.
    QStringList journal;
    RecordingController* root = nullptr;
    RecordingNavigation* nav = nullptr;
    std::unique_ptr<Window> window;
};

// Fixes the order for a container: the screen loads first, the stack hears each hook before its
// top screen, and both "will" hooks come before either "did". Showing a visible window again must
// add nothing.
TEST_F(ScreenFlow, ShowingTheWindowLoadsAndShowsTheRootOnce) {
    EXPECT_EQ(take(), (QStringList{"A:didLoad", "nav:willAppear", "A:willAppear", "nav:didAppear", "A:didAppear"}));
    window->show();
    EXPECT_TRUE(take().isEmpty());
}

// One row of the table. `prepare` builds the starting state and may be null; `act` is the step
// under test; `expected` holds only the hooks that `act` causes, since run() discards the earlier
// ones.
struct TransitionCase {
    const char* name;
    std::function<void(ScreenFlow&, NavigationController*, ViewController* root)> prepare;
    std::function<void(ScreenFlow&, NavigationController*, ViewController* root)> act;
    QStringList expected;
};

class Transitions : public ScreenFlow, public ::testing::WithParamInterface<TransitionCase> {
public:
    // The pump between `prepare` and the second take() matters: hooks that `prepare` causes late
    // would otherwise turn up in the comparison. The first take() drops the hooks from showing the
    // window.
    void run() {
        take();
        // A row with a null `prepare` holds an empty std::function, and calling that would throw.
        if (GetParam().prepare) GetParam().prepare(*this, nav, root);
        pump();
        take();
        GetParam().act(*this, nav, root);
        pump();
        EXPECT_EQ(take(), GetParam().expected);
    }
};

// Within the stack the leaving screen is told before the arriving one, first for "will" and then
// for "did". Lists are compared whole, so an extra, missing or repeated hook fails the row.
const TransitionCase kTransitions[] = {
    {"Push", nullptr,
     [](ScreenFlow& f, NavigationController* nav, ViewController*) {
         // B loads before any appearance hook, so "B:didLoad" opens the list. The stack stays on
         // screen throughout, hence no "nav" entry.
         nav->pushViewController(f.make(QStringLiteral("B")));
     },
     {"B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}},
    {"Pop",
     [](ScreenFlow& f, NavigationController* nav, ViewController*) {
         nav->pushViewController(f.make(QStringLiteral("B")));
     },
     [](ScreenFlow&, NavigationController* nav, ViewController*) { nav->popViewController(); },
     {"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear"}},
    {"PopToRootSkipsTheMiddle",
     [](ScreenFlow& f, NavigationController* nav, ViewController*) {
         // B ends up beneath C and so is already off screen when the act pops to the root. It
         // leaves without a hook, and the expected list names only C and A.
         nav->pushViewController(f.make(QStringLiteral("B")));
         nav->pushViewController(f.make(QStringLiteral("C")));
     },
     [](ScreenFlow&, NavigationController* nav, ViewController*) { nav->popToRootViewController(); },
     {"C:willDisappear", "A:willAppear", "C:didDisappear", "A:didAppear"}},
    {"PresentSheetLeavesThePresenterOnScreen", nullptr,
     [](ScreenFlow& f, NavigationController*, ViewController* root) { root->present(f.make(QStringLiteral("S"))); },
     {"S:didLoad", "S:willAppear", "S:didAppear"}},
    {"DismissSheet",
     [](ScreenFlow& f, NavigationController*, ViewController* root) { root->present(f.make(QStringLiteral("S"))); },
     [](ScreenFlow&, NavigationController*, ViewController* root) { root->dismiss(); },
     {"S:willDisappear", "S:didDisappear"}},
    {"PresentFullScreenCoversTheStack", nullptr,
     [](ScreenFlow& f, NavigationController*, ViewController* root) {
         RecordingController* full = f.make(QStringLiteral("F"));
         // The style decides whether the presenter is covered. With a sheet the stack hears
         // nothing; full screen, the arriving F hears willAppear first, and then the stack and its
         // top screen A are told to disappear.
         full->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
         root->present(full);
     },
     {"F:didLoad", "F:willAppear", "nav:willDisappear", "A:willDisappear", "F:didAppear", "nav:didDisappear",
      "A:didDisappear"}},
    {"DismissFullScreenUncoversTheStack",
     [](ScreenFlow& f, NavigationController*, ViewController* root) {
         // The act dismisses through the presented screen itself, where "DismissSheet" goes
         // through the presenter. Here F, the leaving screen, is told first, and the stack hears
         // each hook ahead of A.
         RecordingController* full = f.make(QStringLiteral("F"));
         full->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
         root->present(full);
     },
     [](ScreenFlow&, NavigationController*, ViewController* root) { root->presentedViewController()->dismiss(); },
     {"F:willDisappear", "nav:willAppear", "A:willAppear", "F:didDisappear", "nav:didAppear", "A:didAppear"}},
    {"DismissChainTakesEveryScreenAboveTopFirst",
     [](ScreenFlow& f, NavigationController*, ViewController* root) {
         // Builds the chain root, S, T. Dismissing from root removes both, with T told before S in
         // each round, so no screen hears that it goes while one above it has not been told.
         RecordingController* s = f.make(QStringLiteral("S"));
         root->present(s);
         s->present(f.make(QStringLiteral("T")));
     },
     [](ScreenFlow&, NavigationController*, ViewController* root) { root->dismiss(); },
     {"T:willDisappear", "S:willDisappear", "T:didDisappear", "S:didDisappear"}},
    {"NothingToDismiss", nullptr,
     [](ScreenFlow&, NavigationController*, ViewController* root) { root->dismiss(); }, {}},
};

TEST_P(Transitions, HooksFireOnceEachInOrder) { run(); }

// The row's name becomes the last part of the test's name, so it must be unique and made of
// letters, digits or underscores; googletest rejects a space or a dash.
INSTANTIATE_TEST_SUITE_P(ScreenFlow, Transitions, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenFlow, DismissCallsTheCompletionOnlyWhenSomethingWasDismissed) {
    int completions = 0;
    // Root presents nothing, so the callback must stay silent. The counter reads 0 after the two
    // idle calls, 1 after the completion of the presentation and 2 after the real dismissal.
    root->dismiss(true, [&] { ++completions; });
    RecordingController* sheet = make(QStringLiteral("S"));
    sheet->dismiss(true, [&] { ++completions; });  // not presented
    pump();
    EXPECT_EQ(completions, 0);

    root->present(sheet, true, [&] { ++completions; });
    pump();
    EXPECT_EQ(completions, 1);
    sheet->dismiss(true, [&] { ++completions; });
    pump();
    EXPECT_EQ(completions, 2);
}

TEST_F(ScreenFlow, PresentationChainLinksBothWays) {
    RecordingController* s = make(QStringLiteral("S"));
    RecordingController* t = make(QStringLiteral("T"));
    root->present(s);
    s->present(t);
    EXPECT_EQ(root->presentedViewController(), s);
    EXPECT_EQ(s->presentingViewController(), root);
    EXPECT_EQ(t->presentingViewController(), s);
    // Sheets over a screen of the stack do not count here: the stack still names its own top
    // screen as the visible one.
    EXPECT_EQ(nav->visibleViewController(), nav->topViewController());
    // A sheet is its own window-modal dialog over the window.
    auto* dialog = qobject_cast<PresentationDialog*>(s->window());
    // The cast gives null when the sheet sits in any other kind of window. It is asserted because
    // the next lines use the pointer.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isVisible());

    // A screen already presenting refuses a second one.
    RecordingController* other = make(QStringLiteral("O"));
    // S is an ordinary screen, so this second request is dropped and leaves both links unchanged.
    // With an alert in front the outcome differs, as the next tests show.
    root->present(other);
    EXPECT_EQ(root->presentedViewController(), s);
    EXPECT_EQ(other->presentingViewController(), nullptr);
    // A refused screen was never taken over by the presenter, so the test still owns it.
    delete other;
}

// Alerts put over a screen (a notice that came meanwhile) never keep it from
// going on: a screen shown full screen goes under them at once, a sheet is
// shown once they are answered; the alerts stay in front until then.
TEST_F(ScreenFlow, AlertsInFrontNeverKeepTheScreenBelowFromGoingOn) {
    struct Case {
        const char* name;
        int alerts;  // each over the one before
        ViewController::ModalPresentationStyle style;
    };
    using Style = ViewController::ModalPresentationStyle;
    // Both styles run with one and with two alerts, because inserting or waiting has to take the
    // whole chain of alerts into account and not just the first.
    const Case cases[] = {
        {"full screen under an alert", 1, Style::FullScreen},
        {"full screen under two alerts", 2, Style::FullScreen},
        {"a sheet after an alert", 1, Style::Sheet},
        {"a sheet after two alerts", 2, Style::Sheet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From here root already presents an alert, so the later request for S meets a presenter
        // that is busy.
        const QList<QPointer<AlertController>> alerts =
            presentAlerts(root, c.alerts, QStringLiteral("Notice"), AlertAction::Style::Cancel);
        pump();
        QPointer<RecordingController> screen = make(QStringLiteral("S"));
        screen->setModalPresentationStyle(c.style);
        int shown = 0;
        // Covered, the stack is sealed, as a lock seals what its screen covers.
        SealedScreens::setRule([this](QWidget* covered) { return covered == nav && !nav->isVisible(); });
        root->present(screen, false, [&] { ++shown; });
        pump();
        // Full screen, S slips in beneath at once and the chain becomes root, S, "Notice 0",
        // "Notice 1". A sheet stays hidden and marked as waiting, and its completion has not run.
        const bool atOnce = c.style == Style::FullScreen;
        EXPECT_EQ(screen->isVisible(), atOnce);
        EXPECT_EQ(screen->waitsToBePresented(), !atOnce);
        EXPECT_EQ(shown, atOnce ? 1 : 0);
        if (atOnce) {
            EXPECT_EQ(root->presentedViewController(), screen.data());
            EXPECT_EQ(screen->presentedViewController(), alerts.first().data()) << "the alerts are not over it";
            // The rule above seals the covered stack, which shows as a disabled `nav`. The alerts
            // now belong over S, so they must stay usable; a disabled alert could not be answered.
            EXPECT_FALSE(nav->isEnabled());
            for (const QPointer<AlertController>& alert : alerts)
                EXPECT_TRUE(alert->isEnabled()) << "an alert went with the screen it no longer covers";
        }
        // Alerts are answered from the top down, since each covers the one before. With two, index
        // 1 goes first and then index 0. The check for a sheet precedes each answer, so it must
        // still be hidden just before the last one.
        for (int i = c.alerts - 1; i >= 0; --i) {
            ASSERT_TRUE(alerts[i]) << "an alert went unanswered";
            EXPECT_TRUE(alerts[i]->isVisible());
            EXPECT_TRUE(atOnce || !screen->isVisible()) << "shown before every alert was answered";
            alerts[i]->triggerAction(0);
            pump();
        }
        // The rule is set through a static call and captures this fixture, so it has to be cleared
        // before the fixture goes away. It is also no longer wanted now that the alerts are
        // answered.
        SealedScreens::setRule({});
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->isVisible());
        EXPECT_FALSE(screen->waitsToBePresented());
        // Both styles end alike: root presents S, S presents nothing, and the completion has run
        // exactly once, whether at the request or after the last alert.
        EXPECT_EQ(root->presentedViewController(), screen.data());
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_EQ(shown, 1);
        // Takes S away again so that the next row starts from a root that presents nothing.
        root->dismiss(false);
        pump();
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// A second notice that came while the first was in front is still told once
// a full-screen screen went beneath the first, and then the screen below it
// goes away: it waits on the screen the alerts now cover.
TEST_F(ScreenFlow, ANoticeWaitingBehindAnAlertIsToldAfterAScreenWentBeneath) {
    auto* first = new AlertController(QStringLiteral("First"), QStringLiteral("Told."));
    first->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    root->present(first, false);
    pump();
    QPointer<AlertController> second = new AlertController(QStringLiteral("Second"), QStringLiteral("Told too."));
    second->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    // Asked of root while "First" is in front. Unlike an ordinary screen over a sheet, this notice
    // is not dropped but marked as waiting, which the assertion below makes sure of before going
    // on.
    root->present(second, false);
    pump();
    ASSERT_TRUE(second->waitsToBePresented());
    QPointer<RecordingController> screen = make(QStringLiteral("S"));
    screen->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    root->present(screen, false);
    pump();
    // S has gone in between, so the chain is now root, S, "First". The rest of the test depends on
    // this order.
    ASSERT_EQ(screen->presentedViewController(), first);

    first->triggerAction(0);
    pump();
    ASSERT_TRUE(second) << "the waiting notice went untold";
    EXPECT_TRUE(second->isVisible()) << "the waiting notice never showed";
    // The notice was asked of root, but root now presents S. It therefore has to be shown by S,
    // the screen that "First" covered when it was answered.
    EXPECT_EQ(second->presentingViewController(), screen.data());
    second->triggerAction(0);
    pump();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    root->dismiss(false);
    pump();
}

// An alert a screen inside a sheet presents goes with the sheet, at once:
// by the dismissal's completion nothing of it blocks the window (a quit that
// closes every window then would be refused by it), kept sheet or not, and
// what waited behind it is not shown over the gone sheet.
TEST_F(ScreenFlow, DismissingASheetTakesTheAlertsOfTheScreensInIt) {
    struct Case {
        const char* name;
        int presenter;  // 0: the stack's root screen, 1: the screen pushed on it
        int alerts;     // each over the one before
        bool keptSheet;
    };
    const Case cases[] = {
        {"an alert of the top screen", 1, 1, false},
        {"an alert of the screen beneath it", 0, 1, false},
        {"two alerts of the top screen", 1, 2, false},
        {"an alert of a kept sheet's screen", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<RecordingController> below = make(QStringLiteral("B"));
        QPointer<RecordingController> top = make(QStringLiteral("T"));
        QPointer<NavigationController> sheet = new NavigationController(below);
        // A kept sheet survives its dismissal, so its alerts cannot simply vanish along with a
        // deleted parent; the dismissal has to close them itself.
        sheet->setDeletesOnRemoval(!c.keptSheet);
        // After the push `below` is off screen. Presenter 0 thus checks that alerts are found for
        // a screen buried in the stack, not only for the top one.
        sheet->pushViewController(top, false);
        root->present(sheet, false);
        pump();
        ViewController* presenter = c.presenter == 0 ? below.data() : top.data();
        const QList<QPointer<AlertController>> alerts =
            presentAlerts(presenter, c.alerts, QStringLiteral("Error"), AlertAction::Style::Default);
        QPointer<AlertController> waiting = new AlertController(QStringLiteral("Later"), QStringLiteral("Told."));
        // The presenter already shows an alert, so this one waits. It must not take its turn when
        // the dismissal removes the alerts ahead of it.
        presenter->present(waiting, false);
        pump();
        ASSERT_TRUE(alerts.last()->isVisible());
        ASSERT_TRUE(waiting->waitsToBePresented());

        // Starts as true so that a completion that never runs fails the check below, instead of
        // passing unnoticed.
        bool blockedAtCompletion = true;
        root->dismiss(false, [&] {
            // Asks for any modal widget in the application first, then for the alerts one by one.
            // An alert may already be deleted by now, so its pointer is tested before use.
            blockedAtCompletion = QApplication::activeModalWidget() != nullptr;
            for (const QPointer<AlertController>& alert : alerts)
                blockedAtCompletion = blockedAtCompletion || (alert && alert->isVisible());
        });
        // Checked straight after dismiss() returns and before any event runs, which is what makes
        // "at once" part of the test. The completion's own finding is read only after the pump.
        for (const QPointer<AlertController>& alert : alerts) {
            EXPECT_FALSE(alert && alert->isVisible()) << "an alert outlived its sheet";
            EXPECT_FALSE(alert && alert->presentingViewController()) << "an alert is still presented";
        }
        pump();
        EXPECT_FALSE(blockedAtCompletion) << "an alert still blocked the window when the dismissal completed";
        EXPECT_FALSE(waiting && waiting->isVisible()) << "what waited behind the alert showed over the gone sheet";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // A kept sheet belongs to the test after its dismissal. In the other rows the sheet is
        // left to the dismissal to delete.
        if (c.keptSheet) delete sheet.data();
        pump();
    }
}

TEST_F(ScreenFlow, DismissedAndPoppedScreensAreDeletedUnlessKept) {
    QPointer<RecordingController> dismissed = make(QStringLiteral("S"));
    QPointer<RecordingController> kept = make(QStringLiteral("K"));
    // Turns off the deletion that otherwise follows a dismissal or a pop; from then on the caller
    // has to delete the screen.
    kept->setDeletesOnRemoval(false);
    QPointer<RecordingController> popped = make(QStringLiteral("P"));

    root->present(dismissed);
    pump();
    root->dismiss();
    nav->pushViewController(popped);
    nav->popViewController();
    pump();
    // The guarded pointers are read only after a pump, because removal deletes a screen later, not
    // inside dismiss() or popViewController().
    EXPECT_TRUE(dismissed.isNull());
    EXPECT_TRUE(popped.isNull());

    root->present(kept);
    pump();
    root->dismiss();
    pump();
    ASSERT_FALSE(kept.isNull());
    // With no parent widget left, nothing else will delete the kept screen, and it can be put into
    // a new presentation.
    EXPECT_EQ(kept->parentWidget(), nullptr);
    // Kept screens can be shown again.
    root->present(kept);
    EXPECT_EQ(root->presentedViewController(), kept);
    root->dismiss();
    pump();
    delete kept.data();
}

TEST_F(ScreenFlow, EscapeDismissesASheetUnlessItIsModal) {
    RecordingController* sheet = make(QStringLiteral("S"));
    // With this set, Escape must leave the sheet in place. The same dialog receives the second
    // Escape below, after the flag is cleared.
    sheet->setModalInPresentation(true);
    root->present(sheet);
    pump();
    auto* dialog = qobject_cast<PresentationDialog*>(sheet->window());
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    pump();
    EXPECT_EQ(root->presentedViewController(), sheet);

    bool told = false;
    // The signal tells a dismissal by the user from one by code. The captured flag is a local,
    // which works because the sheet is dismissed before the test returns.
    QObject::connect(sheet, &ViewController::dismissedByUser, [&] { told = true; });
    sheet->setModalInPresentation(false);
    QTest::keyClick(dialog, Qt::Key_Escape);
    pump();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(told);
}

TEST_F(ScreenFlow, StackOffScreenDefersTheHooksUntilItAppears) {
    take();
    auto* a = make(QStringLiteral("X"));
    auto* b = make(QStringLiteral("Y"));
    NavigationController offscreen(a);
    offscreen.pushViewController(b);
    // Being put on a stack loads a screen even with no window around it, but no appearance hook
    // may fire while the stack itself has not appeared.
    EXPECT_EQ(take(), (QStringList{"X:didLoad", "Y:didLoad"}));
    // Plays the part of a window by hand: begin gives the "will" hook and end the "did" hook. Only
    // Y, the top screen, hears them; X beneath it stays silent.
    offscreen.beginAppearanceTransition(true, false);
    offscreen.endAppearanceTransition();
    EXPECT_EQ(take(), (QStringList{"Y:willAppear", "Y:didAppear"}));
}

TEST_F(ScreenFlow, BarsShowTheTopScreen) {
    NavigationBar* bar = nav->navigationBar();
    EXPECT_EQ(bar->titleText(), QStringLiteral("A"));
    // The root has nothing below it to go back to, so the button stays hidden until B is pushed.
    EXPECT_FALSE(bar->backButton()->isVisible());

    auto* b = make(QStringLiteral("B"));
    // The action is a child of B, so it is deleted together with B once the back button pops it.
    auto* add = new QAction(QStringLiteral("Add"), b);
    b->navigationItem()->setRightBarButtonItems({add});
    auto* status = new QAction(QStringLiteral("Status"), b);
    b->setToolbarItems({status});
    nav->pushViewController(b);
    nav->setToolbarHidden(false);
    pump();
    EXPECT_EQ(bar->titleText(), QStringLiteral("B"));
    ASSERT_TRUE(bar->backButton()->isVisible());
    // The back button carries the title of the screen it leads to, here the root's "A", and not
    // that of the screen on view.
    EXPECT_EQ(bar->backButton()->text(), QStringLiteral("A"));
    EXPECT_TRUE(bar->rightItemsBar()->actions().contains(add));
    EXPECT_TRUE(nav->toolbar()->actions().contains(status));

    b->setTitle(QStringLiteral("Renamed"));
    // Read without a pump: a new title on the top screen has to reach the bar within setTitle()
    // itself.
    EXPECT_EQ(bar->titleText(), QStringLiteral("Renamed"));

    // Clicks the real button rather than calling popViewController(), so the link from the button
    // to the stack is tested too.
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(bar->titleText(), QStringLiteral("A"));
}

TEST_F(ScreenFlow, ShowPushesInsideAStackAndPresentsOutside) {
    auto* b = make(QStringLiteral("B"));
    // Root sits in a navigation stack, so showing B turns into a push. `lone` below is the root of
    // a window without a stack, and the same call becomes a presentation.
    root->showViewController(b);
    EXPECT_EQ(nav->topViewController(), b);

    auto* lone = make(QStringLiteral("L"));
    auto* c = make(QStringLiteral("C"));
    // A second window local to this test. It is destroyed before the fixture's journal, into which
    // its screens write.
    Window other;
    other.setRootViewController(lone);
    other.show();
    lone->showViewController(c);
    EXPECT_EQ(lone->presentedViewController(), c);
    lone->dismiss(false);
    pump();
}

TEST_F(ScreenFlow, WindowStyleReachesScreensAndTheirSheets) {
    RecordingController* sheet = make(QStringLiteral("S"));
    root->present(sheet);
    pump();
    // Showing the window and the sheet may already have reported traits, so the test counts from
    // here.
    const int before = root->traitChanges;

    window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    EXPECT_EQ(root->traitCollection().userInterfaceStyle, UserInterfaceStyle::Dark);
    EXPECT_EQ(sheet->traitCollection().userInterfaceStyle, UserInterfaceStyle::Dark);
    // Exactly one more report: the change must not reach the root twice, say once through the
    // stack and once directly. It is read without a pump, so the style has to spread within the
    // setter.
    EXPECT_EQ(root->traitChanges, before + 1);
    ASSERT_TRUE(root->lastPrevious.has_value());
    // The window had no style of its own before, so the previous traits must hold the system's.
    EXPECT_EQ(root->lastPrevious->userInterfaceStyle, InterfaceStyle::systemStyle());
    EXPECT_EQ(sheet->palette().color(QPalette::Window), InterfaceStyle::darkPalette().color(QPalette::Window));

    // A screen's own style wins over its window's.
    root->setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    EXPECT_EQ(root->traitCollection().userInterfaceStyle, UserInterfaceStyle::Light);
    // An override reaches downward only. Root is now light, while the stack that contains it keeps
    // the window's dark style.
    EXPECT_EQ(nav->traitCollection().userInterfaceStyle, UserInterfaceStyle::Dark);

    // Unspecified lifts the window's override, after which the stack falls back to the system's
    // style.
    window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
    EXPECT_EQ(nav->traitCollection().userInterfaceStyle, InterfaceStyle::systemStyle());
}

TEST_F(ScreenFlow, ResizingAcrossTheCompactWidthChangesTheTraits) {
    window->resize(InterfaceStyle::compactWidthLimit + 200, 700);
    pump();
    EXPECT_EQ(root->traitCollection().horizontalSizeClass, UserInterfaceSizeClass::Regular);
    // Taken after the first resize, which may itself report a change on the way to a regular
    // width.
    const int before = root->traitChanges;
    // Both widths are derived from the limit, 200 above and 100 below it, so the test keeps
    // crossing the border if the limit is changed.
    window->resize(InterfaceStyle::compactWidthLimit - 100, 700);
    pump();
    EXPECT_EQ(root->traitCollection().horizontalSizeClass, UserInterfaceSizeClass::Compact);
    // More than one report is allowed here, since a resize can reach the screen in several steps.
    EXPECT_GT(root->traitChanges, before);
    // Only the width class was crossed, so the previous traits must carry the same style as the
    // present ones.
    EXPECT_EQ(root->lastPrevious->userInterfaceStyle, root->traitCollection().userInterfaceStyle);
}

TEST_F(ScreenFlow, KeyWindowIsTheLastOneShownOrActivated) {
    EXPECT_EQ(Window::keyWindow(), window.get());
    RecordingController* sheet = make(QStringLiteral("S"));
    root->present(sheet);
    // The sheet lives in a dialog of its own, yet the lookup must lead to the application window
    // beneath it.
    EXPECT_EQ(Window::of(sheet), window.get());
    {
        // The inner scope destroys this window at its end; the last check then expects the earlier
        // window to be the key window again.
        Window second;
        second.show();
        pump();
        EXPECT_EQ(Window::keyWindow(), &second);
    }
    EXPECT_EQ(Window::keyWindow(), window.get());
}

// A widget of the screen under a sheet that notes each of its paints.
class PaintNotingWidget : public QWidget {
public:
    PaintNotingWidget(QStringList* journal, QWidget* parent) : QWidget(parent), m_journal(journal) {}

protected:
    // Only records and draws nothing. The journal thus shows where the paint falls among the
    // hooks, and a second paint would make the expected list fail.
    void paintEvent(QPaintEvent*) override { m_journal->append(QStringLiteral("under:painted")); }

private:
    QStringList* m_journal;
};

// Closing a sheet hides it at once, runs the completion, lets the window
// paint what changed under it, and only then takes the sheet's widgets
// apart; the keyboard goes back to the window.
TEST_F(ScreenFlow, ADismissedSheetGoesAfterTheWindowPaints) {
    struct Case {
        const char* name;
        bool kept;             // the caller owns the screen
        bool presentedAgain;   // the completion shows it again at once
        bool overAnotherSheet; // dismissed with the sheet it presented
    };
    const Case cases[] = {
        {"deleted", false, false, false},
        {"kept", true, false, false},
        {"presented again by the completion", false, true, false},
        {"with a sheet over it", false, false, true},
    };
    // A child of the root screen, so it is part of what the window itself paints beneath the
    // sheet.
    auto* under = new PaintNotingWidget(&journal, root);
    under->setGeometry(0, 0, 200, 100);
    auto* rootField = new QLineEdit(root);
    // Placed below the 100 pixels that `under` covers, so the two do not overlap and a repaint of
    // the field's area does not touch `under`.
    rootField->move(0, 120);
    // Children added to a widget that is already visible stay hidden until they are shown
    // explicitly.
    under->show();
    rootField->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keyboard focus exists only in the active window, so the window is activated before the
        // field takes the focus that must be found again later.
        QApplication::setActiveWindow(window.get());
        rootField->setFocus();
        pump();
        QPointer<RecordingController> sheet = make(QStringLiteral("S"));
        sheet->setDeletesOnRemoval(!c.kept);
        auto* field = new QLineEdit(sheet);
        root->present(sheet, false);
        QPointer<RecordingController> top;
        if (c.overAnotherSheet) {
            top = make(QStringLiteral("T"));
            sheet->present(top, false);
        }
        pump();
        QPointer<QWidget> dialog = sheet->window();
        QApplication::setActiveWindow(dialog);
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        QPointer<QWidget> topDialog = top ? top->window() : nullptr;
        ASSERT_TRUE(dialog && dialog->isVisible());
        // The window is the context object, so the connection ends with it. The entry marks the
        // moment the sheet is really destroyed, which has to come after the paint.
        QObject::connect(sheet.data(), &QObject::destroyed, window.get(),
                         [this] { journal.append(QStringLiteral("S:deleted")); });
        take();

        // The close changes what the window shows: its screens hear of it
        // on the next turn of the event loop, as the completion does.
        QMetaObject::invokeMethod(under, [under] { under->update(); }, Qt::QueuedConnection);
        // One row presents the same sheet again from within the completion, before its old dialog
        // is taken apart. The pending clean-up must then spare the screen and still remove that
        // dialog.
        root->dismiss(false, [&] {
            journal.append(QStringLiteral("completion"));
            if (c.presentedAgain) root->present(sheet, false);
        });
        // Gone from the screen and from the presentation at once.
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(field->isVisible());
        if (topDialog) { EXPECT_FALSE(topDialog->isVisible()); }
        EXPECT_EQ(root->presentedViewController(), nullptr);
        if (c.kept) { EXPECT_EQ(sheet->parentWidget(), nullptr); }
        // As the event loop runs (the pump helper delivers deletions in a pass of
        // their own, ahead of everything else).
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        // Built in the order in which things must happen. For the "deleted" row it reads
        // S:willDisappear, S:didDisappear, completion, under:painted, S:deleted; with a sheet over
        // it, T's hook precedes S's in each pair.
        QStringList expected;
        if (c.overAnotherSheet) expected << QStringLiteral("T:willDisappear");
        expected << QStringLiteral("S:willDisappear");
        if (c.overAnotherSheet) expected << QStringLiteral("T:didDisappear");
        expected << QStringLiteral("S:didDisappear") << QStringLiteral("completion");
        if (c.presentedAgain) expected << QStringLiteral("S:willAppear") << QStringLiteral("S:didAppear");
        expected << QStringLiteral("under:painted");
        // The sheet goes only if nobody keeps it and the completion did not present it again; the
        // other two possibilities leave it alive.
        const bool deleted = !c.kept && !c.presentedAgain;
        if (deleted) expected << QStringLiteral("S:deleted");
        EXPECT_EQ(take(), expected);
        EXPECT_EQ(sheet.isNull(), deleted);
        // The dialog goes in every row, even when the screen survives: a kept or newly presented
        // screen does not stay in its old dialog.
        EXPECT_TRUE(dialog.isNull());
        if (c.overAnotherSheet) {
            EXPECT_TRUE(top.isNull());
            EXPECT_TRUE(topDialog.isNull());
        }
        if (c.presentedAgain) {
            ASSERT_FALSE(sheet.isNull());
            EXPECT_EQ(root->presentedViewController(), sheet.data());
            EXPECT_TRUE(sheet->isVisible());
            // This time nothing presents the sheet again, so the ordinary deletion applies. That
            // shows the earlier rescue did not turn it into a kept screen.
            root->dismiss(false);
            pump();
            EXPECT_TRUE(sheet.isNull());
        } else {
            // The window's keyboard focus is where it was, for when it is active again.
            EXPECT_EQ(window->focusWidget(), rootField);
        }
        if (c.kept) {
            // Its caller may show it again at once.
            root->present(sheet, false);
            EXPECT_EQ(root->presentedViewController(), sheet.data());
            root->dismiss(false);
            pump();
            delete sheet.data();
        }
        // Drops the hooks of this row's clean-up before the next row starts.
        take();
    }
}

TEST_F(ScreenFlow, DeletingAPresentedScreenClosesItsSheet) {
    RecordingController* sheet = make(QStringLiteral("S"));
    root->present(sheet);
    pump();
    QPointer<QWidget> dialog = sheet->window();
    // Deletes the screen directly, without dismiss(). The presenter has to clear its link and the
    // dialog has to go, since an empty modal dialog would go on blocking the window.
    delete sheet;
    pump();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(dialog.isNull());
    // And the presenter can present again.
    RecordingController* next = make(QStringLiteral("N"));
    root->present(next);
    EXPECT_EQ(root->presentedViewController(), next);
}

}  // namespace
