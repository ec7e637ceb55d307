// Help > About Penmoor: the version and build, the acknowledgements that
// open at the top every time, Escape, the keyboard's order, the box while
// the diary is locked, its links in either scheme and its size as the window
// changes.

#include "AppFlowSupport.h"
#include "core/Functions.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ColorContrast.h"
#include "platform/UserDefaults.h"
#include "platform/ui/InterfaceStyle.h"
#include "shell/LaunchChecks.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/MainMenuBar.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

using namespace appflow;

// Drives the About box through the real menu and keys rather than by calling it. The helpers open
// and close it, read its link colours and switch the scheme; each test names the application first
// and then starts the app itself, so that settings can be made before the window exists.
class AboutFlowTest : public AppFlow {
protected:
    // Null while no About box is visible, which lets the opening helper poll it until one appears.
    static AboutDialog* shownAbout() {
        const auto shown = visibleWidgets<AboutDialog>();
        return shown.isEmpty() ? nullptr : shown.first();
    }
    // Help > About Penmoor with the mouse, as a person opens it.
    AboutDialog* openAboutFromHelpMenu() {
        // The checks here are EXPECT followed by a return of null, since ASSERT cannot be used in
        // a function that returns a value. Callers must therefore assert the result before using
        // it.
        QMenuBar* bar = window->findChild<QMenuBar*>();
        EXPECT_NE(bar, nullptr);
        if (!bar) return nullptr;
        QMenu* help = nullptr;
        // The text of a menu entry may carry a mnemonic mark, so "&Help" has to match "Help". The
        // mark is removed from a copy; the action keeps its own.
        for (QAction* entry : bar->actions())
            if (entry->menu() && entry->text().remove(QLatin1Char('&')) == QLatin1String("Help")) help = entry->menu();
        EXPECT_NE(help, nullptr) << "no Help menu";
        if (!help) return nullptr;
        // Opens the menu from its bar. The click below aims at the entry's rectangle inside the
        // menu, so the menu has to be visible first.
        bar->setActiveAction(help->menuAction());
        EXPECT_TRUE(waitUntil([&] { return help->isVisible(); }, 5000)) << "the Help menu did not open";
        QAction* about = nullptr;
        for (QAction* entry : help->actions())
            if (entry->text() == QLatin1String("About Penmoor")) about = entry;
        EXPECT_NE(about, nullptr) << "no About Penmoor in the Help menu";
        if (!about) return nullptr;
        QTest::mouseClick(help, Qt::LeftButton, Qt::NoModifier, help->actionGeometry(about).center());
        AboutDialog* shown = nullptr;
        // The condition also stores the box it finds, so shown is set as soon as the wait
        // succeeds.
        EXPECT_TRUE(waitUntil([&] { return (shown = shownAbout()) != nullptr; }, 5000)) << "no About box";
        if (!shown) return nullptr;
        // A window manager activates the box as it opens; offscreen, nothing does.
        shown->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
        pumpEvents(4);
        return shown;
    }
    // Hands activation back to the main window after the box is gone, because offscreen no window
    // manager does so and the next shortcut needs an active window. A failed ASSERT leaves this
    // helper only, not the test that called it.
    void closeWithEscape(AboutDialog* about) {
        press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(waitUntil([&] { return !about->isVisible(); }, 5000)) << "Escape left the About box open";
        window->activateWindow();
        QApplication::setActiveWindow(window);
        pumpEvents(4);
    }
    // The colour each link of the acknowledgements is drawn in.
    static QList<QColor> linkColours(AboutDialog* about) {
        QList<QColor> colours;
        const QTextDocument* document = about->acknowledgements()->document();
        // Colours belong to fragments, the runs of equal format within a block. A link with mixed
        // formatting counts once for each run, so the list can be longer than the number of links.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    colours.append(it.fragment().charFormat().foreground().color());
        return colours;
    }
    // Stores the setting before applying it. It stays in the standard defaults afterwards, so a
    // test that calls this has to remove it again.
    static void useDarkScheme(bool dark) {
        UserDefaults::standard().set(QStringLiteral("darkMode"), dark);
        VCManager::applyAppearanceToNavigationControllers(false);
    }
    // Turns the Markdown source into plain text the way a QTextDocument does, so the comparison
    // with the box is about the words and not the markup.
    static QString acknowledgementsAsShown() {
        QFile source(QStringLiteral(PENMOOR_ACKNOWLEDGEMENTS_FILE));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QTextDocument document;
        document.setMarkdown(QString::fromUtf8(source.readAll()));
        return document.toPlainText();
    }
};

