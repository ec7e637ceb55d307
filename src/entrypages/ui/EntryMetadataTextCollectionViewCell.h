#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

class QAbstractItemView;
class QItemSelection;
class QItemSelectionModel;

// The painting delegate of the metadata editor's three collections: each
// item a rounded cell with its text. A selected cell shows the tint colour,
// rgb(0, 0.5, 1) (our windows carry no tint of their own), behind white text,
// faded in and out over 0.1 s; a hovered cell gets a light background. Emoji cells
// draw with the colour emoji font by name: Qt 6.4 does not switch to it for
// text with U+FE0F, so "☀️" would otherwise come out monochrome.
class EntryMetadataTextCollectionViewCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static const QString emojiFontFamily;  // "Noto Color Emoji"
    static constexpr int fadeMilliseconds = 100;

    EntryMetadataTextCollectionViewCell(QAbstractItemView* view, bool emoji);
    // Fades the cells whose selection changes in the view's selection model.
    void watchSelection(QItemSelectionModel* selection);

    bool showsEmoji() const { return m_emoji; }
    QColor tintColor() const;
    // The background of an unselected cell.
    QColor preferredBackgroundColor(const QPalette& palette) const;
    // The font the cell's text is drawn in.
    QFont font(const QFont& base) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    // 0 at the start of a fade, 1 at its end (and without one).
    double fadeProgress(const QModelIndex& index) const;

    QPointer<QAbstractItemView> m_view;
    bool m_emoji = false;
    QHash<QPersistentModelIndex, qint64> m_fadeStarts;  // ms on m_clock
    QElapsedTimer m_clock;
    QTimer m_fadeTimer;
};
