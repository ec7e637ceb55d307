// Quitting always works: Ctrl+Q and File > Quit end the program from the
// passcode screen, from "Keyring Unavailable" when there is no keyring at
// all, and from every sheet, and nothing is unlocked on the way out.

#include "AppFlowSupport.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "shell/PasscodeHash.h"

#include <QMenuBar>

namespace {

using namespace appflow;

const QString kQuitCode = QStringLiteral("2468");
// The timeline row to open is found by this text, so it has to match what
// FirstDayChildPhase.WriteAnEntry leaves behind.
const QString kQuitDinner = QStringLiteral("Dinner with Sam");

// alertsQuit is reached only through PENMOOR_QUIT_ROAD in the child phase; the parameterized
// suites below run ctrlQ and fileMenu.
enum class Road { ctrlQ, fileMenu, alertsQuit };

const char* roadName(Road road) {
    switch (road) {
    case Road::ctrlQ: return "Ctrl+Q";
    case Road::fileMenu: return "File > Quit";
    case Road::alertsQuit: return "the alert's Quit";
    }
    return "";
}

class QuitFlow : public AppFlow {
protected:
    // Static and without arguments, so it can be handed to waitUntil as it stands.
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }

    // Quits by the road as a person takes it, from the window in front, and
    // runs the program until it ends; true when it ended on its own with 0.
    bool quitBy(Road road) {
        // The front window is read after activation, because the keys and the posted step below
        // are aimed at it.
        activateFront();
        QWidget* front = frontWindow();
        // The state before the quit is the baseline: if the diary is already unlocked here, the
        // watch below cannot trip.
        bool locked = VCManager::appLocked();
        bool unlockedOnTheWay = false;
        QObject watch;
        QTimer lockWatch;
        // Looks every millisecond while events run, so an unlock is remembered even if the lock
        // state changes again before the program ends. A single look afterwards could miss it.
        QObject::connect(&lockWatch, &QTimer::timeout, &watch, [&] {
            if (locked && !VCManager::appLocked()) unlockedOnTheWay = true;
        });
        lockWatch.start(1);
        // Posted rather than called, so the key or click arrives inside the event loop that
        // runUntilTheProgramEnds runs. With front as context, the step is dropped if that window
        // is destroyed first.
        QTimer::singleShot(0, front, [this, road, front] {
            if (road == Road::ctrlQ) {
                // Keys go to the widget that has the focus, as real typing would; the front window
                // takes them when nothing has it.
                QWidget* focus = QApplication::focusWidget();
                QTest::keySequence(focus ? focus : front, QKeySequence(Qt::CTRL | Qt::Key_Q));
                return;
            }
            // Without a visible alert holding a button named Quit, nothing is clicked and no quit
            // is asked for.
            if (road == Road::alertsQuit) {
                for (AlertController* alert : visibleWidgets<AlertController>())
                    for (QPushButton* button : alert->buttons())
                        if (button->accessibleName() == QStringLiteral("Quit")) QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
            // The menu bar's File title clicked, then Quit in the menu that opens.
            MainMenuBar* bar = MainMenuBar::of(window);
            QMenu* file = bar ? bar->menu(QStringLiteral("fileMenu")) : nullptr;
            QAction* quit = bar ? bar->action(QStringLiteral("quitAction")) : nullptr;
            QMenuBar* menuBar = window->menuBar();
            if (!file || !quit || !menuBar) return;
            // actionGeometry is in the menu bar's own coordinates, the ones mouseClick expects, so
            // the centre of File's rectangle hits its title.
            QTest::mouseClick(menuBar, Qt::LeftButton, Qt::NoModifier,
                              menuBar->actionGeometry(file->menuAction()).center());
            // Gives the menu 200 ms to open before Quit is clicked. file and quit are captured by
            // value because the enclosing lambda has returned by then, and the click is left out
            // if the menu did not open.
            QTimer::singleShot(200, file, [file, quit] {
                if (file->isVisible())
                    QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier, file->actionGeometry(quit).center());
            });
        });
        const int code = runUntilTheProgramEnds(15000);
        lockWatch.stop();
        const bool ended = code == 0;
        // Only an exit code of 0 lets go of the program here. window is cleared along with it so
        // that nothing afterwards reaches for it, and the pumped events let pending work finish.
        if (ended) {
            program.reset();
            window = nullptr;
            pumpEvents();
        }
        // An unlock fails the test by itself but leaves the result alone, so a program that ended
        // cleanly still returns true.
        EXPECT_FALSE(unlockedOnTheWay) << "quitting by " << roadName(road) << " unlocked the diary";
        return ended;
    }
};

// Takes its parameter through WithParamInterface because QuitFlow already brings the test fixture
// base.
class QuitFlowTest : public QuitFlow, public ::testing::WithParamInterface<Road> {};

TEST_P(QuitFlowTest, FromThePasscodeScreen) {
    // Stored before start(), so that the program finds a passcode and comes up locked.
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kQuitCode)));
    start();
    ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen";
    EXPECT_TRUE(quitBy(GetParam())) << roadName(GetParam()) << " did not end the program from the passcode screen";
}

// Each sheet a person can open over an open entry.
const char* const kSheets[] = {"Settings", "About", "DeleteEntry", "ExportEntry", "Metadata", "AddAttachment"};

