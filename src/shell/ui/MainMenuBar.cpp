/*
 * Builds the window's menus once, then switches their commands on and off and swaps the page
 * commands as pagers come and go. Enabled states have two sources: the stored state that rebuild()
 * fills and applyState() writes to the actions, and the focus and visible screens, which
 * updateResponderActions() reads afresh. applyState() ends with that second pass, so a lock found
 * there has the last word. Triggered commands go to the application delegate, to a handler here
 * or, by slot name, to a screen found from the focus upwards. An application-wide event filter
 * serves keys that a dialog keeps from the menu's shortcuts.
 */
#include "shell/ui/MainMenuBar.h"

#include "platform/ui/PageViewController.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchViewControllerV3.h"
#include "shell/ui/MainToolbar.h"
#include "shell/ui/VCManager.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

namespace {

const QString kNewEntry = QStringLiteral("newEntryAction");
const QString kDeleteEntry = QStringLiteral("deleteEntryAction");
const QString kQuit = QStringLiteral("quitAction");
const QString kEditText = QStringLiteral("editEntryTextAction");
const QString kEditMetadata = QStringLiteral("editEntryMetadataAction");
const QString kSettings = QStringLiteral("settingsAction");
const QString kImportBackup = QStringLiteral("importBackupAction");
const QString kExport = QStringLiteral("exportAction");
const QString kRefreshJournal = QStringLiteral("refreshJournalAction");
const QString kRefreshSelected = QStringLiteral("refreshSelectedEntryAction");
const QString kPreviousPage = QStringLiteral("previousEntryPageAction");
const QString kNextPage = QStringLiteral("nextEntryPageAction");
const QString kLockApp = QStringLiteral("lockAppAction");
const QString kAbout = QStringLiteral("aboutAction");
const QString kTutorial = QStringLiteral("tutorialAction");

// invokeOnResponder() compares these by pointer, not by text, so callers must pass the constants
// themselves. The trailing parentheses are needed for the signature lookup and are cut off before
// the call by name.
const char* const kToggleTextEditing = "toggleTextEditing()";
const char* const kShowMetadataEditor = "showMetadataEditor()";
const char* const kGoToNextPage = "goToNextPage()";
const char* const kGoToPreviousPage = "goToPreviousPage()";

// A screen answers a command just by having an invokable method of that signature, its own or
// inherited; no shared interface is needed. The signature is normalized first because
// indexOfMethod() compares normalized text.
bool hasSlot(const QObject* object, const char* slot) {
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(slot).constData()) >= 0;
}

// Text the user types into, where Ctrl+Backspace deletes a word.
bool isEditableText(const QObject* object) {
    // A read-only field does not count, so Ctrl+Backspace there is left to Delete Entry.
    if (auto* edit = qobject_cast<const QLineEdit*>(object)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QTextEdit*>(object)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(object)) return !edit->isReadOnly();
    if (auto* box = qobject_cast<const QComboBox*>(object)) return box->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(object) != nullptr;
}

}  // namespace

