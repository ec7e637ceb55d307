/*
 * Finds dates, with an optional time of day, in free text and turns each into seconds since 1970.
 * The constructor gathers month, day and am/pm words in the user's language and in English, and
 * the locale's order of numeric dates. matches then walks the text and tries five written forms at
 * each word start, each with a fresh Scanner that fills a Fields. A strict ICU calendar turns the
 * fields into a time and thereby refuses impossible dates. The stored calendar is set last during
 * construction, so its presence means that the word lists are complete.
 */
#include "platform/DateDetector.h"

#include <QStringView>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

// Outside the anonymous namespace: DateDetector::Data holds these, and a
// class with linkage may not hold a type without it.
namespace datedetector {

// A word and the value it stands for (a month, a day offset, 0 for am, 1 for pm).
struct Word {
    QString text;  // lower case, without a trailing full stop
    int value = 0;
};

}  // namespace datedetector

namespace {

using datedetector::Word;

// Copies the characters, so the result may outlive the ICU string, whose units are 16 bits wide
// like QChar.
QString toQString(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

void addWord(std::vector<Word>& words, QString text, int value) {
    text = text.trimmed().toLower();
    // Scanner::word takes a full stop after a word by itself, so "Sept." is kept as "sept" and
    // fits both spellings.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text.isEmpty())
        return;
    // A word already listed keeps its first value. The constructor adds the locale's words before
    // the English ones, so the locale's meaning wins.
    for (const Word& w : words)
        if (w.text == text)
            return;
    words.push_back({text, value});
}

// Longest first, so "march" wins over "mar".
void sortLongestFirst(std::vector<Word>& words) {
    // Scanner::word returns the first fit, so the order decides when a shorter word ends at a
    // space or stop inside a longer one. Words of equal length keep the order they were added in.
    std::stable_sort(words.begin(), words.end(),
                     [](const Word& a, const Word& b) { return a.text.size() > b.text.size(); });
}

bool addMonthNames(std::vector<Word>& months, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return false;
    // Some languages write a month differently inside a date and on its own, so both contexts are
    // read.
    for (auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
        for (auto width : {icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED}) {
            int32_t count = 0;
            const icu::UnicodeString* names = symbols.getMonths(count, context, width);
            // The array belongs to symbols; values are 1-based here, and resolve takes the one off
            // again for ICU.
            for (int32_t i = 0; names && i < count; ++i)
                addWord(months, toQString(names[i]), i + 1);
        }
    }
    return true;
}

bool addAmPm(std::vector<Word>& markers, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return false;
    int32_t count = 0;
    const icu::UnicodeString* names = symbols.getAmPmStrings(count);
    // Index 0 is am and 1 is pm; parseTime relies on these two values.
    for (int32_t i = 0; names && i < count && i < 2; ++i)
        addWord(markers, toQString(names[i]), i);
    return true;
}

bool addRelativeDays(std::vector<Word>& words, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, status);
    if (U_FAILURE(status))
        return false;
    // In English these give "today", "yesterday" and "tomorrow".
    const std::pair<UDateDirection, int> days[] = {
        {UDAT_DIRECTION_THIS, 0}, {UDAT_DIRECTION_LAST, -1}, {UDAT_DIRECTION_NEXT, 1}};
    for (const auto& [direction, offset] : days) {
        icu::UnicodeString text;
        formatter.format(direction, UDAT_ABSOLUTE_DAY, text, status);
        if (U_FAILURE(status))
            return false;
        addWord(words, toQString(text), offset);
    }
    return true;
}

// The order of year, month and day in the locale's short date pattern, as
// "YMD"-style letters.
std::optional<QString> numericFieldOrder(const icu::SimpleDateFormat& format) {
    icu::UnicodeString pattern;
    format.toPattern(pattern);
    QString order;
    bool quoted = false;
    // For example "M/d/yy" gives "MDY": a repeated letter counts once, and letters between quotes
    // are plain text, not fields.
    for (QChar c : toQString(pattern)) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        QChar field;
        if (c == u'y' || c == u'Y' || c == u'u' || c == u'r')
            field = u'Y';
        else if (c == u'M' || c == u'L')
            field = u'M';
        else if (c == u'd')
            field = u'D';
        if (!field.isNull() && !order.contains(field))
            order.append(field);
    }
    // Without all three fields the order is of no use to tryNumeric, and the constructor leaves
    // the detector invalid.
    if (order.size() != 3)
        return std::nullopt;
    return order;
}

}  // namespace

