// While a sheet or an alert blocks the window ("Keyring Unavailable" over
// the passcode screen in a session without any keyring, or the settings), a
// person with a mouse still leaves: File > Quit on the window's menu bar and
// the window manager's close (WM_DELETE_WINDOW) of either window end the
// program. A person at the keyboard leaves by Alt+F and the File menu's Quit,
// whether the keyboard is with the sheet or with the window behind it. On a
// real X display (a private Xvfb, Qt's xcb platform), with keys and clicks
// from the X server and the close message a window manager sends.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "settings/ui/SettingsTableViewControllerV3.h"

#include <QMenuBar>

#include <atomic>
#include <thread>

namespace {
namespace blockedquit {

using namespace appflow;
using Step = XTestKeyboard::Step;

enum class Blocker { keyringUnavailable, settings };
enum class Road { fileMenu, closeTheWindow, closeTheSheet, altFInTheSheet, altFOnTheWindow };

struct BlockedQuit {
    const char* name;
    Blocker blocker;
    Road road;
};

const BlockedQuit kBlockedQuits[] = {
    {"KeyringUnavailableFileMenu", Blocker::keyringUnavailable, Road::fileMenu},
    {"KeyringUnavailableCloseTheWindow", Blocker::keyringUnavailable, Road::closeTheWindow},
    {"KeyringUnavailableCloseTheAlert", Blocker::keyringUnavailable, Road::closeTheSheet},
    {"KeyringUnavailableAltFInTheAlert", Blocker::keyringUnavailable, Road::altFInTheSheet},
    {"KeyringUnavailableAltFOnTheWindow", Blocker::keyringUnavailable, Road::altFOnTheWindow},
    {"SettingsFileMenu", Blocker::settings, Road::fileMenu},
    {"SettingsCloseTheWindow", Blocker::settings, Road::closeTheWindow},
    {"SettingsAltFInTheSheet", Blocker::settings, Road::altFInTheSheet},
    {"SettingsAltFOnTheWindow", Blocker::settings, Road::altFOnTheWindow},
};

void PrintTo(const BlockedQuit& c, std::ostream* os) { *os << c.name; }

const BlockedQuit* quitNamed(const QString& name) {
    for (const BlockedQuit& c : kBlockedQuits)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

class BlockedQuitChildPhase : public XChildPhase {
protected:
    // A click at the middle of a rectangle of the widget, as the X server gives it.
    void clickAt(QWidget* widget, const QRect& rect) {
        const QPoint centre = widget->mapToGlobal(rect.center());
        play({Step{Step::Kind::click, 0, centre.x(), centre.y(), 0}});
    }
};

TEST_F(BlockedQuitChildPhase, Quit) {
    const BlockedQuit* c = quitNamed(qEnvironmentVariable("PENMOOR_BLOCKED_QUIT"));
    ASSERT_NE(c, nullptr);
    start();
    activateFront();
    if (c->blocker == Blocker::keyringUnavailable) {
        ASSERT_TRUE(waitUntil(
            [] {
                for (AlertController* alert : visibleWidgets<AlertController>())
                    if (alert->title() == QStringLiteral("Keyring Unavailable")) return true;
                return false;
            },
            30000))
            << "no \"Keyring Unavailable\": " << visibleTexts().join(QLatin1Char('|')).toStdString();
    } else {
        ASSERT_NE(waitForTimeline(), nullptr);
        press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        ASSERT_TRUE(waitUntil([] { return !visibleWidgets<SettingsTableViewControllerV3>().isEmpty(); }));
    }
    QWidget* sheet = QApplication::activeModalWidget();
    ASSERT_NE(sheet, nullptr) << "nothing blocks the window";
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible() && window->isVisible(); }));
    pumpEvents(6);

    std::thread sender;
    switch (c->road) {
    case Road::fileMenu: {
        MainMenuBar* bar = MainMenuBar::of(window);
        ASSERT_NE(bar, nullptr);
        QMenu* file = bar->menu(QStringLiteral("fileMenu"));
        QMenuBar* menuBar = window->menuBar();
        clickAt(menuBar, menuBar->actionGeometry(file->menuAction()));
        ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }, 10000)) << "File opened no menu";
        QAction* quit = bar->action(QStringLiteral("quitAction"));
        ASSERT_TRUE(quit->isEnabled());
        EXPECT_FALSE(bar->action(QStringLiteral("newEntryAction"))->isEnabled())
            << "a command that acts behind the sheet is offered";
        pumpEvents(6);
        // Clicked while the program's own event loop runs, as for a person.
        const QPoint centre = file->mapToGlobal(file->actionGeometry(quit).center());
        sender = std::thread([this, centre] { keyboard->play({Step{Step::Kind::click, 0, centre.x(), centre.y(), 100}}); });
        break;
    }
    case Road::altFInTheSheet:
    case Road::altFOnTheWindow: {
        QMenu* file = MainMenuBar::of(window)->menu(QStringLiteral("fileMenu"));
        // The keyboard where a window manager puts it on a click.
        QWidget* keys = c->road == Road::altFInTheSheet ? sheet : window;
        keyboard->focus(keys->winId());
        if (keys == sheet) {
            ASSERT_TRUE(waitUntil([&] { return sheet->isActiveWindow(); })) << "the sheet never took the keyboard";
        }
        play({Step{Step::Kind::altChord, 'f', 0, 0, 0}});
        ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }, 10000)) << "Alt+F opened no menu";
        pumpEvents(6);
        // Quit is the menu's last item: Up reaches it from anywhere.
        sender = std::thread([this] {
            keyboard->play({Step{Step::Kind::key, XTestKeyboard::kUp, 0, 0, 100},
                            Step{Step::Kind::key, XTestKeyboard::kReturn, 0, 0, 200}});
        });
        break;
    }
    case Road::closeTheWindow: keyboard->askToClose(window->winId()); break;
    case Road::closeTheSheet: keyboard->askToClose(sheet->winId()); break;
    }
    const int code = runUntilTheProgramEnds(20000);
    if (sender.joinable()) sender.join();
    EXPECT_EQ(code, 0) << c->name << ": the program did not end";
    program.reset();
    window = nullptr;
}

class BlockedQuitFlowTest : public ::testing::TestWithParam<BlockedQuit> {};

TEST_P(BlockedQuitFlowTest, EndsTheProgram) {
    const BlockedQuit& c = GetParam();
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("blocked quit"), display.name());
    environment.insert(QStringLiteral("PENMOOR_BLOCKED_QUIT"), QString::fromLatin1(c.name));
    if (c.blocker == Blocker::keyringUnavailable)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=%1/no-such-socket")
                               .arg(testsupport::makeTempDir(QStringLiteral("nobus"))));
    runChildTest(environment, QStringLiteral("BlockedQuitChildPhase.Quit"), 180000);
}

INSTANTIATE_TEST_SUITE_P(Blockers, BlockedQuitFlowTest, ::testing::ValuesIn(kBlockedQuits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace blockedquit
}  // namespace
