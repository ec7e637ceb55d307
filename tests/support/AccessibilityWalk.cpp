/*
 * Lists the controls of a window from its accessibility tree, then presses real Tab and Shift+Tab
 * keys to see which of them the keyboard meets. The tree is read first, and each control is stored
 * with the widget whose focus stands for it. The two key walks then give the widgets met in each
 * direction, and the controls are matched against these. Key walks and control checks write to one
 * problem list, which the report prints last.
 */
#include "support/AccessibilityWalk.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

namespace testsupport {

namespace {

// A list with more rows than this is walked only this far: the rest are alike.
constexpr int kWalkMostChildren = 120;
// A Tab cycle longer than this is taken for one that never comes round.
constexpr int kWalkMostTabStops = 400;
// Tab kept by one control this many times running: it traps the keyboard.
constexpr int kWalkMostStays = 12;

// A role value without an enumerator has no key, so it is shown in hexadecimal: 0x10000 gives
// "10000".
QString walkRoleName(QAccessible::Role role) {
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(int(role), 16);
}

QString walkWidgetName(const QWidget* widget) {
    if (!widget) return QStringLiteral("-");
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QLatin1Char('#') + widget->objectName();
    return name;
}

// Whatever lies below one of these roles is walked as "in list": parts without a widget of their
// own are then no Tab stops themselves.
bool walkIsItemContainer(QAccessible::Role role) {
    return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree ||
           role == QAccessible::ComboBox;
}

// Roles a person presses: a screen reader needs their press action.
bool walkNeedsPress(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Cell:
    case QAccessible::Row:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
        return true;
    default:
        return false;
    }
}

// A part that takes no focus of its own inside a control that does (a day
// of a calendar, a field's clear button) is reached through that control:
// the arrow keys or the control's own keys work it. A screen is no such group.
QWidget* walkKeyboardGroup(QWidget* part) {
    // The window itself is never taken as the group. Only the Tab bit of the policy counts:
    // StrongFocus (11) has it, while ClickFocus (2) does not and the search goes on upwards.
    for (QWidget* up = part->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (up->inherits("ViewController")) return nullptr;
        if (up->focusPolicy() & Qt::TabFocus) return up;
    }
    return nullptr;
}

// Pairs the control that goes into the report with what is needed to judge it after the key
// presses. The role is kept as a value too, since the control holds it only as text. The owner is
// a QPointer because handling keys and events may destroy the widget; a null owner counts as not
// reached.
struct WalkedInterface {
    AccessibleControl control;
    QAccessible::Role role = QAccessible::NoRole;
    QPointer<QWidget> keyboardOwner;  // the widget Tab has to reach for it
    bool disabled = false;
    bool byMenuKeys = false;          // inside the menu bar: F10 and Alt reach it
};

// Goes down the tree depth first and appends in tree order; the parent passed in is not recorded,
// only what lies below it. `owner` is the widget whose focus stands for parts without one of their
// own, and `inMenuBar` stays true for everything below a menu bar.
void walkCollect(QAccessibleInterface* parent, QWidget* owner, bool inList, bool inMenuBar,
                 QList<WalkedInterface>& found, int depth) {
    if (depth > 64) return;
    const int count = std::min(parent->childCount(), kWalkMostChildren);
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (!child || !child->isValid()) continue;
        const QAccessible::State state = child->state();
        // Skipping here leaves out everything below the hidden part as well.
        if (state.invisible) continue;
        auto* widget = qobject_cast<QWidget*>(child->object());
        if (widget && !widget->isVisible()) continue;
        // A table cell, for example, may have no widget behind it; it then keeps the table as its
        // keyboard owner.
        const bool ownWidget = widget && widget != owner;
        QWidget* keyboardOwner = ownWidget ? widget : owner;
        // With no group found, the widget stays its own keyboard owner, so a press button that
        // refuses focus shows up as never reached.
        if (ownWidget && widget->focusPolicy() == Qt::NoFocus)
            if (QWidget* group = walkKeyboardGroup(widget)) keyboardOwner = group;

        WalkedInterface walked;
        AccessibleControl& control = walked.control;
        control.role = walkRoleName(child->role());
        control.name = child->text(QAccessible::Name);
        if (QAccessibleActionInterface* actions = child->actionInterface()) control.actions = actions->actionNames();
        control.widget = walkWidgetName(ownWidget ? widget : nullptr);
        // A real widget placed inside a list row is judged as a control of its own, not as an item
        // the arrow keys reach.
        control.inList = inList && !ownWidget;
        control.focusable = ownWidget ? (widget->focusPolicy() != Qt::NoFocus) : state.focusable;
        // The role alone is enough, so that a button offering no action at all is still recorded
        // and its missing press action can be reported.
        control.pressable = control.actions.contains(QAccessibleActionInterface::pressAction()) ||
                            control.actions.contains(QAccessibleActionInterface::toggleAction()) ||
                            control.actions.contains(QAccessibleActionInterface::showMenuAction()) ||
                            walkNeedsPress(child->role());
        walked.role = child->role();
        walked.keyboardOwner = keyboardOwner;
        walked.disabled = state.disabled || (keyboardOwner && !keyboardOwner->isEnabled());
        walked.byMenuKeys = inMenuBar || child->role() == QAccessible::MenuBar;
        // Plain containers and labels are left out here, but their children are still walked
        // below.
        if (control.focusable || control.pressable) found.append(walked);

        walkCollect(child, keyboardOwner, inList || walkIsItemContainer(child->role()),
                    walked.byMenuKeys, found, depth + 1);
    }
}

