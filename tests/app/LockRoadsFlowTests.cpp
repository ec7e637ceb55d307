// The lock holds on every road in: while the passcode screen is up, another
// program of the desktop reading the accessibility tree (the tree AT-SPI
// exports) finds no entry text, and inserting text or running every action
// it offers changes, creates and exports nothing.

#include "AppFlowSupport.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/NavigationController.h"
#include "shell/PasscodeHash.h"

#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QCryptographicHash>
#include <QMap>

namespace {

using namespace appflow;

const QString kRoadsCode = QStringLiteral("2468");
const QString kRoadsDinner = QStringLiteral("Dinner with Sam");
const QString kRoadsIntruder = QStringLiteral("Written by an intruder. ");

// Every file under a folder with a digest of its bytes: what a change, a new
// folder or a written export shows as.
QMap<QString, QByteArray> filesUnder(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        files.insert(path, info.isDir() ? QByteArray("folder")
                                        : QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Sha256));
    }
    return files;
}

// What an accessibility client reaches from the program's windows.
class AccessibleWalk {
public:
    explicit AccessibleWalk(QWidget* lockScreen) : m_lockScreen(lockScreen) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) visit(QAccessible::queryAccessibleInterface(top), 0);
    }

    QStringList texts;
    // Everything below the lock screen's own keys: those are the lock's to take.
    QList<QAccessible::Id> reachable;

private:
    void visit(QAccessibleInterface* iface, int depth) {
        if (!iface || !iface->isValid() || depth > 60 || m_seen.size() > 20000) return;
        const QAccessible::Id id = QAccessible::uniqueId(iface);
        if (m_seen.contains(id)) return;
        m_seen.insert(id);
        for (const QAccessible::Text kind :
             {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help})
            texts.append(iface->text(kind));
        if (QAccessibleTextInterface* text = iface->textInterface())
            texts.append(text->text(0, text->characterCount()));
        if (!insideLockScreen(iface)) reachable.append(id);
        for (int i = 0; i < iface->childCount(); ++i) visit(iface->child(i), depth + 1);
    }
    bool insideLockScreen(QAccessibleInterface* iface) const {
        auto* widget = qobject_cast<QWidget*>(iface->object());
        return m_lockScreen && widget && (widget == m_lockScreen || m_lockScreen->isAncestorOf(widget));
    }

    QWidget* m_lockScreen;
    QSet<QAccessible::Id> m_seen;
};

class LockRoadsFlowTest : public AppFlow {
protected:
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
    void enterCode(const QString& digits) {
        for (const QChar digit : digits) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
        pumpEvents(4);
    }
    void unlock() {
        ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen";
        enterCode(kRoadsCode);
        ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); })) << "the right code did not unlock";
        ASSERT_NE(waitForTimeline(), nullptr);
    }
    // The screen a lock screen is presented as: its navigation stack.
    static QWidget* lockScreen() {
        QWidget* screen = PasswordViewControllerV3::visibleInstance();
        if (auto* controller = qobject_cast<ViewController*>(screen))
            if (controller->navigationController()) screen = controller->navigationController();
        return screen;
    }
    static QString entryTextsIn(const QStringList& texts) {
        QStringList found;
        for (const QString& text : texts)
            if (text.contains(kRoadsDinner) || text.contains(kRoadsIntruder)) found.append(text);
        return found.join(QLatin1Char('|'));
    }
};

TEST_F(LockRoadsFlowTest, ALockedWindowGivesAssistiveTechnologyNothingOfTheDiary) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kRoadsCode)));

    start();
    unlock();
    ASSERT_TRUE(clickRowShowing(kRoadsDinner));
    QTextEdit* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = entryText()) && editor->toPlainText() == kRoadsDinner; }))
        << "the entry did not open";
    // Unlocked, the same walk reads the entry: it is a walk that would find it.
    EXPECT_FALSE(entryTextsIn(AccessibleWalk(nullptr).texts).isEmpty()) << "the walk never reaches the editor";

    press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "Ctrl+L did not lock";
    pumpEvents(6);
    const QString home = testsupport::sandboxRoot();
    const QMap<QString, QByteArray> before = filesUnder(home);
    const QStringList foldersBefore = entryFolders(QStringLiteral("Default"));

    const AccessibleWalk walk(lockScreen());
    EXPECT_EQ(entryTextsIn(walk.texts), QString()) << "entry text read through the accessibility tree while locked";

    // Text put into everything that takes text, then every action run.
    for (const QAccessible::Id id : walk.reachable) {
        QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
        if (!iface) continue;
        if (QAccessibleEditableTextInterface* editable = iface->editableTextInterface())
            editable->insertText(0, kRoadsIntruder);
        if (iface->state().editable) iface->setText(QAccessible::Value, kRoadsIntruder);
    }
    pumpEvents(6);
    for (const QAccessible::Id id : walk.reachable) {
        QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
        QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
        if (!actions) continue;
        // Quitting ends the walk; the lock screen's own keys are not a road around it.
        if (iface->text(QAccessible::Name).startsWith(QStringLiteral("Quit"))) continue;
        for (const QString& action : actions->actionNames()) {
            if (!QAccessible::accessibleInterface(id)) break;
            actions->doAction(action);
            pumpEvents(2);
        }
    }
    // Long enough for an autosave, an export or a new entry to reach the disk.
    waitUntil([] { return false; }, 3000);

    EXPECT_TRUE(passcodeScreenShows()) << "the lock screen went away";
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(entryTextsIn(AccessibleWalk(lockScreen()).texts), QString())
        << "entry text read through the accessibility tree after the actions ran";
    EXPECT_EQ(entryFolders(QStringLiteral("Default")), foldersBefore) << "an entry was made or deleted while locked";
    const QMap<QString, QByteArray> after = filesUnder(home);
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value() && !it.key().contains(QStringLiteral("/.config/")) &&
            !it.key().contains(QStringLiteral("/.cache/")) && !it.key().endsWith(QStringLiteral(".log")))
            changed.append(it.key());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key())) changed.append(it.key());
    EXPECT_TRUE(changed.isEmpty()) << "files changed while locked: " << changed.join(QLatin1Char(' ')).toStdString();
    // Menus the actions opened close as a person closes them.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        pumpEvents();
    }
    // Settings while locked says so ("Unavailable"); nothing else may open.
    for (AlertController* alert : visibleWidgets<AlertController>())
        if (alert->title() != QStringLiteral("Unavailable"))
            ADD_FAILURE() << "an alert opened over the lock screen: " << alert->title().toStdString();
    while (!visibleWidgets<AlertController>().isEmpty()) {
        activateFront();
        answerAlert(QStringLiteral("Unavailable"), QStringLiteral("OK"));
    }
    // The About window the Help menu opened goes too.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible()) top->close();
    pumpEvents(6);
    activateFront();
    if (QWidget* lock = lockScreen()) lock->setFocus();

    unlock();
    ASSERT_TRUE(waitUntil([&] { return (editor = entryText()) != nullptr; }));
    EXPECT_EQ(editor->toPlainText(), kRoadsDinner) << "the entry's text changed while locked";
}

}  // namespace
