// While locked behind the passcode screen, the screens it covers are out of
// every reach: disabled, and empty to assistive technology, also through
// interfaces a client took before the lock. What the passcode screen shows
// above itself stays reachable, and the unlock gives everything back.

#include "LockServiceTestSupport.h"
#include "platform/ui/NavigationController.h"

#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace {

const QString kSecret = QStringLiteral("Dinner with Sam");

// Every text of the accessibility tree under a window, and the nodes that offer actions.
struct Walk {
    explicit Walk(QWidget* top) { visit(QAccessible::queryAccessibleInterface(top)); }
    void visit(QAccessibleInterface* iface) {
        if (!iface || !iface->isValid()) return;
        texts << iface->text(QAccessible::Name) << iface->text(QAccessible::Value);
        if (QAccessibleTextInterface* text = iface->textInterface()) texts << text->text(0, text->characterCount());
        if (QAccessibleActionInterface* actions = iface->actionInterface(); actions && !actions->actionNames().isEmpty())
            actionable << iface->object();
        for (int i = 0; i < iface->childCount(); ++i) visit(iface->child(i));
    }
    bool reads(const QString& words) const {
        for (const QString& text : texts)
            if (text.contains(words)) return true;
        return false;
    }
    QStringList texts;
    QList<QObject*> actionable;
};

// A full-screen screen with an entry's text and a button, as the journal's screens are.
struct JournalScreen : ViewController {
    JournalScreen() {
        editor = new QTextEdit(this);
        editor->setPlainText(kSecret);
        button = new QPushButton(QStringLiteral("Add New Entry"), this);
        QObject::connect(button, &QPushButton::clicked, [this] { ++presses; });
        setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    }
    QTextEdit* editor;
    QPushButton* button;
    int presses = 0;
};

class LockSealTest : public LockServiceTest {
protected:
    void SetUp() override {
        LockServiceTest::SetUp();
        VCManager::setAppLocked(false);
        PasscodeScreen::install({
            [](ViewController*, PasscodeScreen::Mode, bool, bool, PasscodeScreen::Completion) {},
            [this]() -> ViewController* { return shown; },
            [](ViewController*) { return PasscodeScreen::Mode::authentication; },
            [](ViewController*) { return PasscodeScreen::Completion(); },
            [](ViewController*) {},
        });
        journal = new JournalScreen;
        launch->present(journal, false);
        pumpEvents();
    }
    // Locks as the lock commands do, with a passcode screen coming over the journal.
    void lock() {
        VCManager::setAppLocked(true);
        auto* screen = new ViewController;
        auto* navigation = new NavigationController(screen);
        navigation->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        shown = screen;
        journal->present(navigation, false);
        pumpEvents(4);
    }
    void unlock() {
        VCManager::setAppLocked(false);
        journal->dismiss(false);
        pumpEvents(4);
        shown = nullptr;
    }

    QPointer<ViewController> shown;
    JournalScreen* journal = nullptr;
};

TEST_F(LockSealTest, TheCoveredJournalIsOutOfReachUntilTheUnlock) {
    ASSERT_TRUE(Walk(window.get()).reads(kSecret)) << "unlocked, the walk reads the journal";
    QAccessibleInterface* keptEditor = QAccessible::queryAccessibleInterface(journal->editor);
    const QAccessible::Id keptEditorId = QAccessible::uniqueId(keptEditor);
    const QAccessible::Id keptButtonId = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(journal->button));

    lock();
    const Walk locked(window.get());
    EXPECT_FALSE(locked.reads(kSecret)) << locked.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(locked.actionable.contains(journal->button));
    EXPECT_FALSE(journal->isEnabled());
    EXPECT_FALSE(journal->button->isEnabled());
    EXPECT_FALSE(launch->isEnabled()) << "the launch screen under it is covered too";
    // Interfaces a client kept from before the lock answer nothing any more.
    EXPECT_EQ(QAccessible::accessibleInterface(keptEditorId), nullptr);
    EXPECT_EQ(QAccessible::accessibleInterface(keptButtonId), nullptr);
    // Asked anew: hidden, disabled, empty, without actions.
    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(journal->editor);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->state().invisible);
    EXPECT_TRUE(editor->state().disabled);
    EXPECT_EQ(editor->text(QAccessible::Value), QString());
    EXPECT_EQ(editor->textInterface(), nullptr);
    EXPECT_EQ(editor->editableTextInterface(), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(journal->button)->actionInterface(), nullptr);
    journal->button->click();
    EXPECT_EQ(journal->presses, 0);
    // The passcode screen itself, and what it shows above itself, stay reachable.
    EXPECT_TRUE(shown->isEnabled());
    auto* alert = new AlertController(QStringLiteral("Keyring Unavailable"), QStringLiteral("Try again later."));
    alert->addAction(AlertAction(QStringLiteral("Try Again"), AlertAction::Style::Default));
    shown->navigationController()->present(alert, false);
    pumpEvents(4);
    EXPECT_TRUE(alert->isEnabled());
    EXPECT_TRUE(Walk(alert->window()).reads(QStringLiteral("Try again later.")));
    alert->dismiss(false);
    pumpEvents(4);

    unlock();
    EXPECT_TRUE(journal->isEnabled());
    EXPECT_TRUE(Walk(window.get()).reads(kSecret)) << "the unlock gives the journal back";
    journal->button->click();
    EXPECT_EQ(journal->presses, 1);
}

TEST_F(LockSealTest, AScreenDisabledByItsOwnCodeStaysDisabledAfterTheUnlock) {
    journal->setEnabled(false);
    lock();
    unlock();
    EXPECT_FALSE(journal->isEnabled());
    EXPECT_TRUE(launch->isEnabled());
}

TEST_F(LockSealTest, LockedWithoutAPasscodeScreenSealsNothing) {
    // The start, before the keyring said whether a passcode is set: nothing of
    // the journal is open, and the launch screen shows what it waits for.
    VCManager::setAppLocked(true);
    pumpEvents(4);
    EXPECT_TRUE(journal->isEnabled());
    EXPECT_TRUE(launch->isEnabled());
}

}  // namespace