// Filled by the constructor and only read afterwards; a null calendar means that the set-up
// stopped early.
struct DateDetector::Data {
    std::unique_ptr<icu::Calendar> calendar;  // non-lenient, user's calendar and zone
    std::vector<Word> months;
    std::vector<Word> relativeDays;
    std::vector<Word> amPm;
    QString numericOrder;   // e.g. "MDY"
    // First year of the hundred-year window in which two-digit years are placed, counted in the
    // user's calendar.
    int twoDigitYearStart = 0;
    int currentEra = 0;
    int currentYear = 0;
    // Taken once in the constructor: relative days count from this moment for as long as the
    // object lives.
    UDate now = 0;
};

namespace {

// A cursor over the text with the small pieces the date forms are made of.
class Scanner {
public:
    // Keeps a view, not a copy, so the text must outlive the scanner. The reading methods move the
    // position only when they succeed; a caller that combines several must reset it or drop the
    // scanner on failure.
    Scanner(QStringView text, qsizetype pos) : m_text(text), m_pos(pos) {}

    qsizetype pos() const { return m_pos; }
    void reset(qsizetype pos) { m_pos = pos; }
    bool atEnd() const { return m_pos >= m_text.size(); }

    static bool isLetterOrDigitAt(QStringView text, qsizetype i) {
        // Positions outside the text count as no letter, so its start and end are word boundaries.
        if (i < 0 || i >= text.size())
            return false;
        char32_t c = text[i].unicode();
        // The index may fall on either half of a surrogate pair, as callers look both ahead and
        // behind; the whole character is tested in both cases.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        else if (QChar::isLowSurrogate(c) && i > 0 && text[i - 1].isHighSurrogate())
            c = QChar::surrogateToUcs4(text[i - 1], text[i]);
        // Marks count too, so a combining accent stays part of its word.
        return QChar::isLetterOrNumber(c) || QChar::isMark(c);
    }
    // Not glued to a letter or digit after the current position.
    bool atWordEnd() const { return !isLetterOrDigitAt(m_text, m_pos); }