// The text editors that type a tab are left with Ctrl+Tab, as Qt's own are.
bool walkTypesTabs(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    // QPlainTextEdit does not derive from QTextEdit, so it needs a cast of its own.
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    return false;
}

// Gives the accessible name in quotes, then class and object name, such as "Save"
// QPushButton#save.
QString walkFocusName(QWidget* widget) {
    if (!widget) return QStringLiteral("nothing");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    return QLatin1Char('"') + name + QStringLiteral("\" ") + walkWidgetName(widget);
}

// Presses Tab (or Shift+Tab) from the window's focus until it comes round.
QList<QWidget*> walkTabCycle(QWidget* window, bool forward, QStringList& problems) {
    const QString keyName = forward ? QStringLiteral("Tab") : QStringLiteral("Shift+Tab");
    QList<QWidget*> met;
    QWidget* focus = QApplication::focusWidget();
    // Focus already in the window counts as the first stop, so coming back to it closes the cycle.
    if (focus && focus->window() == window) met.append(focus);
    int stayed = 0;
    for (int step = 0; step < kWalkMostTabStops; ++step) {
        QWidget* at = QApplication::focusWidget();
        // With no focus in this window the key goes to the window itself, which lets Tab pick a
        // first stop.
        if (!at || at->window() != window) at = window;
        Qt::KeyboardModifiers modifiers = forward ? Qt::NoModifier : Qt::ShiftModifier;
        if (walkTypesTabs(at)) modifiers |= Qt::ControlModifier;
        QTest::keyClick(at, forward ? Qt::Key_Tab : Qt::Key_Backtab, modifiers);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (!now || now->window() != window) {
            problems.append(keyName + QStringLiteral(" from ") + walkFocusName(at) + QStringLiteral(" leaves the window"));
            return met;
        }
        // Eleven presses in a row without a move are let pass and the twelfth is reported. The
        // window is exempt: if it holds the focus itself, the code below closes that as a cycle of
        // one.
        if (now == at && at != window) {
            // A date field walks its sections first; a trap never lets go.
            if (++stayed < kWalkMostStays) continue;
            problems.append(keyName + QStringLiteral(" stays on ") + walkFocusName(at));
            return met;
        }
        stayed = 0;
        // Focus that began on something Tab never stops at (a screen that takes
        // the typing): the cycle is counted from the first stop Tab makes.
        if (met.size() == 1 && !(met.first()->focusPolicy() & Qt::TabFocus) && met.first() != now) met.clear();
        // The first stop is not added twice: A, B, C and A again gives A, B, C.
        if (!met.isEmpty() && now == met.first()) return met;
        // A return to a later stop is a loop that shuts out the start: A, B, C, B would go on for
        // ever without meeting A.
        if (met.contains(now)) {
            problems.append(keyName + QStringLiteral(" goes round without coming back to ") +
                            walkFocusName(met.first()));
            return met;
        }
        met.append(now);
    }
    problems.append(keyName + QStringLiteral(" never comes round"));
    return met;
}

// `met` holds no null widgets, so a null owner matches nothing.
bool walkReached(const QList<QWidget*>& met, const QWidget* owner) {
    // A container's focus proxy or a child that takes its focus stands for it.
    for (const QWidget* widget : met)
        if (widget == owner || (owner && owner->focusProxy() == widget)) return true;
    return false;
}

}  // namespace

