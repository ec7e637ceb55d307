/*
 * Turns an entry and its two neighbours into what a row shows: date texts, day grouping, preview,
 * picture or mood, colours and a spoken label. configure() drives it: it empties the cell, builds
 * the date part, then sets a loading or failure text or hands over to fillAvailable(). Palette,
 * width and display options outlive configure() and should be set before it, since it reads them.
 * Late results come in through loadFinished() and imageFinished(), which ignore an entry or path
 * the cell no longer holds. Formatters and text caches are unlocked statics shared by all cells,
 * so cells must be filled on one thread.
 */
#include "timeline/ui/EntryTableViewCellV3.h"

#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "entrystore/TimeZone.h"
#include "platform/LocalizedDateFormatter.h"
#include "timeline/ui/PreviewTextLayout.h"
#include "timeline/ui/TimelineThumbnailCache.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <unicode/locid.h>

#include <cmath>

namespace {

// The preview never takes more than this much of the text: three lines of a
// row hold far less, and long entries must not cost more than short ones.
constexpr qsizetype kPreviewLength = 1000;

struct Formatters {
    LocalizedDateFormatter fullDate{QStringLiteral("dMMMMyyyy")};
    LocalizedDateFormatter monthYear{QStringLiteral("MMMyyyy")};
    LocalizedDateFormatter month{QStringLiteral("MMMM"), LocalizedDateFormatter::Kind::FixedPattern};
    LocalizedDateFormatter day{QStringLiteral("d"), LocalizedDateFormatter::Kind::FixedPattern};
    LocalizedDateFormatter shortWeekday{QStringLiteral("EEE"), LocalizedDateFormatter::Kind::FixedPattern};
    LocalizedDateFormatter weekday{QStringLiteral("EEEE"), LocalizedDateFormatter::Kind::FixedPattern};
    LocalizedDateFormatter time{QString(), LocalizedDateFormatter::Kind::ShortTime};
};

// Shared by all rows and only re-pointed to each row's zone.
Formatters& prepareFormatters(const TimeZone& zone) {
    // Built at the first call and kept. The next call points the same formatters to another zone,
    // so a caller must format at once and not hold the reference.
    static Formatters formatters;
    for (LocalizedDateFormatter* f : {&formatters.fullDate, &formatters.monthYear, &formatters.month, &formatters.day,
                                      &formatters.shortWeekday, &formatters.weekday, &formatters.time})
        f->setTimeZone(zone.identifier());
    return formatters;
}

// The day a moment falls on in a zone, as a day count.
qint64 dayNumber(Date date, const TimeZone& zone) {
    // The offset is added before dividing, so days break at the zone's midnight. floor() matters
    // before 1970: a local time of -3600 s is day -1, while a plain cast would give 0 and merge it
    // with 1 January.
    const double local = date.timeIntervalSince1970() + zone.secondsFromGMT(date);
    return qint64(std::floor(local / 86400.0));
}

// A day (or minute) as the clocks of a zone read it, in a locale. A row's
// date texts are the same for every moment of one day (its time for every
// moment of one minute), and rows of one day come together: each text is
// formatted once and kept under the whole of what it depends on.
struct ClockKey {
    QString zone;
    QByteArray locale;
    // Counts days or minutes, and the key does not say which; so each cache must keep to one unit.
    qint64 number = 0;
    bool operator==(const ClockKey&) const = default;
};

// QHash finds this by its name. Equal keys must hash alike, so hash no field that operator==
// leaves out.
size_t qHash(const ClockKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.zone, key.locale, key.number);
}

// With an offset of 3600 s, the moment 84600 reads 88200 s locally: day 1 for a unit of 86400,
// minute 1470 for a unit of 60.
ClockKey clockKey(const TimeZone& zone, Date date, int unitSeconds) {
    const double local = date.timeIntervalSince1970() + zone.secondsFromGMT(date);
    return {zone.identifier(), QByteArray(icu::Locale::getDefault().getName()),
            qint64(std::floor(local / double(unitSeconds)))};
}

