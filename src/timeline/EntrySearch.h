#pragma once

#include "core/Date.h"
#include "entrystore/EntryV3.h"

#include <QList>
#include <QString>
#include <QStringList>

class SearchTextCache;

// A search text cut into what the search matches with.
struct SearchQuery {
    // The runs typed between quotation marks (", “ or ”), in order.
    QStringList phrases;
    // Everything outside quotation marks, spaces included.
    QString remainder;
    // The word tokens of the remainder.
    QStringList tokens;
    // Phrases then tokens, in canonical (NFC) form.
    QStringList terms;
    // The terms that begin with "#" (the tag name follows the "#").
    QStringList tagTerms;
    // The dates written anywhere in the query, in order.
    QList<Date> dates;

    static SearchQuery parse(const QString& query);
};

// The three groups of a search, each sorted best first. A tag score is the
// number of tag terms the entry carries, a text score the number of terms
// its text, mood or weather matches (each group shares one denominator, so
// counts order them exactly); a date score is in tenths, one pair per
// detected date that scores against the entry.
struct SearchGroups {
    struct Pair {
        EntryV3::Ptr entry;
        int score = 0;
    };
    QList<Pair> tags, dates, texts;
};
SearchGroups searchGroups(const QList<EntryV3::Ptr>& entries, const SearchQuery& query, SearchTextCache& cache);

// The entries that match the query, each once, best first: tag matches, then
// entries near a date of the query, then text (or mood or weather) matches.
// A #tag term ends before the punctuation that ends a word ("#walk," is
// #walk) unless a stored tag holds that punctuation.
// Reads the entries' fields as they are in memory and loads nothing. The
// cache keeps the normalised entry texts between searches.
QList<EntryV3::Ptr> searchEntries(const QList<EntryV3::Ptr>& entries, const SearchQuery& query,
                                  SearchTextCache& cache);
QList<EntryV3::Ptr> searchEntries(const QList<EntryV3::Ptr>& entries, const QString& query,
                                  SearchTextCache& cache);
// With a cache of its own.
QList<EntryV3::Ptr> searchEntries(const QList<EntryV3::Ptr>& entries, const QString& query);

// The dated entries with lower <= date <= upper, in their order.
QList<EntryV3::Ptr> entriesInDateRange(const QList<EntryV3::Ptr>& entries, Date lower, Date upper);
