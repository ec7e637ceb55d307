#pragma once

#include "core/Date.h"
#include "platform/ui/CalendarDayCell.h"

#include <QColor>

#include <optional>

class QLabel;
class QVariantAnimation;

// A day of the timeline's calendar: the day's number, a line of marks for the
// entries written that day, an optional outline round the number, and one
// spoken label for the whole day ("Calendar: 13 March 2026; 3 entries").
class TimelineCalendarDayCell : public CalendarDayCell {
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("dateCell");
    static constexpr qreal defaultFontSize = 15;
    static constexpr int flashDurationMs = 500;

    explicit TimelineCalendarDayCell(QWidget* parent = nullptr);

    QLabel* dateLabel = nullptr;
    QLabel* bottomDotsLabel = nullptr;
    qreal _fontSize = defaultFontSize;
    std::optional<QColor> _textColor;        // none: the palette's text colour
    std::optional<QColor> _backgroundColor;  // of the number; none: clear
    std::optional<QColor> _outlineColor;     // none: no outline

    // Back to the neutral look: no texts, no outline, plain 15 in the default colour.
    void resetAppearance();
    void setOutlineColor(const std::optional<QColor>& color);
    // The number shown is the text, else the date's day of the month.
    void setDate(Date date, const std::optional<QString>& text);
    // "", "•", "••", "•••", then "–––" for four or more.
    void setEntryCount(int count);
    void updateAccessibilityLabel();

    // The text colour of both labels, kept in _textColor.
    void setTextColor(const std::optional<QColor>& color);
    // The number's font, kept in _fontSize.
    void setFontSize(qreal size, bool bold);
    // 1 with an outline, else 0.
    qreal dateBorderWidth() const { return _outlineColor ? 1.0 : 0.0; }

    // Dresses the cell for a day the calendar shows: today outlined, days with
    // entries in the accent colour, days of another month in the secondary colour.
    void configure(const CalendarCellState& state, int entryCount, Date now, const QColor& accentColor);

    // A short flash of the background when the day is picked.
    void flashSelection();
    QVariantAnimation* selectionFlash() const { return m_flash; }
    // The background the flash paints now; none when there is none.
    std::optional<QColor> contentBackgroundColor() const { return m_contentBackground; }

    void prepareForReuse() override;

    // The label colours of the palette: primary text, and the dimmer one of
    // days outside the shown month.
    QColor labelColor() const;
    QColor secondaryLabelColor() const;
    QColor secondaryFillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTextColor(const QColor& color);

    QVariantAnimation* m_flash = nullptr;
    std::optional<QColor> m_contentBackground;
};