// Calls make() only on a miss and returns a copy, so a text handed out survives a later clearing
// of the cache.
template <typename T, typename Make>
T kept(QHash<ClockKey, T>& cache, const ClockKey& key, Make make) {
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // Dropping everything at the limit bounds the memory without tracking use; dropped texts are
    // simply formatted again.
    if (cache.size() >= 4096) cache.clear();
    return *cache.insert(key, make());
}

struct DayTexts {
    QString day, month, monthYear, fullDate, shortWeekday, weekday;
};

// The first row of a day formats all six texts together; later rows of that day, locale and zone
// take them from the cache.
DayTexts dayTexts(const TimeZone& zone, Date date) {
    static QHash<ClockKey, DayTexts> cache;
    return kept(cache, clockKey(zone, date, 86400), [&] {
        Formatters& f = prepareFormatters(zone);
        const double at = date.timeIntervalSince1970();
        return DayTexts{f.day.string(at),      f.month.string(at),        f.monthYear.string(at),
                        f.fullDate.string(at), f.shortWeekday.string(at), f.weekday.string(at)};
    });
}

// Has a cache of its own because its keys count minutes: 10:15:05 and 10:15:50 share one text.
QString timeText(const TimeZone& zone, Date date) {
    static QHash<ClockKey, QString> cache;
    return kept(cache, clockKey(zone, date, 60),
                [&] { return prepareFormatters(zone).time.string(date.timeIntervalSince1970()); });
}

// The year of a moment as the clocks of the row's zone read it, so that the
// icon's month line and day number agree on New Year's Eve.
int yearOf(const TimeZone& zone, Date date) { return zone.wallClock(date).date().year(); }

// Whether the neighbour joins the row's day group.
bool joins(const EntryV3::Ptr& neighbour, Date date, const std::optional<TimeZone>& rowZone, const TimeZone& zone) {
    if (!neighbour) return false;
    const auto otherDate = neighbour->_date();
    if (!otherDate) return false;
    // The offsets are compared at the row's moment. configure() always passes a set rowZone, so a
    // neighbour without a zone does not join.
    if (!EntryTableViewCellV3::hasSameUTCOffset(neighbour->_timezone(), rowZone, date)) return false;
    // Both moments are counted in the row's zone, so that one midnight decides for the pair.
    return dayNumber(*otherDate, zone) == dayNumber(date, zone);
}

// Cuts the text without splitting a surrogate pair.
qsizetype previewLength(const QString& text, qsizetype limit) {
    qsizetype n = std::min(text.size(), limit);
    // With a limit of 3, two letters followed by an emoji (4 units) are cut to 2, as the third
    // unit is only the emoji's first half. An uncut text is left alone.
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate()) --n;
    return n;
}

// The present year, read again at most once a second: rows are filled by
// the hundred while scrolling.
int currentYear() {
    static double readAt = -10;
    static int year = 0;
    const Date now = Date::now();
    // The absolute difference also catches a clock that was set back, which would otherwise keep
    // the old year until time caught up.
    if (std::abs(now.timeIntervalSince1970() - readAt) > 1) {
        readAt = now.timeIntervalSince1970();
        year = now.dateComponents().year;
    }
    return year;
}

// The characters a line of previews held lately, per preview width and text
// size (0: none yet).
double& lineFill(int width, float size) {
    static QHash<std::pair<int, int>, double> fills;
    // Sizes are keyed in quarter pixels: 13.0 and 13.1 both give 52, 13.25 gives 53.
    const std::pair<int, int> key(width, int(std::lround(size * 4)));
    // Only a new key may clear the table. The returned reference points into it, so it must not be
    // used after another call of lineFill().
    if (!fills.contains(key) && fills.size() >= 16) fills.clear();
    return fills[key];
}

// The preview size counts logical pixels; rich text counts points.
double previewPoints(float pixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 dots per inch, 16 pixels become 12 points. A missing screen or a density of zero falls
    // back to 96.
    return double(pixels) * 72.0 / (dpi > 0 ? dpi : 96.0);
}

}  // namespace

