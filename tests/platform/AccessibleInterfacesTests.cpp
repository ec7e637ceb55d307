// The interfaces assistive technology is handed for a widget, when the program
// replaces them (a seal over the widget's screen, a press action with a role
// of its own): none may stay behind to answer for the widget under its old
// id, nor outlive it.

#include "platform/ui/AccessibilityCustomAction.h"
#include "platform/ui/ItemViewAccessibility.h"
#include "platform/ui/PresentationStack.h"
#include "platform/ui/SealedScreens.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QListView>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Name themselves while being built, as a table cell does: the cache keeps the
// interface made then, for the base class, beside the one made later.
class RowNamedWhileBuilt : public QWidget {
public:
    explicit RowNamedWhileBuilt(QWidget* parent) : QWidget(parent) {
        setAccessibleName(QStringLiteral("Entry of the harbour"));
        // Inside this constructor the object is not yet a Row, so Qt looks up an interface for the
        // base class. Its id is kept to check later that it is gone.
        builtId = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(this));
    }
    QAccessible::Id builtId = 0;
};

// Q_OBJECT gives the finished widget a class name of its own, so a query after construction looks
// under a different class from the one made in the base constructor.
class Row : public RowNamedWhileBuilt {
    Q_OBJECT
public:
    using RowNamedWhileBuilt::RowNamedWhileBuilt;
};

class ListNamedWhileBuilt : public QListView {
public:
    explicit ListNamedWhileBuilt(QWidget* parent) : QListView(parent) {
        setAccessibleName(QStringLiteral("Days of the harbour"));
        // The same early query for a list view, whose interface is of another kind than a plain
        // widget's.
        builtId = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(this));
    }
    QAccessible::Id builtId = 0;
};

class Days : public ListNamedWhileBuilt {
    Q_OBJECT
public:
    using ListNamedWhileBuilt::ListNamedWhileBuilt;
};

struct Replacement {
    const char* name;
    bool list;  // the widget is a list view, else a hand-drawn row
    // Gets both the screen and the widget: press actions work on the widget, seals on the screen
    // that holds it.
    std::function<void(QWidget* screen, QWidget* widget)> replace;
};

const Replacement kReplacements[] = {
    {"APressActionWithARoleOfItsOwn", false,
     [](QWidget*, QWidget* widget) { AccessibilityCustomAction::setPressAction(widget, QAccessible::Button, [] {}); }},
    {"APressActionForTheRowsOfAList", true,
     [](QWidget*, QWidget* widget) {
         // The cast holds because `list` is true for this entry, which makes the test build a
         // Days.
         ItemViewAccessibility::setPressAction(static_cast<QListView*>(widget), [](const QModelIndex&) {});
     }},
    {"ASealOverTheScreenOfARow", false,
     [](QWidget* screen, QWidget*) {
         // The rule keeps the screen's pointer beyond the test body, so TearDown must clear it.
         SealedScreens::setRule([screen](QWidget* candidate) { return candidate == screen; });
     }},
    {"ASealOverTheScreenOfAList", true,
     [](QWidget* screen, QWidget*) {
         SealedScreens::setRule([screen](QWidget* candidate) { return candidate == screen; });
     }},
};

// GoogleTest calls this to print the parameter in its messages, giving the name where it would
// otherwise dump bytes.
void PrintTo(const Replacement& replacement, std::ostream* out) { *out << replacement.name; }

class ReplacedInterfaces : public ::testing::TestWithParam<Replacement> {
protected:
    void TearDown() override {
        SealedScreens::setRule({});
        QCoreApplication::sendPostedEvents();
    }
};

TEST_P(ReplacedInterfaces, LeaveNoneBehindForTheWidget) {
    const Replacement& replacement = GetParam();
    QWidget window;
    auto* stack = new PresentationStack(&window);
    auto* screen = new QWidget;
    stack->addWidget(screen);
    QWidget* widget = nullptr;
    QAccessible::Id builtId = 0;
    if (replacement.list) {
        auto* days = new Days(screen);
        builtId = days->builtId;
        widget = days;
    } else {
        auto* row = new Row(screen);
        builtId = row->builtId;
        widget = row;
    }
    // Second query, now with the full class; together with builtId the widget has two interfaces
    // that must both disappear.
    const QAccessible::Id laterId = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget));
    ASSERT_NE(builtId, 0u);
    // If both queries gave one id, the test would not cover the case it is for.
    ASSERT_NE(laterId, builtId) << "the widget was asked about as one class only";

    replacement.replace(screen, widget);
    // Delivers whatever the replacement posted before the old ids are looked up.
    QCoreApplication::sendPostedEvents();

    for (const QAccessible::Id old : {builtId, laterId}) {
        const QAccessibleInterface* kept = QAccessible::accessibleInterface(old);
        EXPECT_EQ(kept, nullptr) << "an interface handed out before still answers for the widget: \""
                                 << (kept ? kept->text(QAccessible::Name).toStdString() : std::string()) << "\"";
    }
    QAccessibleInterface* now = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(now, nullptr);
    // Taken while the widget lives, since its interface cannot be asked for after the delete.
    const QAccessible::Id nowId = QAccessible::uniqueId(now);

    const QPointer<QWidget> gone(widget);
    // Deleted by hand, ahead of its screen, so that all three ids can be checked once it is gone.
    delete widget;
    ASSERT_TRUE(gone.isNull());
    for (const QAccessible::Id old : {builtId, laterId, nowId})
        EXPECT_EQ(QAccessible::accessibleInterface(old), nullptr) << "an interface outlived its widget";
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Accessibility, ReplacedInterfaces, ::testing::ValuesIn(kReplacements),
                         [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

}  // namespace

#include "AccessibleInterfacesTests.moc"
