#include "timeline/EntrySearch.h"

#include "platform/DateDetector.h"
#include "platform/GlobalQueue.h"
#include "platform/WordTokenizer.h"
#include "timeline/SearchTextCache.h"

#include <QSet>
#include <QStringMatcher>
#include <QThread>

#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {

bool isQuotationMark(QChar c) {
    return c == u'"' || c == u'\u201C' || c == u'\u201D';
}

QString nfc(const QString& s) {
    return s.normalized(QString::NormalizationForm_C);
}

struct Components {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// Decomposes dates with one calendar of the user's calendar, made once:
// making a calendar per date is too slow for a large journal. Its zone is the
// user's until a zone is asked for; an entry's date is read on its own zone's
// clock, the one its row and page show.
class Decomposer {
public:
    Decomposer() {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar.reset(icu::Calendar::createInstance(status));
        if (U_FAILURE(status))
            m_calendar.reset();
    }
    std::optional<Components> operator()(Date date, const std::optional<TimeZone>& zone = std::nullopt) {
        if (!m_calendar)
            return std::nullopt;
        const QString wanted = zone ? zone->identifier() : QString();
        if (wanted != m_zone) {
            m_zone = wanted;
            m_calendar->adoptTimeZone(m_zone.isEmpty()
                                          ? icu::TimeZone::createDefault()
                                          : icu::TimeZone::createTimeZone(icu::UnicodeString(
                                                reinterpret_cast<const UChar*>(m_zone.utf16()), int32_t(m_zone.size()))));
        }
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(date.timeIntervalSince1970() * 1000.0, status);
        Components c;
        c.year = m_calendar->get(UCAL_YEAR, status);
        c.month = m_calendar->get(UCAL_MONTH, status) + 1;
        c.day = m_calendar->get(UCAL_DATE, status);
        c.hour = m_calendar->get(UCAL_HOUR_OF_DAY, status);
        c.minute = m_calendar->get(UCAL_MINUTE, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return c;
    }

private:
    std::unique_ptr<icu::Calendar> m_calendar;
    QString m_zone;  // the identifier of the zone set last; empty: the user's
};

// The date score in tenths, 0 for no match. Twenty times the table value is
// 4 for the year, 14 when month and day agree (7 when one of them does), 2
// for the hour and 1 for the minute; tenths round that half away from zero.
int dateScoreTenths(const Components& a, const Components& b) {
    const bool month = a.month == b.month, day = a.day == b.day;
    const int v20 = 4 * (a.year == b.year) + (month && day ? 14 : month != day ? 7 : 0) + 2 * (a.hour == b.hour) +
                    (a.minute == b.minute);
    return v20 == 0 ? 0 : (v20 + 1) / 2;
}

bool isMarkAt(const QString& text, qsizetype i) {
    if (i >= text.size())
        return false;
    char32_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
    return QChar::isMark(c);
}

// A match of the term that is not the start of a longer character: "e"
// followed by a combining accent is another letter.
bool containsTerm(const QString& text, const QStringMatcher& matcher, qsizetype termLength) {
    for (qsizetype from = 0;;) {
        const qsizetype at = matcher.indexIn(text, from);
        if (at < 0)
            return false;
        if (!isMarkAt(text, at + termLength))
            return true;
        from = at + 1;
    }
}

struct Scored {
    qsizetype index = 0;  // in the input list
    int score = 0;        // tag or term count, or date tenths
    std::optional<Date> date;
};

struct Groups {
    std::vector<Scored> tags, dates, texts;
};

// What a search needs of the query, prepared once and shared by the workers.
struct Prepared {
    QStringList terms;  // the query's, tag terms without the marks ending them
    QStringList tagNames;
    std::vector<QStringMatcher> matchers;
    std::vector<Components> dates;
};

void matchRange(const QList<EntryV3::Ptr>& entries, qsizetype begin, qsizetype end, const Prepared& p,
                SearchTextCache& cache, Groups& out) {
    Decomposer decompose;
    const QStringList& terms = p.terms;
    for (qsizetype i = begin; i < end; ++i) {
        const EntryV3* entry = entries.at(i).get();
        if (!entry)
            continue;
        const std::optional<Date> date = entry->_date();

        if (!p.tagNames.isEmpty()) {
            if (const std::optional<QStringList> tags = entry->_tags()) {
                QStringList normalized;
                normalized.reserve(tags->size());
                for (const QString& tag : *tags)
                    normalized.append(nfc(tag));
                int count = 0;
                for (const QString& name : p.tagNames)
                    count += normalized.contains(name);
                if (count > 0)
                    out.tags.push_back({i, count, date});
            }
        }

        if (!terms.isEmpty()) {
            std::optional<QString> text;
            if (const auto rich = entry->_attributedText())
                text = rich->string();
            else
                text = entry->_plainText();
            if (text) {
                const QString body = cache.normalizedText(entry, *text);
                const std::optional<QString> mood = entry->_mood(), weather = entry->_weather();
                const QString nfcMood = mood ? nfc(*mood) : QString(), nfcWeather = weather ? nfc(*weather) : QString();
                int count = 0;
                for (qsizetype t = 0; t < terms.size(); ++t) {
                    const QString& term = terms.at(t);
                    if ((mood && nfcMood == term) || (weather && nfcWeather == term) ||
                        containsTerm(body, p.matchers[t], term.size()))
                        ++count;
                }
                if (count > 0)
                    out.texts.push_back({i, count, date});
            }
        }

        if (!p.dates.empty() && date) {
            if (const auto c = decompose(*date, entry->_timezone())) {
                for (const Components& wanted : p.dates) {
                    if (const int tenths = dateScoreTenths(*c, wanted))
                        out.dates.push_back({i, tenths, date});
                }
            }
        }
    }
}

// Higher score first; at equal scores the later date, dated before undated;
// otherwise the input order (the sort is stable).
void sortGroup(std::vector<Scored>& group) {
    std::stable_sort(group.begin(), group.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.date.has_value() != b.date.has_value())
            return a.date.has_value();
        return a.date && *a.date > *b.date;
    });
}