    bool spaces(bool required) {
        const qsizetype start = m_pos;
        while (!atEnd() && m_text[m_pos].isSpace())
            ++m_pos;
        // With required false this cannot fail; it just skips what blanks there are.
        return !required || m_pos > start;
    }
    bool literal(QChar c) {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    bool oneOf(QStringView chars, QChar* which) {
        if (atEnd() || !chars.contains(m_text[m_pos]))
            return false;
        *which = m_text[m_pos++];
        return true;
    }
    // A whole run of decimal digits of an allowed length.
    std::optional<int> number(int minDigits, int maxDigits, int* digits = nullptr) {
        qsizetype end = m_pos;
        int value = 0;
        // Stopping at nine digits keeps the value within an int.
        while (end < m_text.size() && m_text[end].isDigit() && end - m_pos < 9) {
            value = value * 10 + m_text[end].digitValue();
            ++end;
        }
        const int count = int(end - m_pos);
        // A run that goes on is refused rather than cut: "20245" is no four-digit year, and "2024"
        // is no two-digit day.
        if (count < minDigits || count > maxDigits || (end < m_text.size() && m_text[end].isDigit()))
            return std::nullopt;
        m_pos = end;
        if (digits)
            *digits = count;
        return value;
    }
    // The longest of the words (case-insensitive) that is not glued to a
    // letter after it; a full stop after it is taken along.
    std::optional<int> word(const std::vector<Word>& words) {
        for (const Word& w : words) {
            if (m_text.size() - m_pos < w.text.size())
                continue;
            if (m_text.mid(m_pos, w.text.size()).compare(w.text, Qt::CaseInsensitive) != 0)
                continue;
            const qsizetype end = m_pos + w.text.size();
            // Goes on to shorter words, since one of them may still end at a word boundary here.
            if (isLetterOrDigitAt(m_text, end))
                continue;
            m_pos = end;
            literal(QLatin1Char('.'));
            return w.value;
        }
        return std::nullopt;
    }
    bool keyword(QLatin1StringView word) {
        if (m_text.size() - m_pos < word.size() ||
            m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0 ||
            isLetterOrDigitAt(m_text, m_pos + word.size()))
            return false;
        m_pos += word.size();
        return true;
    }
    // An English ordinal suffix that fits the day: 1st, 2nd, 3rd, 4th, 11th...
    bool ordinalSuffix(int day) {
        // The tens decide first: 11 has tens 1 and takes "th", while 21 has tens 2 and ones 1 and
        // takes "st". A wrong suffix such as "5rd" is left unread, and the callers' next check
        // then refuses the date.
        const int tens = day % 100 / 10, ones = day % 10;
        const char* suffix = tens == 1 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
        return keyword(QLatin1StringView(suffix));
    }

private:
    QStringView m_text;
    qsizetype m_pos;
};

struct Fields {
    std::optional<int> year;  // none: the current year
    int month = 0;            // 1-based
    int day = 0;
    int dayOffset = 0;        // relative days: added to today
    bool relative = false;
    // A date without a time stands for noon of that day.
    int hour = 12;
    int minute = 0;
};

struct Time {
    int hour = 0;
    int minute = 0;
};

// "14:30", "2:30 pm", "2pm" (with the locale's or English markers).
std::optional<Time> parseTime(Scanner& s, const std::vector<Word>& amPm) {
    // A failed parse puts the scanner back here, so callers can go on as if no time had been
    // tried.
    const qsizetype start = s.pos();
    const auto hour = s.number(1, 2);
    if (!hour) return std::nullopt;
    std::optional<int> minute;
    const qsizetype beforeColon = s.pos();
    if (s.literal(QLatin1Char(':'))) {
        minute = s.number(2, 2);
        // The colon is given back when two digits do not follow, as it may be plain punctuation.
        if (!minute) s.reset(beforeColon);
    }
    const qsizetype beforeMarker = s.pos();
    s.spaces(false);
    const auto marker = s.word(amPm);
    // Gives the blanks back too, so a match does not end in them.
    if (!marker) s.reset(beforeMarker);
    Time t{*hour, minute.value_or(0)};
    bool valid = t.minute <= 59 && s.atWordEnd();
    if (marker) {
        valid = valid && t.hour >= 1 && t.hour <= 12;
        // The remainder turns 12 into 0 before the afternoon's 12 is added: 12 am gives 0, 12 pm
        // gives 12, 2 pm gives 14.
        t.hour = t.hour % 12 + (*marker == 1 ? 12 : 0);
    } else {
        valid = valid && minute && t.hour <= 23;  // a bare number is no time
    }
    if (!valid) {
        s.reset(start);
        return std::nullopt;
    }
    return t;
}

// A time after a date: " 14:30", ", 2pm", " at 2:30 pm". Leaves the scanner
// untouched when there is none.
void parseTrailingTime(Scanner& s, const std::vector<Word>& amPm, Fields& f) {
    const qsizetype start = s.pos();
    s.spaces(false);
    if (s.literal(QLatin1Char(','))) {
        s.spaces(false);
    } else if (s.pos() > start && s.keyword(QLatin1StringView("at"))) {
        if (!s.spaces(true)) {
            s.reset(start);
            return;
        }
    } else if (s.pos() == start) {
        return;  // glued to the date
    }
    if (const auto t = parseTime(s, amPm)) {
        f.hour = t->hour;
        f.minute = t->minute;
    } else {
        // The comma or blank is not part of the match when no time follows; the date keeps its
        // noon.
        s.reset(start);
    }
}

// ", 2024" or " 2024" after a day and month; the scanner stays when none.
std::optional<int> parseTrailingYear(Scanner& s) {
    const qsizetype start = s.pos();
    s.literal(QLatin1Char(','));
    if (s.spaces(true)) {
        const qsizetype at = s.pos();
        // Exactly four digits are wanted, so in "5 March 14:30" the 14 is left for
        // parseTrailingTime.
        if (const auto year = s.number(4, 4); year && s.atWordEnd() && !s.literal(QLatin1Char(':'))) return year;
        s.reset(at);
    }
    s.reset(start);
    return std::nullopt;
}

}  // namespace

DateDetector::DateDetector() : d(std::make_unique<Data>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    // Each early return in this constructor leaves d->calendar null, so isValid is false and
    // matches finds nothing.
    if (U_FAILURE(status) || !calendar)
        return;
    // Strict, so that ICU reports an error for 31 April instead of rolling it over to 1 May.
    calendar->setLenient(false);
    d->now = icu::Calendar::getNow();
    calendar->setTime(d->now, status);
    d->currentEra = calendar->get(UCAL_ERA, status);
    d->currentYear = calendar->get(UCAL_YEAR, status);

    std::unique_ptr<icu::DateFormat> shortDate(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    // Only SimpleDateFormat gives access to the pattern and to the start of the two-digit-year
    // window.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(shortDate.get());
    if (U_FAILURE(status) || !simple)
        return;
    const auto order = numericFieldOrder(*simple);
    const UDate centuryStart = simple->get2DigitYearStart(status);
    // A clone converts the window's start to a year, which leaves the main calendar's time alone.
    std::unique_ptr<icu::Calendar> probe(calendar->clone());
    probe->setTime(centuryStart, status);
    d->twoDigitYearStart = probe->get(UCAL_YEAR, status);
    // ICU calls do nothing once status holds an error, so this one check covers the calls above.
    if (U_FAILURE(status) || !order)
        return;
    d->numericOrder = *order;

    const icu::Locale english = icu::Locale::getEnglish();
    // English words are recognised beside the locale's own in any language.
    if (!addMonthNames(d->months, locale) || !addMonthNames(d->months, english) ||
        !addRelativeDays(d->relativeDays, locale) || !addRelativeDays(d->relativeDays, english) ||
        !addAmPm(d->amPm, locale) || !addAmPm(d->amPm, english))
        return;
    // The last stop of "a.m." is missing on purpose, as Scanner::word takes it along.
    addWord(d->amPm, QStringLiteral("a.m"), 0);
    addWord(d->amPm, QStringLiteral("p.m"), 1);
    // Sorting has to wait until both languages and the extra markers are in.
    sortLongestFirst(d->months);
    sortLongestFirst(d->relativeDays);
    sortLongestFirst(d->amPm);
    d->calendar = std::move(calendar);
}

DateDetector::~DateDetector() = default;

bool DateDetector::isValid() const {
    return d->calendar != nullptr;
}

QList<DateDetector::Match> DateDetector::matches(const QString& text) const {
    QList<Match> found;
    if (!isValid())
        return found;
    // resolve changes the calendar's fields and leniency, so each call works on its own copy and
    // the stored one stays as it was.
    std::unique_ptr<icu::Calendar> calendar(d->calendar->clone());
    if (!calendar)
        return found;
    const QStringView view(text);

    // Year of a two-digit year in the century window.
    auto fullYear = [&](int year, int digits) {
        // The count of digits decides, not the value. With a window starting in 1950, "60" gives
        // 1960, while "30" first gives 1930, lies before the window and becomes 2030.
        if (digits != 2)
            return year;
        int full = d->twoDigitYearStart / 100 * 100 + year;
        if (full < d->twoDigitYearStart)
            full += 100;
        return full;
    };

    auto tryIso = [&](Scanner& s, Fields& f) {
        const auto year = s.number(4, 4);
        if (!year || !s.literal(QLatin1Char('-'))) return false;
        const auto month = s.number(1, 2);
        if (!month || !s.literal(QLatin1Char('-'))) return false;
        const auto day = s.number(1, 2);
        if (!day) return false;
        f.year = *year;
        f.month = *month;
        f.day = *day;
        const qsizetype beforeT = s.pos();
        if (s.literal(QLatin1Char('T'))) {
            // No am/pm words are passed, so only a 24-hour time with minutes fits after the T.
            if (const auto t = parseTime(s, {})) {
                f.hour = t->hour;
                f.minute = t->minute;
                return true;
            }
            // Back at the T, the word-end check below refuses the whole form, since a letter is
            // glued to the day.
            s.reset(beforeT);
        }
        return s.atWordEnd();
    };

    auto tryNumeric = [&](Scanner& s, Fields& f) {
        int values[3] = {};
        int digits[3] = {};
        QChar separator;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                QChar sep;
                // Both separators must be the same: "3/5/24" passes, "3/5-24" does not.
                if (!s.oneOf(u"/.-", &sep) || (i == 2 && sep != separator)) return false;
                separator = sep;
            }
            const bool isYear = d->numericOrder[i] == u'Y';
            const auto value = s.number(1, isYear ? 4 : 2, &digits[i]);
            // A year has two or four digits; one or three are refused.
            if (!value || (isYear && digits[i] != 2 && digits[i] != 4)) return false;
            values[i] = *value;
        }
        if (!s.atWordEnd()) return false;
        // With the order "MDY", "3/5/24" gives month 3, day 5 and year 24, which fullYear
        // completes. Ranges are left to resolve.
        for (int i = 0; i < 3; ++i) {
            switch (d->numericOrder[i].unicode()) {
            case u'Y': f.year = fullYear(values[i], digits[i]); break;
            case u'M': f.month = values[i]; break;
            default: f.day = values[i]; break;
            }
        }
        return true;
    };

