#pragma once

#include "entrystore/EntryV3.h"

#include <QStyledItemDelegate>

// Paints a timeline row: the entry's date over a one-line preview of its
// text, the selected entry filled, the keyboard's current row outlined while
// the list has focus. Every row has the same height, so the list never
// measures rows.
class TimelineRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What the periodic refresh asks of a row: whether it shows everything
    // it will ever show.
    struct RowState {
        bool available = false;
        bool imageStateValid = true;
    };

    explicit TimelineRowDelegate(QObject* parent = nullptr);

    virtual RowState rowState(const EntryV3::Ptr& entry) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The faded colour of secondary text (65% of the text colour) on a background.
    static QColor secondaryTextColor(const QColor& text, const QColor& background);
    static QString dateText(const EntryV3::Ptr& entry);
    // The start of the entry's text on one line, at most about maxLength
    // characters (a long text is cut before it is laid out).
    static QString previewText(const EntryV3::Ptr& entry, int maxLength = 400);
};
