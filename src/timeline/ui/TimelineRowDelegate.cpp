#include "timeline/ui/TimelineRowDelegate.h"

#include "timeline/TimelineEntryListModel.h"

#include <QApplication>

#include <algorithm>
#include <QPainter>

namespace {
constexpr int kMargin = 12;
constexpr int kLineGap = 4;
}  // namespace

TimelineRowDelegate::TimelineRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

TimelineRowDelegate::RowState TimelineRowDelegate::rowState(const EntryV3::Ptr& entry) const {
    return {entry && entry->available(), true};
}

QString TimelineRowDelegate::dateText(const EntryV3::Ptr& entry) {
    const auto date = entry ? entry->_date() : std::nullopt;
    return date ? date->stringValue() : QString();
}

QString TimelineRowDelegate::previewText(const EntryV3::Ptr& entry, int maxLength) {
    if (!entry) return {};
    // Twice the room: runs of spaces and line breaks fold into one.
    if (const auto rich = entry->_attributedText()) return rich->string().left(2 * maxLength).simplified().left(maxLength);
    if (const auto plain = entry->_plainText()) return plain->left(2 * maxLength).simplified().left(maxLength);
    return {};
}

QSize TimelineRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    QFont bold = option.font;
    bold.setBold(true);
    const int height = QFontMetrics(bold).height() + kLineGap + option.fontMetrics.height() + 2 * kMargin;
    return {200, height};
}

void TimelineRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto entry = index.data(TimelineEntryListModel::EntryRole).value<EntryV3::Ptr>();
    const bool selected = index.data(TimelineEntryListModel::SelectedRole).toBool();
    const bool current = option.state.testFlag(QStyle::State_HasFocus);
    const QPalette& palette = option.palette;

    painter->save();
    const QRect rect = option.rect;
    if (selected) painter->fillRect(rect, palette.color(QPalette::Highlight));
    if (current) {
        QColor ring = palette.color(QPalette::Highlight);
        if (selected) ring = palette.color(QPalette::HighlightedText);
        painter->setPen(QPen(ring, 2));
        painter->drawRect(rect.adjusted(1, 1, -2, -2));
    }
    // Hairline between rows.
    QColor separator = palette.color(QPalette::Text);
    separator.setAlphaF(0.12f);
    painter->fillRect(QRect(rect.left() + kMargin, rect.bottom(), rect.width() - kMargin, 1), separator);

    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.65f);
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int width = rect.width() - 2 * kMargin;
    QRect line(rect.left() + kMargin, rect.top() + kMargin, width, boldMetrics.height());

    painter->setFont(bold);
    painter->setPen(text);
    const QString date = dateText(entry);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      boldMetrics.elidedText(date.isEmpty() ? QStringLiteral("No date") : date, Qt::ElideRight, width));

    line = QRect(line.left(), line.bottom() + 1 + kLineGap, width, option.fontMetrics.height());
    painter->setFont(option.font);
    painter->setPen(secondary);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(
                          previewText(entry, width * 3 / 2 / std::max(1, option.fontMetrics.averageCharWidth()) + 8),
                          Qt::ElideRight, width));
    painter->restore();
}
