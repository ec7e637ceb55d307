// The timeline's list redraws a journal-wide change in place: every row on
// screen is painted again with its new data, nothing is laid out again, the
// list keeps its place; a new row height from the delegate still lays the
// rows out again.

#include "platform/UiTestHelpers.h"
#include "timeline/ui/TimelineListView.h"

#include <QAbstractListModel>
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
