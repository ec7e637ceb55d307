// The Edit menu's text commands and Find.

#include "shell/ui/MainMenuBar.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

const QString kUndoCommand = QStringLiteral("undoAction");
const QString kRedoCommand = QStringLiteral("redoAction");
const QString kCutCommand = QStringLiteral("cutAction");
const QString kCopyCommand = QStringLiteral("copyAction");
const QString kPasteCommand = QStringLiteral("pasteAction");
const QString kSelectAllCommand = QStringLiteral("selectAllAction");
const QString kFindCommand = QStringLiteral("findAction");
// findTargets() takes the screen that has this method for the timeline, and find() calls it there
// by name.
const char* const kFindEntriesSlot = "findEntries()";

// The platform's standard keys, after the ones wanted first (the first is shown).
QList<QKeySequence> editKeys(QKeySequence::StandardKey key, const QList<QKeySequence>& wanted = {}) {
    // Order is kept and repeats are dropped: with Ctrl+Z wanted and a platform that lists Ctrl+Z
    // and Alt+Backspace, the result is Ctrl+Z, Alt+Backspace.
    QList<QKeySequence> keys = wanted;
    for (const QKeySequence& standard : QKeySequence::keyBindings(key))
        if (!keys.contains(standard)) keys.append(standard);
    return keys;
}

// What each command may do on the focused text now.
struct TextCommandState {
    // Everything starts as false, so a locked app or a missing text field ends up with no command
    // allowed.
    bool undo = false;
    bool redo = false;
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool selectAll = false;
};

bool clipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// The three kinds of editor are asked one by one because they share no base class with these
// queries. A null pointer or another widget matches no branch and returns with everything off.
TextCommandState textCommandState(QWidget* text) {
    TextCommandState state;
    if (auto* line = qobject_cast<QLineEdit*>(text)) {
        const bool writable = !line->isReadOnly();
        // A passcode field never hands its text out.
        const bool shown = line->echoMode() == QLineEdit::Normal;
        state.undo = writable && line->isUndoAvailable();
        state.redo = writable && line->isRedoAvailable();
        state.cut = writable && shown && line->hasSelectedText();
        state.copy = shown && line->hasSelectedText();
        // QLineEdit has no canPaste(), so the clipboard is asked directly.
        state.paste = writable && clipboardHasText();
        // Selecting changes no text, so it is offered in a read-only field too, unless the field
        // is empty.
        state.selectAll = !line->text().isEmpty();
    } else if (auto* edit = qobject_cast<QTextEdit*>(text)) {
        const bool writable = !edit->isReadOnly();
        const bool selection = edit->textCursor().hasSelection();
        state.undo = writable && edit->isUndoRedoEnabled() && edit->document()->isUndoAvailable();
        state.redo = writable && edit->isUndoRedoEnabled() && edit->document()->isRedoAvailable();
        state.cut = writable && selection;
        state.copy = selection;
        // The editor's own rule: it refuses what it does not take (pictures).
        state.paste = writable && edit->canPaste();
        state.selectAll = !edit->document()->isEmpty();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(text)) {
        const bool writable = !plain->isReadOnly();
        const bool selection = plain->textCursor().hasSelection();
        state.undo = writable && plain->isUndoRedoEnabled() && plain->document()->isUndoAvailable();
        state.redo = writable && plain->isUndoRedoEnabled() && plain->document()->isRedoAvailable();
        state.cut = writable && selection;
        state.copy = selection;
        state.paste = writable && plain->canPaste();
        state.selectAll = !plain->document()->isEmpty();
    }
    return state;
}

// A sheet Find may close as Escape would: not an alert (it asks something),
// not one that refuses to go, and shown over the journal's own screens.
bool sheetClosableByFind(const PresentationDialog* sheet, const QWidget* journalScreens) {
    ViewController* shown = sheet->presentedViewController();
    // One refused sheet is enough to turn Find off, since findTargets() gives up at the first one
    // that may not be closed.
    if (!shown || shown->isModalInPresentation() || qobject_cast<AlertController*>(shown)) return false;
    ViewController* presenter = shown->presentingViewController();
    if (!presenter) return false;
    if (qobject_cast<PresentationDialog*>(presenter->window())) return true;  // checked as a sheet of its own
    // The presenter has to be a screen inside the container; a sheet presented by the container
    // itself, or from elsewhere in the window, is refused.
    return presenter != journalScreens && journalScreens->isAncestorOf(presenter);
}

