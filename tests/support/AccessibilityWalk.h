#pragma once

// What a screen reader and a keyboard meet in a shown window. The walk reads
// the QAccessible tree (the one AT-SPI exports to Orca) and presses Tab and
// Shift+Tab round the window's whole focus cycle, then says what is wrong:
//  - a focusable or pressable control without a name;
//  - a pressable control, or one that takes focus by Tab, that Tab or
//    Shift+Tab never reaches (items inside a list count as reached when their
//    list is: the arrow keys move inside it);
//  - a button, cell or row without a press action;
//  - a control that keeps Tab (focus never moves on).
//
// Screens call it once they show:
//     const auto walk = testsupport::walkAccessibility(window, "timeline-1280x800-light");
//     EXPECT_TRUE(walk.problems.isEmpty()) << walk.report().toStdString();

#include <QString>
#include <QStringList>

class QWidget;

namespace testsupport {

struct AccessibleControl {
    QString role;
    QString name;
    QStringList actions;
    QString widget;  // the class and object name of the widget behind it
    bool focusable = false;
    bool pressable = false;
    bool inList = false;  // an item of a list, table or tree, reached through it
    bool byTab = false;
    bool byBacktab = false;
};

struct AccessibilityWalk {
    QList<AccessibleControl> controls;
    QStringList tabCycle;  // the names Tab meets, in order
    QStringList problems;
    // One line per control, the Tab cycle, then the problems.
    QString report() const;
};

// Walks the window as it shows now; keyboard focus is put back where it was.
// With a name, the report goes to test-artifacts/accessibility/<name>.txt.
AccessibilityWalk walkAccessibility(QWidget* window, const QString& artifactName = {});

}  // namespace testsupport
