/*
 * Paints a timeline row as a bold date above a faded line of preview text, with a fill for the
 * selected entry and an outline for keyboard focus. paint reads the entry and its selected state
 * from the model's roles and gets the strings from dateText and previewText. It places the lines
 * by the margin, gap and font heights that sizeHint adds up, so the two methods must be changed
 * together.
 */
#include "timeline/ui/TimelineRowDelegate.h"

#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/ElidedLine.h"

#include <QApplication>

#include <QPainter>

#include <algorithm>
#include <optional>

namespace {
constexpr int kMargin = 12;
constexpr int kLineGap = 4;
}  // namespace

TimelineRowDelegate::TimelineRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

TimelineRowDelegate::RowState TimelineRowDelegate::rowState(const EntryV3::Ptr& entry) const {
    // A null entry counts as not available. This row draws no image, so its image state is valid
    // in every case.
    return {entry && entry->available(), true};
}

QColor TimelineRowDelegate::secondaryTextColor(const QColor& text, const QColor& background) {
    // Text in a translucent colour blends each glyph pixel slowly; on an
    // opaque background the same colour mixed beforehand looks the same.
    if (background.alpha() < 255) {
        QColor faded = text;
        faded.setAlphaF(0.65f);
        return faded;
    }
    // Black text on white gives 0.35 in each channel, a grey of about 89 of 255.
    return QColor::fromRgbF(0.65f * text.redF() + 0.35f * background.redF(),
                            0.65f * text.greenF() + 0.35f * background.greenF(),
                            0.65f * text.blueF() + 0.35f * background.blueF(), text.alphaF());
}

QString TimelineRowDelegate::dateText(const EntryV3::Ptr& entry) {
    const auto date = entry ? entry->_date() : std::nullopt;
    return date ? date->stringValue() : QString();
}

QString TimelineRowDelegate::previewText(const EntryV3::Ptr& entry, int maxLength) {
    if (!entry) return {};
    // Twice the room: runs of spaces and line breaks fold into one.
    if (const auto rich = entry->_attributedText()) return rich->string().left(2 * maxLength).simplified().left(maxLength);
    // Used when there is no attributed text. Folding the spaces can leave fewer than maxLength
    // characters.
    if (const auto plain = entry->_plainTextStart(2 * maxLength)) return plain->simplified().left(maxLength);
    return {};
}

QSize TimelineRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    QFont bold = option.font;
    bold.setBold(true);
    // With both fonts 17 high this gives 17 + 4 + 17 + 24 = 62.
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
        // A ring in the highlight colour would vanish on the selected row's fill.
        if (selected) ring = palette.color(QPalette::HighlightedText);
        painter->setPen(QPen(ring, 2));
        // The pen is two pixels wide and lies across the rectangle's edge, so the rectangle is
        // drawn in to keep the outline inside the row.
        painter->drawRect(rect.adjusted(1, 1, -2, -2));
    }
    // Hairline between rows.
    QColor separator = palette.color(QPalette::Text);
    separator.setAlphaF(0.12f);
    painter->fillRect(QRect(rect.left() + kMargin, rect.bottom(), rect.width() - kMargin, 1), separator);

    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = secondaryTextColor(text, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    QFont bold = option.font;
    bold.setBold(true);
    const int width = rect.width() - 2 * kMargin;
    const int top = rect.top() + kMargin;
    const QString date = dateText(entry);
    const ElidedLine dateLine(date.isEmpty() ? QStringLiteral("No date") : date, bold, width, painter->device());
    const int dateHeight = QFontMetrics(bold).height();
    painter->setFont(bold);
    painter->setPen(text);
    dateLine.draw(painter, QRectF(rect.left() + kMargin, top, width, dateHeight));

    // A text is cut to about what the line shows before it is laid out; only
    // when that was too little (narrow letters) is a longer piece tried.
    const int averageWidth = std::max(1, option.fontMetrics.averageCharWidth());
    std::optional<ElidedLine> preview;
    // For a width of 280 and an average letter of 7 pixels the pieces are 48 and then 68
    // characters long.
    for (const int length : {width / averageWidth + 8, width * 3 / 2 / averageWidth + 8}) {
        const QString piece = previewText(entry, length);
        preview.emplace(piece, option.font, width, painter->device());
        // An elided line is already full, and a piece shorter than asked for is taken as the end
        // of the text; a longer cut would add nothing to either.
        if (preview->elided() || piece.size() < length) break;
    }
    painter->setFont(option.font);
    painter->setPen(secondary);
    preview->draw(painter,
                  QRectF(rect.left() + kMargin, top + dateHeight + kLineGap, width, option.fontMetrics.height()));
    painter->restore();
}
