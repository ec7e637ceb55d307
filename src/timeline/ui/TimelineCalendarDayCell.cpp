/*
 * Draws one day of the calendar as two stacked labels over painted shapes. configure resets the
 * cell and then sets date, marks, colours and outline from the day's state, while paintEvent
 * paints the backgrounds and the outline from the stored optional colours. The flash runs apart
 * from this: its animation writes its own background colour, which configure leaves alone, so a
 * cell can be configured again in mid-flash.
 */
#include "timeline/ui/TimelineCalendarDayCell.h"

#include "core/StringHelpers.h"
#include "platform/LocalizedDateFormatter.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr qreal kContentRadius = 12;
constexpr qreal kNumberRadius = 8;
const QString kBullet = QStringLiteral("\u2022");
const QString kManyMarks = QStringLiteral("\u2013\u2013\u2013");

// Built on first use and then shared by the cells, as is the day number's formatter below.
LocalizedDateFormatter& accessibilityDateFormatter() {
    static LocalizedDateFormatter formatter(QStringLiteral("dMMMMyyyy"));
    return formatter;
}

LocalizedDateFormatter& dayNumberFormatter() {
    static LocalizedDateFormatter formatter(QStringLiteral("d"), LocalizedDateFormatter::Kind::FixedPattern);
    return formatter;
}

}  // namespace

TimelineCalendarDayCell::TimelineCalendarDayCell(QWidget* parent) : CalendarDayCell(parent) {
    dateLabel = new QLabel(this);
    dateLabel->setAlignment(Qt::AlignCenter);
    dateLabel->setFixedSize(30, 26);
    bottomDotsLabel = new QLabel(this);
    bottomDotsLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont marks = bottomDotsLabel->font();
    marks.setPixelSize(11);
    marks.setBold(true);
    bottomDotsLabel->setFont(marks);
    // The height is fixed so that a day without marks keeps the same room below its number, and
    // numbers in a row stay level.
    bottomDotsLabel->setFixedHeight(QFontMetrics(marks).height());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(dateLabel, 0, Qt::AlignHCenter);
    layout->addWidget(bottomDotsLabel, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    m_flash = new QVariantAnimation(this);
    m_flash->setDuration(flashDurationMs);
    connect(m_flash, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_contentBackground = value.value<QColor>();
        update();
    });
    // Emitted when the flash runs to its end, not when stop() cuts it short; prepareForReuse
    // therefore clears the background itself.
    connect(m_flash, &QVariantAnimation::finished, this, [this] {
        m_contentBackground.reset();
        update();
    });
    resetAppearance();
}

// Leaves the flash and the cell's own accessible name untouched; the name is rebuilt by the
// setDate and setEntryCount calls that follow in configure.
void TimelineCalendarDayCell::resetAppearance() {
    dateLabel->clear();
    dateLabel->setAccessibleName(QString());
    bottomDotsLabel->clear();
    bottomDotsLabel->setAccessibleName(QString());
    setFontSize(defaultFontSize, false);
    _textColor.reset();
    dateLabel->setPalette(QPalette());
    bottomDotsLabel->setPalette(QPalette());
    _backgroundColor.reset();
    dateLabel->setAutoFillBackground(false);
    setOutlineColor(std::nullopt);
}

void TimelineCalendarDayCell::setOutlineColor(const std::optional<QColor>& color) {
    _outlineColor = color;
    update();
}

void TimelineCalendarDayCell::setDate(Date date, const std::optional<QString>& text) {
    // A text that is present but empty still wins over the date, and shows no number.
    dateLabel->setText(text ? *text : dayNumberFormatter().string(date.timeIntervalSince1970()));
    // The spoken date comes from the date even when another text is shown.
    dateLabel->setAccessibleName(accessibilityDateFormatter().string(date.timeIntervalSince1970()));
    updateAccessibilityLabel();
}

void TimelineCalendarDayCell::setEntryCount(int count) {
    if (count <= 0) {
        bottomDotsLabel->clear();
        bottomDotsLabel->setAccessibleName(QStringLiteral("Empty day"));
    } else {
        // Two entries give two bullets; four or forty give the same three dashes.
        bottomDotsLabel->setText(count <= 3 ? kBullet.repeated(count) : kManyMarks);
        bottomDotsLabel->setAccessibleName(entryCountText(count));
    }
    updateAccessibilityLabel();
}

// Joins the accessible names of both labels, so it has to run after either one changes.
void TimelineCalendarDayCell::updateAccessibilityLabel() {
    setAccessibleName(QStringLiteral("Calendar: ") + dateLabel->accessibleName() + QStringLiteral("; ") +
                      bottomDotsLabel->accessibleName());
}