EntryTableViewCellV3::EntryTableViewCellV3() {
    resetContents();
}

EntryTableViewCellV3::~EntryTableViewCellV3() = default;

void EntryTableViewCellV3::setPalette(const QPalette& palette) {
    m_palette = palette;
    // The style follows the palette itself: a window darker than its text means dark, equal
    // lightness means light. The preview's text colour is taken at the next configure().
    m_style = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
                  ? UserInterfaceStyle::Dark
                  : UserInterfaceStyle::Light;
    applyThemeColors();
}

void EntryTableViewCellV3::setTextWidth(int width) {
    width = std::max(width, 20);
    if (width == m_textWidth) return;
    m_textWidth = width;
    // Wraps again the text that was cut for the earlier width; how much text is taken is decided
    // only in configure().
    if (m_preview) m_preview->setWidth(previewWidth());
}

// Compares offsets and not zone names, so two zones can agree in winter and differ in summer. Two
// missing zones agree; a missing and a set one do not.
bool EntryTableViewCellV3::hasSameUTCOffset(const std::optional<TimeZone>& a, const std::optional<TimeZone>& b,
                                            Date at) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return a->secondsFromGMT(at) == b->secondsFromGMT(at);
}

void EntryTableViewCellV3::setDisplayOptions(bool showFullDetail, bool showTime, bool showDayOfWeek, bool showYear,
                                             bool hideCalendarIcon, bool hideContents) {
    m_showFullDetail = showFullDetail;
    m_showTime = showTime;
    m_showDayOfWeek = showDayOfWeek;
    m_showYear = showYear;
    m_hideCalendarIcon = hideCalendarIcon;
    m_hideContents = hideContents;
    // The copy is needed because configure() first resets m_entry, which would empty a reference
    // to it. The neighbours are passed as null, so the row stands ungrouped until it is configured
    // with them again.
    if (m_entry) configure(EntryV3::Ptr(m_entry), nullptr, nullptr);
}

// Clears what belongs to one entry. Palette, width, display options and the load callback stay, so
// the cell can be filled again at once.
void EntryTableViewCellV3::resetContents() {
    m_entry.reset();
    m_topEntryReference.reset();
    m_bottomEntryReference.reset();
    m_available = false;
    m_imageStateValid = true;
    // Read once per filling, so that measuring, cutting and laying out the preview all use the
    // same size.
    m_previewTextSize = SettingsV3::floatValue(SettingsV3::Key::textSizePreview);

    m_calendarHidden = false;
    m_calendarAlpha = 1;
    m_contentAlpha = 1;
    m_calendarTop.clear();
    m_calendarMain.clear();
    m_weather.clear();
    m_topInfo.clear();
    m_entryText.clear();
    m_preview.reset();
    m_entryTextColor = m_palette.color(QPalette::Text);
    m_bottomInfo.clear();

    m_rightWidth = 0;
    m_previewImagePath.clear();
    m_previewImage = QImage();
    m_previewWhiteBackground = false;
    m_attachmentCount.clear();
    m_rightShadowOpacity = 0;
    m_mood.clear();
    m_moodSmall.clear();

    m_separatorVisible = true;
    m_accessibilityLabel.clear();
    applyThemeColors();
}

void EntryTableViewCellV3::applyThemeColors() {
    const auto theme = m_style == UserInterfaceStyle::Dark ? ThemesV3::getDarkTheme() : ThemesV3::getLightTheme();
    const auto colors = ThemesV3::obtainColorProperties(theme, m_style);
    // A theme may leave either colour unset; the palette's highlight pair then stands in.
    m_calendarIconColor = colors.calendarIconColor.value_or(m_palette.color(QPalette::Highlight));
    m_calendarTextColor = colors.calendarTextColor.value_or(m_palette.color(QPalette::HighlightedText));
}