    // "5 March", "5. März", "5th March", each with an optional year.
    auto tryDayMonth = [&](Scanner& s, Fields& f) {
        const auto day = s.number(1, 2);
        if (!day) return false;
        // A stop or a fitting ordinal suffix may follow the day, but not both; the blank after it
        // is required.
        if (!s.literal(QLatin1Char('.')))
            s.ordinalSuffix(*day);
        if (!s.spaces(true)) return false;
        const auto month = s.word(d->months);
        if (!month) return false;
        f.day = *day;
        f.month = *month;
        f.year = parseTrailingYear(s);
        return true;
    };

    // "March 5", "March 5th", "March 5, 2024".
    auto tryMonthDay = [&](Scanner& s, Fields& f) {
        const auto month = s.word(d->months);
        if (!month || !s.spaces(true)) return false;
        // In "March 2024" this fails, as the digits run past two, so a month with a year alone is
        // no date.
        const auto day = s.number(1, 2);
        if (!day) return false;
        s.ordinalSuffix(*day);
        if (!s.atWordEnd()) return false;
        f.day = *day;
        f.month = *month;
        f.year = parseTrailingYear(s);
        return true;
    };

    auto tryRelative = [&](Scanner& s, Fields& f) {
        const auto offset = s.word(d->relativeDays);
        if (!offset) return false;
        f.relative = true;
        f.dayOffset = *offset;
        return true;
    };