// Below this many entries one thread is quicker than handing out work; a few
// chunks per thread even out entries of very different lengths.
constexpr qsizetype kEntriesPerChunk = 256;
constexpr int kChunksPerThread = 4;

// Chunks handed out to the calling thread and to helpers on the pool. The
// caller takes chunks too, so a busy pool never leaves it waiting for work
// nobody started; it waits only for chunks a helper is running. The hand-off
// uses our own lock, which ThreadSanitizer sees (Qt's own locks it does not).
struct ChunkRun {
    std::function<void(qsizetype)> run;
    qsizetype chunks = 0;
    std::mutex mutex;
    std::condition_variable finished;
    qsizetype next = 0;
    qsizetype done = 0;

    // Runs chunks until none is left to take.
    void work() {
        for (;;) {
            qsizetype c;
            {
                std::lock_guard lock(mutex);
                if (next >= chunks) return;
                c = next++;
            }
            run(c);
            std::lock_guard lock(mutex);
            if (++done == chunks) finished.notify_all();
        }
    }
};

Groups matchAll(const QList<EntryV3::Ptr>& entries, const Prepared& p, SearchTextCache& cache) {
    const qsizetype n = entries.size();
    const int threads = std::max(1, QThread::idealThreadCount());
    const qsizetype chunks = std::clamp<qsizetype>(n / kEntriesPerChunk, 1, qsizetype(threads) * kChunksPerThread);
    std::vector<Groups> parts(static_cast<size_t>(chunks));
    auto state = std::make_shared<ChunkRun>();
    state->chunks = chunks;
    state->run = [&](qsizetype c) {
        matchRange(entries, n * c / chunks, n * (c + 1) / chunks, p, cache, parts[static_cast<size_t>(c)]);
    };
    for (int helper = 1; helper < std::min<qsizetype>(threads, chunks); ++helper)
        GlobalQueue::async(QualityOfService::userInteractive, [state] { state->work(); });
    state->work();
    {
        std::unique_lock lock(state->mutex);
        state->finished.wait(lock, [&] { return state->done == state->chunks; });
        // Helpers that start late find nothing to take and never call run.
        state->run = nullptr;
    }
    // The chunks are contiguous and in order: joined, each group is in input
    // order exactly as one thread would have built it.
    Groups all = std::move(parts.front());
    for (size_t c = 1; c < parts.size(); ++c) {
        all.tags.insert(all.tags.end(), parts[c].tags.begin(), parts[c].tags.end());
        all.dates.insert(all.dates.end(), parts[c].dates.begin(), parts[c].dates.end());
        all.texts.insert(all.texts.end(), parts[c].texts.begin(), parts[c].texts.end());
    }
    return all;
}

bool endsAWord(QChar c) {
    static const QString marks = QStringLiteral(",.;:!?'\u2026\u3001\u3002\uFF0C\uFF0E\uFF1B\uFF1A\uFF01\uFF1F\u060C\u061B\u061F");
    return marks.contains(c) || c.category() == QChar::Punctuation_Close || c.category() == QChar::Punctuation_FinalQuote;
}