// The split view the timeline is a column of, else its navigation stack:
// where the journal's screens (the list and the entry pages) live.
QWidget* journalScreensOf(QObject* timeline) {
    auto* controller = qobject_cast<ViewController*>(timeline);
    if (!controller) return nullptr;
    // The nearest split view above the timeline wins, at whatever depth the timeline sits in it.
    for (ViewController* parent = controller->parentViewController(); parent; parent = parent->parentViewController())
        if (qobject_cast<SplitViewController*>(parent)) return parent;
    // May be null, in which case findTargets() reports that Find is off.
    return controller->navigationController();
}

}  // namespace

void MainMenuBar::addEditCommands(QMenu* edit) {
    // Each command carries only a slot name, which runEditCommand() calls on the focused text. The
    // lambda keeps the bare pointer, so the names passed in must be string literals, which live as
    // long as the program.
    const auto add = [&](const QString& name, const QString& text, const QList<QKeySequence>& keys,
                         const char* slot) {
        QAction* action = addAction(edit, name, text, QKeySequence());
        // addAction() takes a single key, so it is given none and the whole list is set here.
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, [this, slot] { runEditCommand(slot); });
    };
    add(kUndoCommand, tr("Undo"), editKeys(QKeySequence::Undo, {QKeySequence(Qt::CTRL | Qt::Key_Z)}), "undo");
    add(kRedoCommand, tr("Redo"),
        editKeys(QKeySequence::Redo, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}),
        "redo");
    edit->addSeparator();
    add(kCutCommand, tr("Cut"), editKeys(QKeySequence::Cut, {QKeySequence(Qt::CTRL | Qt::Key_X)}), "cut");
    add(kCopyCommand, tr("Copy"), editKeys(QKeySequence::Copy, {QKeySequence(Qt::CTRL | Qt::Key_C)}), "copy");
    add(kPasteCommand, tr("Paste"), editKeys(QKeySequence::Paste, {QKeySequence(Qt::CTRL | Qt::Key_V)}), "paste");
    add(kSelectAllCommand, tr("Select All"), editKeys(QKeySequence::SelectAll, {QKeySequence(Qt::CTRL | Qt::Key_A)}), "selectAll");
    edit->addSeparator();
    // Its keys in a sheet of the window (the metadata editor): eventFilter.
    QAction* findAction = addAction(edit, kFindCommand, tr("Find..."), QKeySequence(Qt::CTRL | Qt::Key_F));
    findAction->setToolTip(tr("Search the journal's entries (Ctrl+F)"));
    connect(findAction, &QAction::triggered, this, &MainMenuBar::find);

    // Several clipboard changes in a row lead to one queued update; updateEditActions() lowers the
    // flag when it starts.
    const auto queueUpdate = [this] {
        if (m_editUpdateQueued) return;
        m_editUpdateQueued = true;
        QMetaObject::invokeMethod(this, &MainMenuBar::updateEditActions, Qt::QueuedConnection);
    };
    // Paste depends on the clipboard, which other programs can change without any change of focus
    // here.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, queueUpdate);
}

bool MainMenuBar::belongsToWindow(const QWidget* widget) const {
    // Climbs from each sheet to the window that presented it until the main window is reached. A
    // widget in a sheet over another sheet takes two steps; a window that is neither the main one
    // nor a sheet ends the climb with false.
    for (const QWidget* window = widget ? widget->window() : nullptr; window;) {
        if (window == m_window) return true;
        auto* sheet = qobject_cast<const PresentationDialog*>(window);
        // A sheet that named itself as its presenter window would keep the loop running forever,
        // so it counts as not belonging.
        if (!sheet || !sheet->presenterWindow() || sheet->presenterWindow() == window) return false;
        window = sheet->presenterWindow();
    }
    return false;
}