// The order matters: the menus and their actions must exist before the connections, which look
// them up by name, and rebuild() comes last because it sets the state of nearly all of them. The
// window is the QObject parent and so deletes this object with itself.
MainMenuBar::MainMenuBar(Window* window) : QObject(window), m_window(window) {
    // of() finds this object by the same name among the window's direct children.
    setObjectName(QStringLiteral("mainMenuBar"));
    m_menuBar = new QMenuBar(window);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    m_menuBar->setAccessibleName(tr("Menu Bar"));

    QMenu* file = m_menuBar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    addAction(file, kNewEntry, tr("New Entry"), QKeySequence(Qt::CTRL | Qt::Key_N));
    addAction(file, kDeleteEntry, tr("Delete Entry"), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    file->addSeparator();
    addAction(file, kImportBackup, tr("Import Backup..."), QKeySequence());
    m_actions[kImportBackup]->setToolTip(tr("Add the journals of a ZIP backup"));
    addAction(file, kExport, tr("Export..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    m_actions[kExport]->setToolTip(tr("Save the journal as ZIP or PDF, or print it; on an entry, that entry as PDF"));
    file->addSeparator();
    QAction* quit = addAction(file, kQuit, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = m_menuBar->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    addAction(edit, kEditText, tr("Edit Entry Text"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    addAction(edit, kEditMetadata, tr("Edit Entry Metadata"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return));
    edit->addSeparator();
    // Must run before the first updateResponderActions(), which also sets the text commands and
    // Find by name.
    addEditCommands(edit);
    edit->addSeparator();
    QAction* settings = addAction(edit, kSettings, tr("Settings..."), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);

    QMenu* view = m_menuBar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    addAction(view, kRefreshJournal, tr("Refresh Journal"), QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(view, kRefreshSelected, tr("Refresh Selected Entry"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    view->addSeparator();
    // Stand-ins until a pager is shown; a held key repeats the page commands.
    addAction(view, kPreviousPage, tr("Previous Entry Page"), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), true);
    addAction(view, kNextPage, tr("Next Entry Page"), QKeySequence(Qt::CTRL | Qt::Key_BracketRight), true);
    m_placedPageActions[kPreviousPage] = m_actions[kPreviousPage];
    m_placedPageActions[kNextPage] = m_actions[kNextPage];
    m_pageActionsEnd = view->addSeparator();
    addAction(view, kLockApp, tr("Lock App"), QKeySequence(Qt::CTRL | Qt::Key_L));

    QMenu* help = m_menuBar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    addAction(help, kTutorial, tr("Tutorial"), QKeySequence());
    m_actions[kTutorial]->setToolTip(tr("A short walk through Penmoor"));
    help->addSeparator();
    QAction* about = addAction(help, kAbout, tr("About Penmoor"), QKeySequence());
    about->setMenuRole(QAction::AboutRole);

    AppDelegate* delegate = AppDelegate::shared();
    // Turns a delegate method into a slot that looks the delegate up at each trigger, so a command
    // does nothing when there is no delegate at that moment.
    auto call = [](void (AppDelegate::*command)()) {
        return [command] {
            if (AppDelegate* delegate = AppDelegate::shared()) (delegate->*command)();
        };
    };
    connect(m_actions[kNewEntry], &QAction::triggered, this, call(&AppDelegate::kbNewEntry));
    connect(m_actions[kDeleteEntry], &QAction::triggered, this, call(&AppDelegate::kbDelEntry));
    connect(m_actions[kSettings], &QAction::triggered, this, call(&AppDelegate::kbOpenSettings));
    connect(m_actions[kRefreshJournal], &QAction::triggered, this, call(&AppDelegate::kbFullRefresh));
    connect(m_actions[kImportBackup], &QAction::triggered, this, [] {
        // The lock may have come since the menu was drawn.
        if (VCManager::appLocked()) return;
        VCManager::openSettings(QStringLiteral("Settings_SubmenuCell_ImportData"));
    });
    connect(m_actions[kExport], &QAction::triggered, this, [] {
        if (VCManager::appLocked()) return;
        // With no launch screen, or one of another class, the cast gives null and the command does
        // nothing.
        if (auto* launch = qobject_cast<LaunchViewControllerV3*>(VCManager::launchViewController())) launch->tbShare();
    });
    connect(m_actions[kRefreshSelected], &QAction::triggered, this, call(&AppDelegate::kbRefreshSelected));
    // Quit and Lock App work from any sheet too. Quit closes it as on Close
    // first; the lock hides it beneath the passcode screen until the unlock.
    for (QAction* action : {quit, m_actions[kLockApp]}) action->setProperty(PresentationDialog::availableInSheetsProperty, true);
    connect(m_actions[kLockApp], &QAction::triggered, this, call(&AppDelegate::kbLockApp));
    connect(quit, &QAction::triggered, this, [] {
        // The closing is queued, so it starts from the event loop after this callback has returned
        // and not in the middle of the dismissal.
        VCManager::dismissSheetsThen(
            [] { QMetaObject::invokeMethod(qApp, &QApplication::closeAllWindows, Qt::QueuedConnection); });
    });
    connect(about, &QAction::triggered, this, &MainMenuBar::showAbout);
    connect(m_actions[kTutorial], &QAction::triggered, this, &MainMenuBar::showTutorial);
    connect(m_actions[kEditText], &QAction::triggered, this, [this] { invokeOnResponder(kToggleTextEditing); });
    connect(m_actions[kEditMetadata], &QAction::triggered, this, [this] { invokeOnResponder(kShowMetadataEditor); });
    connect(m_actions[kPreviousPage], &QAction::triggered, this, [this] { invokeOnResponder(kGoToPreviousPage); });
    connect(m_actions[kNextPage], &QAction::triggered, this, [this] { invokeOnResponder(kGoToNextPage); });

    for (QMenu* menu : {file, edit, view, help}) {
        // The open menu takes the window's light or dark palette.
        menu->setAttribute(Qt::WA_WindowPropagation);
        // Must be connected before the modal check that follows: slots run in the order of
        // connection, and this one would otherwise enable again what that one has just switched
        // off.
        connect(menu, &QMenu::aboutToShow, this, &MainMenuBar::updateResponderActions);
        // Opened over a sheet or alert: only what works from any sheet
        // (Quit, Lock App) is offered; the rest would act behind it.
        connect(menu, &QMenu::aboutToShow, this, [menu] {
            if (!QApplication::activeModalWidget()) return;
            for (QAction* action : menu->actions())
                if (!action->menu() && !action->isSeparator() &&
                    !action->property(PresentationDialog::availableInSheetsProperty).toBool())
                    action->setEnabled(false);
        });
        // The commands that applyState() covers would otherwise stay off after the sheet closes,
        // their shortcuts included. Queued, so the states change only after the menu's hiding has
        // run its course.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            if (QApplication::activeModalWidget()) QMetaObject::invokeMethod(this, &MainMenuBar::applyState, Qt::QueuedConnection);
        });
    }
    // The window manager's close of a window a sheet or alert blocks quits,
    // as File > Quit does from there.
    Window::setBlockedCloseHandler([quit = QPointer<QAction>(quit)](Window*) {
        // The handler is static and may outlive this menu, so it holds the action weakly and does
        // nothing once that is deleted.
        if (quit) quit->trigger();
    });
    // Queued: focus also moves while the window takes its screens apart.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // A burst of focus changes leads to one update; updateResponderActions() lowers the flag
        // when it starts.
        if (m_responderUpdateQueued) return;
        m_responderUpdateQueued = true;
        QMetaObject::invokeMethod(this, &MainMenuBar::updateResponderActions, Qt::QueuedConnection);
    });
    // Ctrl+Backspace stays the word deletion of text fields; Ctrl+F in a sheet.
    qApp->installEventFilter(this);

    window->setMenuBar(m_menuBar);
    if (delegate) {
        // The destructor clears the handler, but only if the delegate can be reached then; the
        // weak pointer covers a call that comes later.
        QPointer<MainMenuBar> self(this);
        delegate->setMenuRebuildHandler([self] {
            if (self) self->rebuild();
        });
    }
    rebuild();
}

// Hands back what was borrowed: a placed action that is not in m_actions belongs to a pager, and
// placePageActions() may have disabled it. The pointers in m_actions are only compared here, not
// followed.
MainMenuBar::~MainMenuBar() {
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->setMenuRebuildHandler({});
    // A pager outliving the menu keeps working on its own.
    for (const QPointer<QAction>& placed : std::as_const(m_placedPageActions))
        if (placed && !m_actions.values().contains(placed.data())) placed->setEnabled(true);
}

void MainMenuBar::showAbout() {
    if (!m_window) return;
    // Made on first use and kept for the next; the weak pointer leads to a new dialog if the old
    // one has been deleted.
    if (!m_about) m_about = new AboutDialog(m_window);
    m_about->open();
}

void MainMenuBar::showTutorial() {
    // The lock may have come since the menu was drawn.
    if (VCManager::appLocked()) return;
    ViewController* top = VCManager::topViewController(false);
    const Storyboard storyboard(QStringLiteral("MainV3"));
    // With no screen to present over, or no such scene in the storyboard, the command has no
    // effect.
    if (!top || !storyboard.contains(QStringLiteral("TutorialNVC"))) return;
    if (ViewController* tutorial = storyboard.instantiateViewController(QStringLiteral("TutorialNVC"))) {
        tutorial->setModalPresentationStyle(ViewController::ModalPresentationStyle::Sheet);
        top->present(tutorial, true);
    }
}

// Direct children are enough, since the constructor makes the window itself the parent.
MainMenuBar* MainMenuBar::of(const QWidget* window) {
    return window ? window->findChild<MainMenuBar*>(QStringLiteral("mainMenuBar"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// Creates an action owned by its menu and registers it in m_actions under its object name. The
// state code reads that table with operator[], which inserts a null pointer for an unknown name,
// so a name must be added here before it is used there.
QAction* MainMenuBar::addAction(QMenu* menu, const QString& objectName, const QString& text, const QKeySequence& keys,
                                bool autoRepeat) {
    auto* action = new QAction(text, menu);
    action->setObjectName(objectName);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setAutoRepeat(autoRepeat);
    menu->addAction(action);
    m_actions.insert(objectName, action);
    return action;
}

QMenu* MainMenuBar::menu(const QString& objectName) const {
    // addMenu() makes each menu a child of the bar, so there is no need to search deeper; an
    // unknown name gives null.
    return m_menuBar->findChild<QMenu*>(objectName, Qt::FindDirectChildrenOnly);
}

QAction* MainMenuBar::action(const QString& objectName) const {
    if (const QPointer<QAction> placed = m_placedPageActions.value(objectName)) return placed;
    return m_actions.value(objectName);
}

void MainMenuBar::rebuild() {
    m_state.currentJournalLoaded = AppDelegate::isCurrentJournalLoaded();
    m_state.entrySelected = OpenJournalModel::selectedIndex().has_value();
    // False until the first answer arrives, so Lock App starts switched off and passcodeChecked()
    // turns it on.
    m_state.passcodeStored = m_passcodeStored;
    m_state.locked = VCManager::appLocked();
    applyState();
    // Asked on every rebuild, so a passcode set or removed by another program
    // is still picked up.
    checkPasscodeInBackground();
}

// Works from the stored state without reading it anew, so m_state must be filled first. Example:
// unlocked, with a journal loaded and no entry selected, New Entry, Refresh Journal and Export are
// on, while Delete Entry and Refresh Selected Entry are off.
void MainMenuBar::applyState() {
    const bool unlocked = !m_state.locked;
    m_actions[kNewEntry]->setEnabled(unlocked && m_state.currentJournalLoaded);
    m_actions[kDeleteEntry]->setEnabled(unlocked && m_state.currentJournalLoaded && m_state.entrySelected);
    m_actions[kRefreshJournal]->setEnabled(unlocked && m_state.currentJournalLoaded);
    m_actions[kRefreshSelected]->setEnabled(unlocked && m_state.entrySelected);
    m_actions[kLockApp]->setEnabled(unlocked && m_state.passcodeStored);
    // Does not depend on the state, but a menu opened over a modal window switches it off and this
    // call brings it back.
    m_actions[kSettings]->setEnabled(true);
    m_actions[kImportBackup]->setEnabled(unlocked);
    m_actions[kTutorial]->setEnabled(unlocked);
    m_actions[kExport]->setEnabled(unlocked && m_state.currentJournalLoaded);
    // The toolbar hears of the lock from here, so it changes together with the menu; a window
    // without one is skipped.
    if (m_window)
        if (auto* toolbar = m_window->findChild<MainToolbar*>(QStringLiteral("mainViewToolbar")))
            toolbar->setLocked(m_state.locked);
    // Comes last because it reads the lock afresh and may switch off again what was just enabled
    // above.
    updateResponderActions();
}

void MainMenuBar::checkPasscodeInBackground() {
    // One question at a time; rebuilds meanwhile ask once more afterwards.
    if (m_passcodeCheckRunning) {
        m_passcodeCheckAgain = true;
        return;
    }
    // Set before asking: if the answer came within the call, setting the flag afterwards would
    // leave it on and hold back later questions.
    m_passcodeCheckRunning = true;
    VCManager::askStoredPasswordHash(this, [this](const VCManager::StoredPasswordHash& stored) {
        passcodeChecked(!stored.none());
    });
}

void MainMenuBar::passcodeChecked(bool stored) {
    // Lowered before the repeat, or checkPasscodeInBackground() would only note one more request
    // and send no question.
    m_passcodeCheckRunning = false;
    // Requests that pile up are merged. With three rebuilds in a row, the first sends a question,
    // the second and third both set the same flag, and one more question follows.
    if (std::exchange(m_passcodeCheckAgain, false)) checkPasscodeInBackground();
    if (stored == m_passcodeStored) return;
    m_passcodeStored = stored;
    m_state.passcodeStored = stored;
    // Time has passed since the question was asked, so the lock is read again and not taken from
    // the last rebuild.
    m_state.locked = VCManager::appLocked();
    applyState();
}

// When the keyboard is in another window or a dialog, the widget that last had the focus inside
// this window is used, so the commands keep their target. May be null.
QWidget* MainMenuBar::focusInWindow() const {
    if (!m_window) return nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == m_window) return focus;
    return m_window->focusWidget();
}

// Climbs the parent chain and passes over widgets that are not view controllers. A controller's
// own slot goes before that of the page it shows, and only the first shown page is asked. A page
// view without pages gives null from value(0) and the climb goes on; a null start gives null.
QObject* MainMenuBar::responder(QWidget* from, const char* slot) {
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        auto* controller = qobject_cast<ViewController*>(widget);
        if (!controller) continue;
        if (hasSlot(controller, slot)) return controller;
        if (auto* pages = qobject_cast<PageViewController*>(controller)) {
            ViewController* shown = pages->viewControllers().value(0);
            if (shown && hasSlot(shown, slot)) return shown;
        }
    }
    return nullptr;
}

// The chain from the focus is tried first, so the pager being worked in wins over others.
// Otherwise the first visible screen of the window with the slot is taken, which covers a focus in
// a list beside the pager. The next-page slot alone marks a pager.
QObject* MainMenuBar::visiblePager() const {
    if (QObject* pager = responder(focusInWindow(), kGoToNextPage)) return pager;
    if (!m_window) return nullptr;
    for (ViewController* controller : m_window->findChildren<ViewController*>())
        if (controller->isVisible() && hasSlot(controller, kGoToNextPage)) return controller;
    return nullptr;
}

void MainMenuBar::placePageActions(QObject* pager) {
    QMenu* view = menu(QStringLiteral("viewMenu"));
    for (const QString& name : {kPreviousPage, kNextPage}) {
        QAction* own = m_actions[name];
        QAction* wanted = own;
        if (pager)
            if (auto* pagerAction = pager->findChild<QAction*>(name, Qt::FindDirectChildrenOnly)) wanted = pagerAction;
        // Null when a former pager was deleted together with its action; a deleted action leaves
        // its menus by itself, so nothing has to be removed.
        QAction* placed = m_placedPageActions.value(name);
        // An unchanged placement leaves the menu alone, so the frequent focus updates do not
        // rearrange it.
        if (placed != wanted) {
            if (placed) {
                view->removeAction(placed);
                // A pager's action left out of the menu is its own again.
                if (placed != own) placed->setEnabled(true);
            }
            // Inserting before the fixed separator keeps the order. From previous, next,
            // separator, the first swap gives next, new previous, separator, and the second gives
            // new previous, new next, separator.
            view->insertAction(m_pageActionsEnd, wanted);
            m_placedPageActions[name] = wanted;
        }
        wanted->setEnabled(!m_state.locked && pager);
    }
}

void MainMenuBar::updateResponderActions() {
    // Lowered first, so a focus change during the update can queue another one.
    m_responderUpdateQueued = false;
    if (!m_window) return;
    m_state.locked = VCManager::appLocked();
    QWidget* focus = focusInWindow();
    QObject* pager = visiblePager();
    auto* pagerWidget = qobject_cast<QWidget*>(pager);
    // Two starting points are tried, the focus and then the visible pager. With the keyboard in
    // the list the first finds nothing and the second reaches the open page. invokeOnResponder()
    // must search in the same way, or an enabled command would find no target.
    m_actions[kEditText]->setEnabled(!m_state.locked && (responder(focus, kToggleTextEditing) ||
                                                         responder(pagerWidget, kToggleTextEditing)));
    m_actions[kEditMetadata]->setEnabled(!m_state.locked && (responder(focus, kShowMetadataEditor) ||
                                                             responder(pagerWidget, kShowMetadataEditor)));
    updateEditActions();
    placePageActions(pager);
    // This pass only switches these off. After an unlock they come back through applyState(), not
    // through a change of focus.
    if (m_state.locked)
        for (const QString& name : {kNewEntry, kDeleteEntry, kRefreshJournal, kRefreshSelected, kLockApp, kImportBackup, kExport})
            m_actions[name]->setEnabled(false);
}

void MainMenuBar::invokeOnResponder(const char* slot) {
    // Asked again at the trigger, because the lock may have come after the action was last
    // enabled.
    if (VCManager::appLocked()) return;
    QObject* target = responder(focusInWindow(), slot);
    if (!target && (slot == kGoToNextPage || slot == kGoToPreviousPage)) target = visiblePager();
    // The list keeps the keyboard beside an open entry: the entry's commands reach its page.
    if (!target && (slot == kToggleTextEditing || slot == kShowMetadataEditor))
        target = responder(qobject_cast<QWidget*>(visiblePager()), slot);
    if (!target) return;
    // invokeMethod() takes the bare name, so the two parentheses are cut off: of the 14 characters
    // of "goToNextPage()" the first 12 remain.
    const QByteArray name(slot, int(qstrlen(slot)) - 2);
    QMetaObject::invokeMethod(target, name.constData());
}

bool MainMenuBar::isInDialogOverWindow(const QWidget* widget) const {
    if (!widget || !m_window || widget->window() == m_window) return false;
    // Climbs from the dialog's own window through all its parents, so a dialog opened from another
    // dialog over the window counts as well.
    for (QWidget* w = widget->window()->parentWidget(); w; w = w->parentWidget())
        if (w == m_window) return true;
    return false;
}

// Returns true once a key was matched and handled, which makes eventFilter() stop the event.
bool MainMenuBar::commandFromDialog(QObject* watched, QKeyEvent* key) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const QKeySequence pressed(key->keyCombination());
    for (const QString& name : {kQuit, kLockApp}) {
        QAction* action = m_actions.value(name);
        if (!action || pressed != action->shortcut()) continue;
        // The lock also from the program's windows beside this one.
        const bool beside = name == kLockApp && widget && widget->window() != m_window &&
                            !widget->window()->parentWidget();
        // A key pressed in the main window is neither beside it nor in a dialog over it, so it is
        // left to the action's own shortcut and does not trigger twice.
        if (!beside && !isInDialogOverWindow(widget)) return false;
        // A disabled action ignores trigger(), as Lock App does without a passcode, but the key
        // still counts as handled.
        action->trigger();
        return true;
    }
    return false;
}

bool MainMenuBar::menuFromDialog(QObject* watched, QKeyEvent* key) {
    // Without a modal widget the menu bar's own letters work, so this path must stay out of their
    // way.
    if (key->modifiers() != Qt::AltModifier || !QApplication::activeModalWidget()) return false;
    if (!isInDialogOverWindow(qobject_cast<QWidget*>(watched))) return false;
    const QKeySequence pressed(key->keyCombination());
    // The letter comes from the menu's translated title: "&File" has the mnemonic Alt+F, which is
    // compared with the pressed keys.
    for (QAction* title : m_menuBar->actions()) {
        QMenu* menu = title->menu();
        if (!menu || !title->isVisible() || !title->isEnabled() || QKeySequence::mnemonic(title->text()) != pressed)
            continue;
        // Opening the menu runs the aboutToShow slots, so commands not offered over a sheet are
        // already disabled when the first usable item is looked for.
        m_menuBar->setActiveAction(title);
        // As from the menu bar's own keys: the first item that works is chosen.
        if (menu->isVisible() && !menu->activeAction())
            for (QAction* item : menu->actions())
                if (item->isVisible() && item->isEnabled() && !item->isSeparator()) {
                    menu->setActiveAction(item);
                    break;
                }
        return true;
    }
    return false;
}

// Installed on the application, so it sees the events of all its objects on this thread; each
// branch therefore narrows by event type and key before it acts. Returning true keeps the event
// from its receiver.
bool MainMenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && findFromSheet(watched, static_cast<QKeyEvent*>(event))) return true;
    if (event->type() == QEvent::KeyPress && commandFromDialog(watched, static_cast<QKeyEvent*>(event))) return true;
    if (event->type() == QEvent::KeyPress && menuFromDialog(watched, static_cast<QKeyEvent*>(event))) return true;
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override tells Qt that the focused field wants the key. The shortcut of
        // Delete Entry then does not fire, and the key arrives as an ordinary key press that
        // deletes a word instead of the entry.
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::ControlModifier && isEditableText(watched)) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