QString AccessibilityWalk::report() const {
    QString text;
    for (const AccessibleControl& control : controls) {
        // One arg() call with all the strings fills the places in a single pass, so a control name
        // that contains "%5" is printed as it is.
        text += QStringLiteral("%1\t\"%2\"\t[%3]\t%4\t%5%6%7%8\n")
                    .arg(control.role, control.name, control.actions.join(QStringLiteral(", ")), control.widget,
                         control.focusable ? QStringLiteral("focusable ") : QString(),
                         control.inList ? QStringLiteral("in-list ") : QString(),
                         control.byTab ? QStringLiteral("Tab ") : QString(),
                         control.byBacktab ? QStringLiteral("Shift+Tab") : QString());
    }
    text += QStringLiteral("\nTab cycle:\n");
    for (const QString& stop : tabCycle) text += QStringLiteral("  ") + stop + QLatin1Char('\n');
    text += QStringLiteral("\nProblems:\n");
    for (const QString& problem : problems) text += QStringLiteral("  ") + problem + QLatin1Char('\n');
    if (problems.isEmpty()) text += QStringLiteral("  none\n");
    return text;
}

AccessibilityWalk walkAccessibility(QWidget* window, const QString& artifactName) {
    AccessibilityWalk walk;
    // A missing window is a problem, not an empty result, so a test that expects no problems
    // fails.
    if (!window) {
        walk.problems.append(QStringLiteral("no window to walk"));
        return walk;
    }
    // The key walk compares each focus widget's top-level window with this one, so a child widget
    // passed in is widened to its window.
    window = window->window();
    QPointer<QWidget> focusBefore = QApplication::focusWidget();
    // QApplication reports a focus widget only for the active window; without this the key walk
    // could find no focus.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();

    QList<WalkedInterface> found;
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window))
        walkCollect(root, window, false, false, found, 0);

    // The backward walk starts wherever the forward walk left the focus, which after a full cycle
    // is its first stop.
    const QList<QWidget*> forward = walkTabCycle(window, true, walk.problems);
    const QList<QWidget*> backward = walkTabCycle(window, false, walk.problems);
    for (QWidget* stop : forward) walk.tabCycle.append(walkFocusName(stop));
    if (focusBefore) focusBefore->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();

    for (WalkedInterface& walked : found) {
        AccessibleControl& control = walked.control;
        control.byTab = walkReached(forward, walked.keyboardOwner);
        control.byBacktab = walkReached(backward, walked.keyboardOwner);
        const QString what = control.role + QStringLiteral(" \"") + control.name + QStringLiteral("\" ") +
                             (control.inList ? QStringLiteral("(in a list)") : control.widget);
        if (control.name.trimmed().isEmpty()) walk.problems.append(what + QStringLiteral(" has no name"));
        // A disabled button offers no action until it is enabled.
        if (walkNeedsPress(walked.role) && !walked.disabled &&
            !control.actions.contains(QAccessibleActionInterface::pressAction()))
            walk.problems.append(what + QStringLiteral(" has no press action"));
        // A control that takes focus by click only is no Tab stop, and has to be reached only if
        // it can be pressed.
        const bool tabStop = !control.inList && walked.keyboardOwner &&
                             (walked.keyboardOwner->focusPolicy() & Qt::TabFocus);
        // List items that can be pressed are included, but byTab was matched on their keyboard
        // owner, so reaching the list is enough for all its rows.
        const bool mustBeReached = (control.pressable || tabStop) && !walked.disabled && !walked.byMenuKeys;
        if (mustBeReached && !control.byTab)
            walk.problems.append(what + QStringLiteral(" is never reached by Tab"));
        if (mustBeReached && !control.byBacktab)
            walk.problems.append(what + QStringLiteral(" is never reached by Shift+Tab"));
        walk.controls.append(control);
    }
    // Rows with the same role and name give the same text, so one line stands for them all.
    walk.problems.removeDuplicates();

    // Written with or without problems, replacing an earlier report of the same name.
    if (!artifactName.isEmpty()) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/accessibility");
        QDir().mkpath(dir);
        QFile file(dir + QLatin1Char('/') + artifactName + QStringLiteral(".txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(walk.report().toUtf8());
    }
    return walk;
}

}  // namespace testsupport
