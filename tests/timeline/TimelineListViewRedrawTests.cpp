// The timeline's list redraws a journal-wide change in place: every row on
// screen is painted again with its new data, nothing is laid out again, the
// list keeps its place; a new row height from the delegate still lays the
// rows out again.

#include "platform/UiTestHelpers.h"
#include "timeline/ui/TimelineListView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Rows "<prefix> <n>"; a new prefix changes every row at once, as a settings
// change does.
class RedrawPrefixModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 10000; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return QStringLiteral("%1 %2").arg(prefix).arg(index.row());
    }
    void setPrefix(const QString& next) {
        prefix = next;
        emit dataChanged(index(0), index(rowCount() - 1));
    }
    QString prefix = QStringLiteral("old");
};

// Notes what each paint drew and how often a row's size was asked for.
class RedrawNotingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        ++sizeQuestions;
        return {200, height};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painted.append(index.data().toString());
        painter->drawText(option.rect, index.data().toString());
    }
    void announceHeight(int next) {
        height = next;
        emit sizeHintChanged(QModelIndex());
    }
    mutable int sizeQuestions = 0;
    mutable QStringList painted;
    int height = 40;
};

TEST(TimelineListViewRedraw, AJournalWideChangeRepaintsTheRowsInPlace) {
    RedrawPrefixModel model;
    TimelineListView list;
    auto* delegate = new RedrawNotingDelegate(&list);
    list.setItemDelegate(delegate);
    list.setModel(&model);
    list.resize(300, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.scrollTo(model.index(5000), QAbstractItemView::PositionAtTop);
    pumpEvents();
    const int scrolled = list.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    delegate->painted.clear();
    delegate->sizeQuestions = 0;
    model.setPrefix(QStringLiteral("new"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->painted.isEmpty(); }, 5000)) << "nothing was painted again";
    pumpEvents();
    EXPECT_TRUE(delegate->painted.contains(QStringLiteral("new 5000"))) << delegate->painted.join(u'|').toStdString();
    EXPECT_TRUE(delegate->painted.filter(QStringLiteral("old")).isEmpty()) << "a row kept its old text";
    EXPECT_EQ(delegate->sizeQuestions, 0) << "the rows were laid out again";
    EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(list.indexAt(QPoint(5, 5)).row(), 5000);

    // A new height still lays the rows out again, and the list follows it.
    delegate->announceHeight(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.visualRect(model.index(5000)).height() == 60; }, 5000));
}

}  // namespace

namespace {

// Counts the paints a widget receives.
class ScrollBarPaintCounter : public QObject {
public:
    explicit ScrollBarPaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

}  // namespace

// The place a jump slides to is found before the list moves: it must be the
// place scrollTo() takes the list to, from anywhere and with every hint.
TEST(TimelineListViewRedraw, TheScrollTargetIsWhereScrollToGoes) {
    RedrawPrefixModel model;
    TimelineListView list;
    list.setItemDelegate(new RedrawNotingDelegate(&list));
    list.setModel(&model);
    list.resize(300, 410);  // not a whole number of rows
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QScrollBar* bar = list.verticalScrollBar();
    const struct {
        QAbstractItemView::ScrollHint hint;
        const char* name;
    } hints[] = {{QAbstractItemView::EnsureVisible, "ensure visible"},
                 {QAbstractItemView::PositionAtTop, "top"},
                 {QAbstractItemView::PositionAtCenter, "centre"},
                 {QAbstractItemView::PositionAtBottom, "bottom"}};
    const int starts[] = {0, 17, 4000, bar->maximum()};
    const int rows[] = {0, 1, 3, 100, 9998, 9999};
    for (const auto& hint : hints) {
        for (const int start : starts) {
            for (const int row : rows) {
                SCOPED_TRACE(testing::Message() << hint.name << ", from " << start << ", row " << row);
                bar->setValue(start);
                const int predicted = list.scrollValueFor(model.index(row), hint.hint);
                EXPECT_EQ(bar->value(), start) << "finding the target moved the list";
                list.scrollTo(model.index(row), hint.hint);
                EXPECT_EQ(bar->value(), predicted);
            }
        }
    }
}

// A slide over a long list changes the scroll value at every frame while the
// handle stays on the same pixel: the bar is painted again only when the
// handle moves or an end is reached.
TEST(TimelineListViewRedraw, TheScrollBarRepaintsOnlyWhenItsHandleMoves) {
    RedrawPrefixModel model;
    TimelineListView list;
    list.setItemDelegate(new RedrawNotingDelegate(&list));
    list.setModel(&model);
    list.resize(300, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QScrollBar* bar = list.verticalScrollBar();
    bar->setValue(4000);
    ScrollBarPaintCounter counter(bar);
    const struct {
        const char* what;
        int value;
        bool repaints;
    } steps[] = {
        {"a few pixels further", 4010, false},
        {"a few more", 4020, false},
        {"back to the top", 0, true},
        {"to the middle", bar->maximum() / 2, true},
        {"a row further", bar->maximum() / 2 + 40, false},
        {"to the end", bar->maximum(), true},
    };
    pumpEvents();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        counter.paints = 0;
        bar->setValue(step.value);
        pumpEvents();
        QApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, step.repaints);
        EXPECT_EQ(bar->value(), step.value);
    }
}