// "#new-year, #walk" names the tags new-year and walk: the comma is the
// list's. A mark that a stored tag holds ("why?") is the tag's own.
void dropMarksEndingTags(const QList<EntryV3::Ptr>& entries, Prepared& p) {
    // Each name that ends in marks, as written and less each mark in turn
    // ("why?,", "why?"); only these are looked for among the stored tags.
    QSet<QString> marked;
    for (const QString& name : std::as_const(p.tagNames))
        for (qsizetype end = name.size(); end > 0 && endsAWord(name.at(end - 1)); --end)
            marked.insert(name.left(end));
    if (marked.isEmpty()) return;
    QSet<QString> stored;
    for (const EntryV3::Ptr& entry : entries) {
        if (const std::optional<QStringList> tags = entry ? entry->_tags() : std::nullopt)
            for (const QString& tag : *tags)
                if (marked.contains(nfc(tag))) stored.insert(nfc(tag));
    }
    for (QString& name : p.tagNames) {
        qsizetype end = name.size();
        while (end > 0 && endsAWord(name.at(end - 1)) && !stored.contains(name.left(end))) --end;
        // Marks alone ("#!") stay a term as typed.
        if (end == 0 || end == name.size()) continue;
        const QString term = QLatin1Char('#') + name;
        name.truncate(end);
        for (QString& t : p.terms)
            if (t == term) t = QLatin1Char('#') + name;
    }
}

}  // namespace

SearchQuery SearchQuery::parse(const QString& text) {
    SearchQuery q;
    bool quoted = false;
    bool newPhrase = true;
    for (QChar c : text) {
        if (isQuotationMark(c)) {
            quoted = !quoted;
            newPhrase = true;
        } else if (quoted) {
            if (newPhrase)
                q.phrases.append(QString(c));
            else
                q.phrases.last().append(c);
            newPhrase = false;
        } else {
            q.remainder.append(c);
        }
    }
    q.tokens = WordTokenizer::words(q.remainder);
    for (const QString& term : q.phrases + q.tokens) {
        q.terms.append(nfc(term));
        if (q.terms.last().startsWith(QLatin1Char('#')))
            q.tagTerms.append(q.terms.last());
    }
    const DateDetector detector;
    for (const DateDetector::Match& m : detector.matches(nfc(text)))
        q.dates.append(Date(m.secondsSince1970));
    return q;
}

SearchGroups searchGroups(const QList<EntryV3::Ptr>& entries, const SearchQuery& query, SearchTextCache& cache) {
    Prepared p{query.terms, {}, {}, {}};
    for (const QString& tagTerm : query.tagTerms)
        p.tagNames.append(tagTerm.mid(1));
    dropMarksEndingTags(entries, p);
    p.matchers.reserve(static_cast<size_t>(p.terms.size()));
    for (const QString& term : p.terms)
        p.matchers.emplace_back(term, Qt::CaseSensitive);
    Decomposer decompose;
    for (const Date& date : query.dates) {
        if (const auto c = decompose(date))
            p.dates.push_back(*c);
    }
    SearchGroups result;
    if (entries.isEmpty() || (query.terms.isEmpty() && p.dates.empty()))
        return result;

    Groups groups = matchAll(entries, p, cache);
    const std::pair<std::vector<Scored>*, QList<SearchGroups::Pair>*> lists[] = {
        {&groups.tags, &result.tags}, {&groups.dates, &result.dates}, {&groups.texts, &result.texts}};
    for (const auto& [scored, pairs] : lists) {
        sortGroup(*scored);
        pairs->reserve(static_cast<qsizetype>(scored->size()));
        for (const Scored& s : *scored)
            pairs->append({entries.at(s.index), s.score});
    }
    return result;
}

QList<EntryV3::Ptr> searchEntries(const QList<EntryV3::Ptr>& entries, const SearchQuery& query,
                                  SearchTextCache& cache) {
    const SearchGroups groups = searchGroups(entries, query, cache);
    QList<EntryV3::Ptr> result;
    QSet<const EntryV3*> seen;
    for (const auto* group : {&groups.tags, &groups.dates, &groups.texts}) {
        for (const SearchGroups::Pair& pair : *group) {
            if (!seen.contains(pair.entry.get())) {
                seen.insert(pair.entry.get());
                result.append(pair.entry);
            }
        }
    }
    return result;
}

QList<EntryV3::Ptr> searchEntries(const QList<EntryV3::Ptr>& entries, const QString& query,
                                  SearchTextCache& cache) {
    return searchEntries(entries, SearchQuery::parse(query), cache);
}

QList<EntryV3::Ptr> searchEntries(const QList<EntryV3::Ptr>& entries, const QString& query) {
    SearchTextCache cache;
    return searchEntries(entries, query, cache);
}

QList<EntryV3::Ptr> entriesInDateRange(const QList<EntryV3::Ptr>& entries, Date lower, Date upper) {
    QList<EntryV3::Ptr> kept;
    for (const EntryV3::Ptr& entry : entries) {
        const std::optional<Date> date = entry ? entry->_date() : std::nullopt;
        if (date && lower <= *date && *date <= upper)
            kept.append(entry);
    }
    return kept;
}