TEST_F(AboutFlowTest, HelpAboutShowsVersionAndAcknowledgements) {
    // As main() names the program before starting it.
    PenmoorProgram::describeApplication();
    start();
    ASSERT_NE(waitForTimeline(), nullptr);

    AboutDialog* about = openAboutFromHelpMenu();
    ASSERT_NE(about, nullptr);
    QString version = QStringLiteral("Version " PENMOOR_PROJECT_VERSION " (build %1)").arg(applicationBuildNumber());
    // The expected text above is built from applicationBuildNumber() itself, so the number is
    // checked here against the project's own; otherwise a wrong one would match itself.
    EXPECT_EQ(applicationBuildNumber(), QStringLiteral(PENMOOR_PROJECT_BUILD));
    // The suffix comes after the bracket: build 12 would end in "(build 12) beta".
    if (Functions::isDevelopmentOrBetaBuild()) version += QStringLiteral(" beta");
    EXPECT_EQ(about->versionLabel()->text(), version);
    EXPECT_EQ(accessibleName(about->versionLabel()), version);
    const QString shownText = about->acknowledgements()->toPlainText();
    EXPECT_FALSE(shownText.isEmpty());
    EXPECT_EQ(shownText, acknowledgementsAsShown());
    EXPECT_TRUE(about->acknowledgements()->isReadOnly());
    EXPECT_EQ(accessibleName(about->acknowledgements()), QStringLiteral("Acknowledgements"));
    EXPECT_EQ(accessibleName(about->closeButton()), QStringLiteral("Close"));
    screenshots(QStringLiteral("about"));

    // The keyboard starts on Close; Tab goes on to the text.
    EXPECT_TRUE(about->closeButton()->hasFocus());
    EXPECT_TRUE(about->closeButton()->isDefault());
    press(QKeySequence(Qt::Key_Tab));
    EXPECT_TRUE(waitUntil([&] { return about->acknowledgements()->hasFocus(); }, 2000))
        << "Tab did not reach the acknowledgements";

    // Read to the end, leave, come back: the text starts at the top again.
    QScrollBar* scroll = about->acknowledgements()->verticalScrollBar();
    // With a maximum of 0 the text could never leave the top, and the check after reopening would
    // pass without proving anything.
    ASSERT_GT(scroll->maximum(), 0) << "the acknowledgements fit without scrolling";
    // Dragged to the end, as with the mouse.
    scroll->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(waitUntil([&] { return scroll->value() == scroll->maximum(); }, 2000))
        << "the acknowledgements did not scroll to their end";
    closeWithEscape(about);
    AboutDialog* again = openAboutFromHelpMenu();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->acknowledgements()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(again->closeButton()->hasFocus());
    // Return presses the default button.
    press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([&] { return !again->isVisible(); }, 5000)) << "Return did not close the About box";
    window->activateWindow();
    QApplication::setActiveWindow(window);
    pumpEvents(4);

    // Locked, the box still opens: it shows nothing of the diary.
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));
    // The passcode was saved straight to the keychain, so the menu is told to rebuild; the wait
    // below then sees Lock App become enabled before its shortcut is pressed.
    AppDelegate::shared()->setNeedsMenuRebuild();
    QAction* lockApp = MainMenuBar::of(window)->action(QStringLiteral("lockAppAction"));
    ASSERT_TRUE(waitUntil([&] { return lockApp->isEnabled(); })) << "Lock App stayed off with a passcode set";
    press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }))
        << "no passcode screen";
    AboutDialog* locked = openAboutFromHelpMenu();
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->versionLabel()->text(), version);
    closeWithEscape(locked);
}

// The links read in both schemes, also when the scheme changes while the box
// is open, and the box keeps within a window made smaller or larger under it.
TEST_F(AboutFlowTest, LinksFollowTheSchemeAndTheBoxFollowsTheWindow) {
    PenmoorProgram::describeApplication();
    // Set before the start so that the app comes up light. With dark first in the list below, both
    // rounds then change the scheme under the open box: light to dark, then dark to light.
    useDarkScheme(false);
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    AboutDialog* about = openAboutFromHelpMenu();
    ASSERT_NE(about, nullptr);
    ASSERT_FALSE(linkColours(about).isEmpty()) << "the acknowledgements hold no link";

    const struct {
        const char* scheme;
        bool dark;
        QPalette palette;
    } schemes[] = {
        {"dark", true, InterfaceStyle::darkPalette()},
        {"light", false, InterfaceStyle::lightPalette()},
    };
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.scheme);
        useDarkScheme(scheme.dark);
        const QColor link = scheme.palette.color(QPalette::Link);
        // Every link has to have the new colour, not just one. On an empty list this would hold as
        // 0 == 0, which is why the test first asserts that there are links.
        EXPECT_TRUE(waitUntil([&] { return linkColours(about).count(link) == linkColours(about).size(); }, 5000))
            << "a link is drawn in " << linkColours(about).first().name().toStdString() << ", not "
            << link.name().toStdString();
        const QColor background = about->acknowledgements()->palette().color(QPalette::Base);
        EXPECT_EQ(background, scheme.palette.color(QPalette::Base));
        EXPECT_GE(contrast(link, background), 3.0) << link.name().toStdString() << " on "
                                                    << background.name().toStdString();
    }

    // The size the box has when the window leaves it room. It is compared again after the window
    // has shrunk and grown, to show that the box returns to it.
    const QRect largest(QPoint(), QSize(480, 560));
    EXPECT_EQ(about->size(), largest.size());
    window->resize(kSmallestWindow);
    EXPECT_TRUE(waitUntil([&] { return window->frameGeometry().contains(about->frameGeometry()); }, 5000))
        << "the box (" << about->width() << "x" << about->height() << ") does not fit the window ("
        << window->width() << "x" << window->height() << ")";
    // Fitting the small window must not squeeze the box below its own minimum width.
    EXPECT_GE(about->width(), about->minimumWidth());
    window->resize(kLargeWindow);
    EXPECT_TRUE(waitUntil([&] { return about->size() == largest.size(); }, 5000))
        << "the box stayed " << about->width() << "x" << about->height() << " in a large window";
    // The horizontal and vertical offsets are added, so one pixel off in each direction, as
    // halving odd sizes can give, makes 2 and still passes.
    EXPECT_LE((about->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 2);
    closeWithEscape(about);
    // Takes back what useDarkScheme stored, so the scheme chosen here does not stay in the
    // defaults.
    UserDefaults::standard().remove(QStringLiteral("darkMode"));
}

}  // namespace
