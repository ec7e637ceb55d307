#pragma once

#include <QListView>

#include <functional>

// The timeline's list: rows of one height, no selection of its own (the
// selected entry is the open journal's, drawn from the model), the current
// row standing for keyboard focus. It turns clicks and keys into requests
// on a row and leaves the decisions to its screen.
class TimelineListView : public QListView {
    Q_OBJECT
public:
    explicit TimelineListView(QWidget* parent = nullptr);

    // What an empty list says, asked at each paint so it follows the
    // screen's state (an empty journal, a search without results); an
    // empty string leaves the list blank.
    void setEmptyTextProvider(std::function<QString()> provider);
    QString emptyText() const;
    // Where the vertical scroll bar would stand after scrollTo(index, hint),
    // found without moving the list.
    int scrollValueFor(const QModelIndex& index, ScrollHint hint) const;
    // A new row height (another text size) keeps the row on top on top.
    void doItemsLayout() override;

signals:
    // A click, Return or Space on a row.
    void rowTriggered(int row);
    // The arrow keys, Home, End or the page keys moved the current row.
    void currentRowMovedByKey(int row);
    // Delete on the current row.
    void deleteRequested(int row);
    // Right click, the Menu key or Shift+F10 on a row, at a global position.
    void contextMenuRequested(int row, const QPoint& globalPos);
    // The user moved the list: wheel, scroll bar, page keys.
    void userScrolled();

protected:
    // Changed rows are drawn again, and nothing more. QListView lays every row
    // out again after any change (rows here keep one height; a new height
    // comes with the delegate's sizeHintChanged), and the item view asks each
    // row of a range for its place: for a journal-wide redraw, 10,000 rows.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QString()> m_emptyTextProvider;
};