// The parameter is an index into kSheets and a road: (2, Road::fileMenu) is DeleteEntry left by
// File > Quit.
class QuitFromSheetFlowTest : public QuitFlow, public ::testing::WithParamInterface<std::tuple<int, Road>> {
protected:
    // Opens the sheet as a person does.
    void openSheet(const QString& name) {
        // A name that matches no line opens nothing, and FromASheet then fails at its wait for a
        // new front window. A sheet added to kSheets needs its line here.
        activateFront();
        if (name == QStringLiteral("Settings")) press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        if (name == QStringLiteral("About")) chooseMenuItem(QStringLiteral("helpMenu"), QStringLiteral("aboutAction"));
        if (name == QStringLiteral("DeleteEntry")) press(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
        if (name == QStringLiteral("ExportEntry")) press(QKeySequence(Qt::CTRL | Qt::Key_E));
        if (name == QStringLiteral("Metadata")) press(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return));
        if (name == QStringLiteral("AddAttachment")) click(QStringLiteral("Add Attachment"));
    }
};

TEST_P(QuitFromSheetFlowTest, FromASheet) {
    const QString sheet = QString::fromLatin1(kSheets[std::get<0>(GetParam())]);
    const Road road = std::get<1>(GetParam());
    // The entry is written by a separate process, so start() below meets it as something already
    // stored.
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(clickRowShowing(kQuitDinner));
    ASSERT_TRUE(waitUntil([this] { return entryText() != nullptr; })) << "the entry did not open";
    openSheet(sheet);
    // Any front window other than the main one counts as the sheet; its kind is not checked.
    ASSERT_TRUE(waitUntil([this] { return frontWindow() != window; })) << "no sheet opened: " << sheet.toStdString();
    EXPECT_TRUE(quitBy(road)) << roadName(road) << " did not end the program from the sheet " << sheet.toStdString();
}

// Test names may hold only letters, digits and underscores, hence "CtrlQ" here and not roadName's
// "Ctrl+Q".
INSTANTIATE_TEST_SUITE_P(Roads, QuitFlowTest, ::testing::Values(Road::ctrlQ, Road::fileMenu),
                         [](const auto& info) { return std::string(info.param == Road::ctrlQ ? "CtrlQ" : "FileMenu"); });

// Six sheets by two roads make twelve tests, with names such as SettingsCtrlQ.
INSTANTIATE_TEST_SUITE_P(
    Sheets, QuitFromSheetFlowTest,
    ::testing::Combine(::testing::Range(0, int(std::size(kSheets))), ::testing::Values(Road::ctrlQ, Road::fileMenu)),
    [](const auto& info) {
        return std::string(kSheets[std::get<0>(info.param)]) +
               (std::get<1>(info.param) == Road::ctrlQ ? "CtrlQ" : "FileMenu");
    });

// Without any keyring service: the passcode screen with "Keyring Unavailable"
// over it, run as a child process whose session bus leads nowhere.
class QuitChildPhase : public QuitFlow {
protected:
    // The skip comes before QuitFlow::SetUp, so an ordinary run of the whole suite prepares
    // nothing for this test.
    void SetUp() override {
        if (!inChildPhase()) GTEST_SKIP() << "runs only as a phase of its flow";
        QuitFlow::SetUp();
    }
};

TEST_F(QuitChildPhase, FromKeyringUnavailable) {
    // "file" and "button" pick their roads; anything else, "keys" or an unset variable included,
    // means Ctrl+Q.
    const QString named = qEnvironmentVariable("PENMOOR_QUIT_ROAD");
    const Road road = named == QStringLiteral("file")     ? Road::fileMenu
                      : named == QStringLiteral("button") ? Road::alertsQuit
                                                          : Road::ctrlQ;
    start();
    ASSERT_TRUE(waitUntil(
        [] {
            for (AlertController* alert : visibleWidgets<AlertController>())
                if (alert->title() == QStringLiteral("Keyring Unavailable")) return true;
            return false;
        },
        30000))
        << "no \"Keyring Unavailable\": " << visibleTexts().join(QLatin1Char('|')).toStdString();
    // Makes quitBy's lock watch count: it can report an unlock only if the diary was locked at the
    // start.
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_TRUE(quitBy(road)) << roadName(road) << " did not end the program from \"Keyring Unavailable\"";
}

// Runs the child phase above, quitting by the road named.
void quitFromKeyringUnavailable(const QString& road) {
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("no keyring"));
    environment.insert(QStringLiteral("PENMOOR_QUIT_ROAD"), road);
    // The socket is named inside a newly made folder where nothing creates it, so connecting to
    // the session bus fails. It is set in the child's environment only, and this process keeps its
    // own bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/no-such-socket").arg(testsupport::makeTempDir(QStringLiteral("nobus"))));
    runChildTest(environment, QStringLiteral("QuitChildPhase.FromKeyringUnavailable"), 120000);
}

TEST_P(QuitFlowTest, FromKeyringUnavailableWithoutAnyKeyring) {
    quitFromKeyringUnavailable(GetParam() == Road::fileMenu ? QStringLiteral("file") : QStringLiteral("keys"));
}

// A person with only a mouse leaves by the alert's own Quit.
TEST(QuitFromKeyringUnavailable, ByTheAlertsQuitButton) { quitFromKeyringUnavailable(QStringLiteral("button")); }

}  // namespace