void EntryTableViewCellV3::updateSelectionAppearance(bool selected, bool highlighted) {
    const QColor tint = m_palette.color(QPalette::Highlight).isValid() ? m_palette.color(QPalette::Highlight)
                                                                        : QColor(0, 122, 255);
    // A fifth of the tint is added to the base, so each component stays within 0.8 to 1.0 in light
    // style and 0.2 to 0.4 in dark. A component of 0.5 gives 0.9 or 0.3.
    const double base = m_style == UserInterfaceStyle::Dark ? 0.2 : 0.8;
    // Highlighted wins over selected when both are set.
    if (highlighted)
        m_background = QColor::fromRgbF(float(tint.redF() / 5 + base), float(tint.greenF() / 5 + base),
                                        float(tint.blueF() / 5 + base), 1.0f);
    else if (selected)
        m_background = m_palette.color(QPalette::AlternateBase);
    else
        m_background = m_palette.color(QPalette::Base);
}

int EntryTableViewCellV3::previewWidth() const {
    // The right column and its gap are taken off only when there is one, so m_rightWidth must be
    // final before the preview is laid out.
    return std::max(20, m_textWidth - (m_rightWidth > 0 ? int(m_rightWidth) + kRightGap : 0));
}

QString EntryTableViewCellV3::entryText() const {
    return m_preview ? m_preview->text() : m_entryText;
}

void EntryTableViewCellV3::setPlainEntryText(const QString& text) {
    // entryText() prefers the preview, so a leftover one would hide the plain text set here.
    m_preview.reset();
    m_entryText = text;
}

void EntryTableViewCellV3::configure(const EntryV3::Ptr& entry, const EntryV3::Ptr& topEntry,
                                     const EntryV3::Ptr& bottomEntry) {
    // This empties the cell's own pointers, so the arguments must not be references to them;
    // loadFinished() and setDisplayOptions() pass copies.
    resetContents();
    if (!entry) return;
    m_entry = entry;
    m_topEntryReference = topEntry;
    m_bottomEntryReference = bottomEntry;

    m_available = entry->available() && !entry->missing();
    m_contentAlpha = m_available ? 1.0 : 0.5;
    m_calendarAlpha = m_hideCalendarIcon ? 0 : 1;
    const std::optional<TimeZone> entryZone = entry->_timezone();
    const TimeZone zone = entryZone.value_or(TimeZone::current());

    QStringList spoken;
    const auto date = entry->_date();
    if (m_available && date) {
        const DayTexts texts = dayTexts(zone, *date);
        const bool sameOffsetAsDevice = hasSameUTCOffset(zone, TimeZone::current(), *date);
        // The row's own missing zone counts as the device's zone.
        const std::optional<TimeZone> rowZone = zone;
        const bool joinsAbove = joins(topEntry, *date, rowZone, zone);
        const bool joinsBelow = joins(bottomEntry, *date, rowZone, zone);
        // The first row of a day group carries the icon, so a row joined to the one above hides
        // its own. The separator goes where the group continues below.
        if (joinsAbove) m_calendarAlpha = 0;
        if (joinsBelow) m_separatorVisible = false;
        const bool grouped = joinsAbove || joinsBelow;

        m_calendarMain = texts.day;
        if (m_showFullDetail)
            m_calendarTop = texts.monthYear;
        else
            m_calendarTop = currentYear() == yearOf(zone, *date) && !m_showYear ? texts.month : texts.monthYear;
        spoken << QStringLiteral("Entry") << texts.fullDate;

        const QString time = timeText(zone, *date);
        const QString& shortDay = texts.shortWeekday;
        const QString& longDay = texts.weekday;
        const QString groupPart = QStringLiteral("(Part of entry day group)");
        const QString timePart = QStringLiteral("Time: ") + time;
        // Rows of a day group need their time to be told apart. With only the weekday option on, a
        // lone row shows the long weekday, a grouped one the short weekday and the time. The
        // spoken label uses the long form in both.
        if (m_showFullDetail || (m_showTime && m_showDayOfWeek) || (m_showDayOfWeek && grouped)) {
            m_topInfo = shortDay + QLatin1Char(' ') + time;
            spoken << longDay;
            if (grouped) spoken << groupPart;
            spoken << timePart;
        } else if (m_showTime || grouped) {
            m_topInfo = time;
            if (grouped) spoken << groupPart;
            spoken << timePart;
        } else if (m_showDayOfWeek) {
            m_topInfo = longDay;
            spoken << longDay;
        }
        if (!sameOffsetAsDevice) {
            if (const auto abbreviation = zone.abbreviation(*date)) {
                // trimmed() removes the leading space when no time or weekday was set and the
                // abbreviation stands alone.
                m_topInfo = (m_topInfo + QStringLiteral(" (") + *abbreviation + QLatin1Char(')')).trimmed();
                spoken << *abbreviation;
            }
        }
    }

    // Tested before availability, so an entry not yet loaded shows the loading text even when it
    // is unavailable. The load is asked for at each filling until the entry is loaded.
    if (!entry->loaded()) {
        setPlainEntryText(QStringLiteral("Loading..."));
        if (m_loadRequest) m_loadRequest(entry);
    } else if (!m_available) {
        // An entry neither downloading nor missing gets no text here, and its spoken state becomes
        // "Unavailable".
        if (entry->downloading()) {
            const auto errors = entry->downloadErrors();
            setPlainEntryText(errors.isEmpty()
                                  ? QStringLiteral("Downloading...")
                                  : QStringLiteral("Download Error: ") + errors.first().localizedDescription());
        } else if (entry->missing()) {
            setPlainEntryText(QStringLiteral("Failed to load data."));
        }
    } else {
        fillAvailable(entry, spoken);
    }

    if (m_available) {
        // The whole text is spoken, not the part cut for the preview, unless contents are hidden.
        QString text;
        if (const auto rich = entry->_attributedText())
            text = rich->string();
        else if (const auto plain = entry->_plainText())
            text = *plain;
        if (!text.trimmed().isEmpty())
            spoken << (m_hideContents ? QStringLiteral("Entry Text Hidden") : QStringLiteral("Entry Text: ") + text);
    } else {
        const QString state = entryText();
        spoken << QStringLiteral("Entry Details Unknown")
               << QStringLiteral("State: ") + (state.isEmpty() ? QStringLiteral("Unavailable") : state);
    }
    m_accessibilityLabel = spoken.join(QStringLiteral("; "));
}