QWidget* MainMenuBar::focusedText() const {
    QWidget* focus = QApplication::focusWidget();
    // When the keyboard is outside the window and its sheets, the widget that last had the focus
    // in the window stands in.
    if (!focus || !belongsToWindow(focus)) focus = m_window ? m_window->focusWidget() : nullptr;
    // A screen can be hidden while the window still remembers its field, and text that is not on
    // screen must not be changed.
    if (!focus || !focus->isVisible()) return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// Selection and undo changes are not followed here, so these states can lag behind the text; they
// are refreshed when a menu opens, and runEditCommand() checks once more.
void MainMenuBar::updateEditActions() {
    m_editUpdateQueued = false;
    const bool locked = VCManager::appLocked();
    const TextCommandState state = locked ? TextCommandState{} : textCommandState(focusedText());
    m_actions[kUndoCommand]->setEnabled(state.undo);
    m_actions[kRedoCommand]->setEnabled(state.redo);
    m_actions[kCutCommand]->setEnabled(state.cut);
    m_actions[kCopyCommand]->setEnabled(state.copy);
    m_actions[kPasteCommand]->setEnabled(state.paste);
    m_actions[kSelectAllCommand]->setEnabled(state.selectAll);
    // With null arguments findTargets() only answers whether Find could run now.
    m_actions[kFindCommand]->setEnabled(findTargets(nullptr, nullptr));
}

void MainMenuBar::runEditCommand(const char* slot) {
    if (VCManager::appLocked()) return;
    // Read again: the keys may come before the queued update.
    QWidget* text = focusedText();
    const TextCommandState state = textCommandState(text);
    const QByteArray name(slot);
    const bool allowed = (name == "undo" && state.undo) || (name == "redo" && state.redo) ||
                         (name == "cut" && state.cut) || (name == "copy" && state.copy) ||
                         (name == "paste" && state.paste) || (name == "selectAll" && state.selectAll);
    // Also guards the call that follows: a null text gives a state with everything off, so past
    // this point text is not null.
    if (!allowed) return;
    QMetaObject::invokeMethod(text, slot);
    // Updated at once because the command has changed what is possible: after a cut, for example,
    // the selection is gone.
    updateEditActions();
}

// First finds the timeline and the container of the journal's screens, then looks through the
// top-level windows for one that stands in the way. The outputs are written only on success, so
// the caller's variables stay as they were when it returns false, and either pointer may be null.
bool MainMenuBar::findTargets(QObject** timeline, QList<ViewController*>* sheetPresenters) const {
    if (!m_window || VCManager::appLocked()) return false;
    QObject* found = nullptr;
    // findChildren() also goes into dialogs that are children of the window, so the window of each
    // match is compared to keep out a screen inside a sheet.
    for (ViewController* controller : m_window->findChildren<ViewController*>())
        if (controller->metaObject()->indexOfMethod(kFindEntriesSlot) >= 0 &&
            controller->window() == m_window) {
            found = controller;
            break;
        }
    QWidget* journalScreens = journalScreensOf(found);
    if (!found || !journalScreens) return false;
    QList<ViewController*> presenters;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == m_window || !top->isVisible() || !top->isWindow()) continue;
        auto* sheet = qobject_cast<PresentationDialog*>(top);
        if (!sheet) {
            // Menus and tool tips come and go; any other modal window keeps Find off.
            if (top->isModal() || top->windowModality() != Qt::NonModal) return false;
            continue;
        }
        // Sheets over other windows of the program neither block Find nor get closed by it.
        if (!belongsToWindow(sheet)) continue;
        if (!sheetClosableByFind(sheet, journalScreens)) return false;
        // Neither step can be null here, since sheetClosableByFind() refuses a sheet without a
        // shown screen or a presenter.
        ViewController* presenter = sheet->presentedViewController()->presentingViewController();
        // Of a sheet over another sheet, only the lower one's presenter is collected, because the
        // upper one's sits in a sheet and not in the main window.
        if (presenter->window() == m_window) presenters.append(presenter);
    }
    if (timeline) *timeline = found;
    if (sheetPresenters) *sheetPresenters = presenters;
    return true;
}

bool MainMenuBar::findFromSheet(QObject* watched, QKeyEvent* key) {
    // Exactly Ctrl+F: with Shift or Alt added, the key passes on.
    if (key->key() != Qt::Key_F || key->modifiers() != Qt::ControlModifier) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !belongsToWindow(widget)) return false;
    // In the window itself the menu's shortcut has the keys, unless they came
    // before the queued update that enables Find once the timeline shows.
    if (widget->window() == m_window && m_actions[kFindCommand]->isEnabled()) return false;
    if (!findTargets(nullptr, nullptr)) return false;
    // Enabled ahead of the queued update, which may not have run yet, so the menu agrees with the
    // search that starts now.
    m_actions[kFindCommand]->setEnabled(true);
    find();
    return true;
}

void MainMenuBar::find() {
    QObject* timeline = nullptr;
    QList<ViewController*> presenters;
    if (!findTargets(&timeline, &presenters)) return;
    // Held weakly because the dismissal may call back later, when the timeline or the window could
    // be gone.
    QPointer<QObject> target(timeline);
    QPointer<Window> window(m_window);
    const auto findEntries = [target, window] {
        // Asked when the callback runs, not when it is made, as the lock may have come in between.
        if (!target || !window || VCManager::appLocked()) return;
        // The keyboard comes back to the window the closed sheet belonged to.
        if (!window->isActiveWindow()) window->activateWindow();
        QMetaObject::invokeMethod(target, "findEntries");
    };
    // With no sheet open the search field is reached within this call; otherwise each dismissal
    // gets the same callback.
    if (presenters.isEmpty()) {
        findEntries();
        return;
    }
    // The sheets go first, so the window is active again for the search field.
    for (ViewController* presenter : presenters) presenter->dismiss(false, findEntries);
}