void TimelineCalendarDayCell::setTextColor(const std::optional<QColor>& color) {
    _textColor = color;
    if (!color) {
        // A default palette lets the labels inherit the cell's colours again.
        dateLabel->setPalette(QPalette());
        bottomDotsLabel->setPalette(QPalette());
        return;
    }
    applyTextColor(*color);
}

void TimelineCalendarDayCell::applyTextColor(const QColor& color) {
    for (QLabel* label : {dateLabel, bottomDotsLabel}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
}

void TimelineCalendarDayCell::setFontSize(qreal size, bool bold) {
    _fontSize = size;
    QFont font = dateLabel->font();
    // Pixel sizes are whole numbers, so 14.6 becomes 15; _fontSize keeps the unrounded value.
    font.setPixelSize(int(std::lround(size)));
    font.setBold(bold);
    dateLabel->setFont(font);
}

QColor TimelineCalendarDayCell::labelColor() const { return palette().color(QPalette::WindowText); }

QColor TimelineCalendarDayCell::secondaryLabelColor() const {
    QColor c = labelColor();
    c.setAlphaF(0.6);
    return c;
}

QColor TimelineCalendarDayCell::secondaryFillColor() const {
    QColor c(120, 120, 128);
    c.setAlphaF(0.24);
    return c;
}

// The order matters: later steps override earlier ones, so an entry day's accent colour replaces
// the plain text colour, and today's neutral outline turns to the accent if it has entries.
void TimelineCalendarDayCell::configure(const CalendarCellState& state, int entryCount, Date now,
                                        const QColor& accentColor) {
    resetAppearance();
    const Date day = Date(state.date).startOfDay();
    // Both sides are starts of days, so the time of day drops out: today gives 0 seconds, and
    // tomorrow about 86400. The checks below allow under a second for floating-point error.
    const double difference = day.timeIntervalSince1970() - now.startOfDay().timeIntervalSince1970();
    setDate(Date(state.date), state.text);
    setEntryCount(entryCount);
    // Days of a neighbouring month keep their number and marks but return before the outline, bold
    // and accent steps, even if one of them is today.
    if (state.dateBelongsTo != CalendarDateOwner::ThisMonth) {
        setTextColor(secondaryLabelColor());
        return;
    }
    setTextColor(labelColor());
    if (std::abs(difference) < 1.0) {
        QColor outline = labelColor();
        outline.setAlphaF(0.5);
        setOutlineColor(outline);
        setFontSize(15, true);
    }
    if (entryCount >= 1) {
        if (std::abs(difference) < 1.0) {
            QColor outline = accentColor;
            outline.setAlphaF(0.5);
            setOutlineColor(outline);
        }
        setTextColor(accentColor);
        // The size equals the default, so only the weight changes.
        setFontSize(15, true);
    }
}

void TimelineCalendarDayCell::flashSelection() {
    // Into the fill by 0.1 s, held to 0.25 s, then fading on a slope that
    // would reach clear only after the end; the end clears it.
    const QColor fill = secondaryFillColor();
    QColor clear = fill;
    clear.setAlphaF(0);
    QColor fadedAtEnd = fill;
    // By the end, 0.5 of the duration has gone by on a fade that would need 0.8 of it, or 250 of
    // 400 ms. That leaves 0.375 of the fill's alpha: 0.24 drops to about 0.09.
    fadedAtEnd.setAlphaF(fill.alphaF() * (1.0 - 0.5 / 0.8));
    // A flash still running is stopped first, so picking the day again starts over from clear.
    m_flash->stop();
    m_contentBackground = clear;
    m_flash->setKeyValues({{0.0, clear}, {0.2, fill}, {0.5, fill}, {1.0, fadedAtEnd}});
    m_flash->start();
}

void TimelineCalendarDayCell::prepareForReuse() {
    CalendarDayCell::prepareForReuse();
    // Without this, a running flash would go on painting over the next day the cell shows.
    m_flash->stop();
    m_contentBackground.reset();
    resetAppearance();
}

void TimelineCalendarDayCell::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_contentBackground) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_contentBackground);
        painter.drawRoundedRect(QRectF(rect()), kContentRadius, kContentRadius);
    }
    // Half a pixel inwards, so that the 1-pixel outline, centred on its path, stays inside the
    // label's box.
    const QRectF number = QRectF(dateLabel->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_backgroundColor) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*_backgroundColor);
        painter.drawRoundedRect(number, kNumberRadius, kNumberRadius);
    }
    if (_outlineColor) {
        painter.setPen(QPen(*_outlineColor, dateBorderWidth()));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(number, kNumberRadius, kNumberRadius);
    }
    // Ended before the base class paints, since a widget can have only one active painter at a
    // time.
    painter.end();
    CalendarDayCell::paintEvent(event);
}