// Settles the right column first, because the preview's width depends on it. What it adds to
// spoken comes before the entry text, which configure() appends afterwards.
void EntryTableViewCellV3::fillAvailable(const EntryV3::Ptr& entry, QStringList& spoken) {
    const auto weather = entry->_weather();
    const auto mood = entry->_mood();
    m_weather = weather.value_or(QString());

    const QStringList attachments = entry->_attachmentNamesOrder().value_or(QStringList());
    const auto firstLocation =
        attachments.isEmpty() ? std::nullopt : entry->getUrlForAttachment(attachments.first());
    // A picture takes the right column and moves the mood to its small form. Without a location
    // for the first attachment, the mood gets the column to itself.
    if (firstLocation) {
        m_rightShadowOpacity = SHADOW_OPACITY_CONSTANT;
        m_previewImagePath = *firstLocation;
        m_previewWhiteBackground = true;
        auto& cache = TimelineThumbnailCache::shared();
        // On a miss the row stays without its picture until imageFinished() brings it for this
        // path.
        if (const auto image = cache.cachedImage(m_previewImagePath))
            m_previewImage = *image;
        else
            cache.request(m_previewImagePath);
        m_moodSmall = mood.value_or(QString());
        m_rightWidth = RIGHT_SIZE_MAX_CONSTANT;
        // Counts the attachments beyond the one shown: three give "2+".
        if (attachments.size() >= 2) m_attachmentCount = QString::number(attachments.size() - 1) + QLatin1Char('+');
    } else if (mood) {
        m_mood = *mood;
        m_rightWidth = RIGHT_SIZE_MAX_CONSTANT * 0.9;
    }

    if (const auto tags = entry->_tags(); tags && !tags->isEmpty()) {
        QStringList marked;
        for (const QString& tag : *tags) marked << QLatin1Char('#') + tag;
        m_bottomInfo = marked.join(QLatin1Char(' '));
    }

    m_entryTextColor = m_palette.color(QPalette::Text);
    if (m_hideContents) {
        setPlainEntryText(QStringLiteral("Click to View"));
    } else {
        std::optional<AttributedString> text = entry->_attributedText();
        if (!text) {
            if (const auto plain = entry->_plainText()) text = AttributedString(*plain);
        }
        if (text && text->length() > 0) {
            // Only what three lines of the row show and a little of a fourth
            // (so that the third is whole) is laid out: first as much as
            // three lines of previews held lately, then as much as the
            // font's average letter suggests; when that proves too little
            // (narrow letters, larger rich text), the cap.
            QFont average;
            average.setPixelSize(std::max(8, int(std::lround(m_previewTextSize))));
            const double perLine = previewWidth() / std::max(1.0, QFontMetricsF(average).averageCharWidth());
            double& filled = lineFill(previewWidth(), m_previewTextSize);
            // A width of 280 with letters averaging 7 gives 40 per line, so 152 characters. If
            // lines lately held 38, byFill for three lines is 125 + 16 = 141.
            const qsizetype byFont = qsizetype(perLine * 3.6) + 8;
            const qsizetype byFill = filled > 0 ? qsizetype(filled * kPreviewLines * 1.1) + 16 : byFont;
            qsizetype tried = 0;
            for (const qsizetype limit : {byFill, byFont, kPreviewLength}) {
                // A limit no larger than the last would repeat the same layout; this happens when
                // no fill is known and byFill equals byFont.
                if (limit <= tried) continue;
                tried = limit;
                const qsizetype length = previewLength(text->string(), std::min(kPreviewLength, limit));
                // Laid out here, once, not while painting.
                m_preview = std::make_unique<PreviewTextLayout>(
                    text->substring(0, length).reformatted(previewPoints(m_previewTextSize), m_entryTextColor, true),
                    previewWidth(), kPreviewLines);
                // A line beyond the shown ones proves that the last shown line is full. Otherwise
                // more text is tried, unless the text or the cap is used up.
                if (length >= text->length() || limit >= kPreviewLength || m_preview->lineCount() > kPreviewLines)
                    break;
            }
            // Only full previews teach the average; a short text would pull it down. An average of
            // 40 and a new 30 give 39, so one odd entry shifts it little.
            if (m_preview->lineCount() > kPreviewLines) {
                const double held = double(m_preview->shownLength()) / kPreviewLines;
                filled = filled > 0 ? 0.9 * filled + 0.1 * held : held;
            }
        }
    }

    if (mood) spoken << QStringLiteral("Mood: ") + *mood;
    if (weather) spoken << QStringLiteral("Weather: ") + *weather;
    if (!attachments.isEmpty())
        spoken << QString::number(attachments.size()) + QStringLiteral(" image") +
                      (attachments.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" attached");
}

void EntryTableViewCellV3::loadFinished(const EntryV3::Ptr& entry, bool success) {
    // The cell may have been given another entry while the load ran; its result must not overwrite
    // the new contents.
    if (!entry || entry != m_entry) return;
    if (success) {
        // Copied because configure() resets both members before it stores its arguments.
        const EntryV3::Ptr top = m_topEntryReference;
        const EntryV3::Ptr bottom = m_bottomEntryReference;
        configure(entry, top, bottom);
    } else {
        setPlainEntryText(QStringLiteral("Failed to load data."));
    }
}

void EntryTableViewCellV3::imageFinished(const QString& path, bool success) {
    // A cell without a picture has an empty path, so an empty one must not count as a match.
    if (path.isEmpty() || path != m_previewImagePath) return;
    if (!success) {
        m_imageStateValid = false;
        return;
    }
    // The picture is fetched from the cache and not passed in; if it is no longer there, the cell
    // keeps what it had.
    if (const auto image = TimelineThumbnailCache::shared().cachedImage(path)) m_previewImage = *image;
}
