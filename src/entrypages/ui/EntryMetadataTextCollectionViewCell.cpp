/*
 * Paints and measures the cells and animates their change of selection. A selection change stamps
 * the affected cells with a start time in m_fadeStarts and starts m_fadeTimer. Each tick repaints
 * the viewport, paint blends its colours by fadeProgress, and the timer stops when no fade is
 * left.
 */
#include "entrypages/ui/EntryMetadataTextCollectionViewCell.h"

#include "platform/ColorEmoji.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

const QString EntryMetadataTextCollectionViewCell::emojiFontFamily = ColorEmoji::fontFamily();

namespace {

// Blends linearly in each channel, alpha included: t = 0 gives from, t = 1 gives to.
QColor mix(const QColor& from, const QColor& to, double t) {
    const auto channel = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())), float(channel(from.alphaF(), to.alphaF())));
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace

EntryMetadataTextCollectionViewCell::EntryMetadataTextCollectionViewCell(QAbstractItemView* view, bool emoji)
    : QStyledItemDelegate(view), m_view(view), m_emoji(emoji) {
    m_clock.start();
    // About 60 repaints a second, or some six steps in a fade.
    m_fadeTimer.setInterval(16);
    connect(&m_fadeTimer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        for (auto it = m_fadeStarts.begin(); it != m_fadeStarts.end();) {
            // Drops finished fades and those whose item is gone. The repaint below still follows
            // the last removal, so that the cells reach their final colours.
            if (now - it.value() >= fadeMilliseconds || !it.key().isValid())
                it = m_fadeStarts.erase(it);
            else
                ++it;
        }
        if (m_fadeStarts.isEmpty()) m_fadeTimer.stop();
        if (m_view) m_view->viewport()->update();
    });
}

QColor EntryMetadataTextCollectionViewCell::tintColor() const { return QColor::fromRgbF(0.0f, 0.5f, 1.0f, 1.0f); }

QColor EntryMetadataTextCollectionViewCell::preferredBackgroundColor(const QPalette& palette) const {
    return isDark(palette) ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 14);
}

// Used by both paint and sizeHint, so the text is measured in the font it is drawn in.
QFont EntryMetadataTextCollectionViewCell::font(const QFont& base) const {
    QFont font = base;
    if (m_emoji) {
        font.setFamilies({emojiFontFamily});
        font.setPointSizeF(base.pointSizeF() * 2.0);
    }
    return font;
}

void EntryMetadataTextCollectionViewCell::watchSelection(QItemSelectionModel* selection) {
    m_fadeStarts.clear();
    if (selection)
        connect(selection, &QItemSelectionModel::selectionChanged, this,
                &EntryMetadataTextCollectionViewCell::selectionChanged, Qt::UniqueConnection);
}

// Cells losing the selection fade as well as those gaining it. A cell that changes again in
// mid-fade has its start time replaced and begins anew.
void EntryMetadataTextCollectionViewCell::selectionChanged(const QItemSelection& selected,
                                                           const QItemSelection& deselected) {
    const qint64 now = m_clock.elapsed();
    for (const QItemSelection* changed : {&selected, &deselected})
        for (const QModelIndex& index : changed->indexes()) m_fadeStarts.insert(QPersistentModelIndex(index), now);
    if (!m_fadeStarts.isEmpty() && !m_fadeTimer.isActive()) m_fadeTimer.start();
}

// Taken from elapsed time, not from counted ticks, so a late tick does not lengthen the fade: 50
// ms after the start gives 0.5.
double EntryMetadataTextCollectionViewCell::fadeProgress(const QModelIndex& index) const {
    const auto it = m_fadeStarts.constFind(QPersistentModelIndex(index));
    if (it == m_fadeStarts.constEnd()) return 1.0;
    return std::clamp(double(m_clock.elapsed() - it.value()) / fadeMilliseconds, 0.0, 1.0);
}

void EntryMetadataTextCollectionViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = (option.state & QStyle::State_HasFocus) && m_view && m_view->hasFocus();

    QColor base = preferredBackgroundColor(palette);
    if (hovered) base = isDark(palette) ? QColor(255, 255, 255, 48) : QColor(0, 0, 0, 30);
    const QColor label = palette.color(QPalette::WindowText);
    const double t = fadeProgress(index);
    // The selection state is already the new one when the fade starts, so t runs away from the old
    // look: a newly selected cell goes from base to tint, a deselected one from tint to base.
    // Without a fade t is 1, which gives the final colours.
    const QColor background = selected ? mix(base, tintColor(), t) : mix(tintColor(), base, t);
    const QColor text = selected ? mix(label, Qt::white, t) : mix(Qt::white, label, t);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The inset of 2 leaves room for the focus outline, whose 2 pixel pen is centred on the path.
    const QRectF cell = QRectF(option.rect).adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(cell, 8, 8);
    painter->fillPath(path, background);
    if (focused) {
        QPen pen(palette.color(QPalette::Highlight), 2);
        painter->setPen(pen);
        painter->drawPath(path);
    }
    painter->setFont(font(option.font));
    painter->setPen(text);
    painter->drawText(cell, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// Emoji cells are square and all of one size, whatever their text. Text cells grow with it but
// keep a least width: at a font height of 20, a text 5 wide would give 33, so the cell becomes 36
// by 34.
QSize EntryMetadataTextCollectionViewCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(font(option.font));
    if (m_emoji) {
        const int side = metrics.height() + 16;
        return {side, side};
    }
    const int width = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 28;
    return {std::max(width, metrics.height() + 16), metrics.height() + 14};
}