    auto resolve = [&](const Fields& f) -> std::optional<double> {
        UErrorCode status = U_ZERO_ERROR;
        if (f.relative) {
            // Today's calendar day, moved by whole days.
            calendar->setLenient(true);
            // Reading the fields back after the move handles month ends: one day after 31 January
            // is 1 February. They are then set anew in strict mode with the wanted hour in place
            // of the present time of day.
            calendar->setTime(d->now, status);
            calendar->add(UCAL_DATE, f.dayOffset, status);
            const int32_t era = calendar->get(UCAL_ERA, status);
            const int32_t year = calendar->get(UCAL_YEAR, status);
            const int32_t month = calendar->get(UCAL_MONTH, status);
            const int32_t day = calendar->get(UCAL_DATE, status);
            calendar->setLenient(false);
            calendar->clear();
            calendar->set(UCAL_ERA, era);
            calendar->set(year, month, day, f.hour, f.minute, 0);
        } else {
            // One calendar serves all candidates, so what the last one set must go first.
            calendar->clear();
            // The assumed year is a number within the current era, which matters in calendars
            // whose eras change, such as the Japanese one.
            if (!f.year)
                calendar->set(UCAL_ERA, d->currentEra);
            calendar->set(f.year.value_or(d->currentYear), f.month - 1, f.day, f.hour, f.minute, 0);
        }
        // The fields are checked only here: month 13 or 31 April sets an error, and matches goes
        // on to the next form.
        const UDate ms = calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return ms / 1000.0;
    };

    using Form = std::function<bool(Scanner&, Fields&)>;
    // The order matters: the first form that also resolves wins, and later ones are not tried at
    // that position.
    const Form forms[] = {tryIso, tryNumeric, tryDayMonth, tryMonthDay, tryRelative};
    qsizetype pos = 0;
    while (pos < view.size()) {
        // A date starts only at a word start, so the digits inside "x5" are passed over.
        if (Scanner::isLetterOrDigitAt(view, pos - 1) || view[pos].isSpace()) {
            ++pos;
            continue;
        }
        bool matched = false;
        for (const auto& form : forms) {
            Scanner s(view, pos);
            Fields f;
            if (!form(s, f))
                continue;
            parseTrailingTime(s, d->amPm, f);
            // A letter may follow directly only after a full stop, which Scanner::word may have
            // taken along, as in "today.Then".
            if (!s.atWordEnd() && !(s.pos() > pos && view[s.pos() - 1] == QLatin1Char('.')))
                continue;
            const auto seconds = resolve(f);
            if (!seconds)
                continue;
            found.append({pos, s.pos() - pos, *seconds});
            // Going on behind the match keeps matches in text order and free of overlap.
            pos = s.pos();
            matched = true;
            break;
        }
        if (!matched)
            ++pos;
    }
    return found;
}
