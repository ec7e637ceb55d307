// Searching a large journal: each query through searchEntries, as a multiple
// of finding each of its terms with std::string_view::find in UTF-8 copies of
// the same texts, in the same run.
//
// Usage: search_bench [--count 10000] [--runs 20] [--dir PATH]
// Without --dir the journal is generated into a private temporary folder that
// is removed at the end; with --dir it is kept there and reused.
#include "BenchSupport.h"

#include "timeline/EntrySearch.h"
#include "timeline/SearchTextCache.h"

#include <QThread>

#include <unicode/locid.h>

#include <string>
#include <string_view>

using namespace bench;

namespace {

QString textOf(const EntryV3& e) {
    if (const auto rich = e._attributedText()) return rich->string();
    return e._plainText().value_or(QString());
}

bool isWord(const QString& w) {
    return w.size() >= 4 && std::all_of(w.begin(), w.end(), [](QChar c) { return c.isLetter(); });
}

// Words of an entry's text that a query can pick (letters only).
QStringList wordsOf(const QString& text) {
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf([](const QString& w) { return !isWord(w); });
    return words;
}

// Two words that follow each other in the text, as typed.
QString phraseOf(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        if (isWord(parts[i]) && isWord(parts[i + 1])) return parts[i] + QLatin1Char(' ') + parts[i + 1];
    return QStringLiteral("first snow");
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOrUsage(argc, argv, 20);
    if (!options) return 2;
    const QTemporaryDir scratch;
    const std::optional<QString> preparedRoot = prepareRoot(scratch, options->dir);
    if (!preparedRoot) return 1;
    const QString& root = *preparedRoot;

    routeLibraryOutputAway();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);

    const QString group = QStringLiteral("Search-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);
    const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(group, false, root);
    bulkLoad(entries);
    int available = 0;
    qint64 characters = 0;
    std::vector<std::string> utf8;
    utf8.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryV3::Ptr& e = entries[i];
        available += e->available() ? 1 : 0;
        // Tags only in memory, on one entry in ten.
        if (i % 10 == 0) e->setTags(QStringList{QStringLiteral("travel"), QStringLiteral("tag%1").arg(i % 7)});
        const QString text = textOf(*e);
        characters += text.size();
        utf8.push_back(text.toStdString());
    }
    report("Search benchmark: %lld entries (%d loaded), %.1f M characters; median of %d; %d cores\n",
           qlonglong(entries.size()), available, double(characters) / 1e6, options->runs,
           QThread::idealThreadCount());

    // Words and a phrase that occur in the texts (the generator puts one space between words).
    const QStringList some = wordsOf(textOf(*entries[entries.size() / 2]));
    const QStringList other = wordsOf(textOf(*entries[entries.size() / 3]));
    const QString wordA = some.value(2, QStringLiteral("harbour")), wordB = other.value(5, QStringLiteral("snow"));
    const QString phrase = phraseOf(textOf(*entries[entries.size() / 4]));
    struct Query {
        const char* kind;
        QString text;
        bool goal;
    };
    const Query queries[] = {
        {"two absent words", QStringLiteral("zqxjv wkpfy"), true},
        {"absent straight-quoted phrase", QStringLiteral("\"nothing like this here\""), true},
        {"two words from the texts", wordA + QLatin1Char(' ') + wordB, true},
        {"curly-quoted phrase", QStringLiteral("\u201C") + phrase + QStringLiteral("\u201D"), true},
        {"#tag", QStringLiteral("#travel"), false},
        {"date and time", QStringLiteral("2023-03-05 14:30"), false},
        {"month and day", QStringLiteral("March 5"), false},
    };

    SearchTextCache cache;
    volatile qsizetype sink = 0;
    const double cold = milliseconds([&] { sink = sink + searchEntries(entries, queries[0].text, cache).size(); });

    report("\n  %-32s %10s %10s %8s %8s\n", "query", "search", "baseline", "ratio", "found");
    bool goalsMet = true;
    for (const Query& q : queries) {
        const SearchQuery parsed = SearchQuery::parse(q.text);
        std::vector<std::string> terms;
        for (const QString& t : parsed.terms) terms.push_back(t.toStdString());
        qsizetype found = 0;
        const double ms = median(options->runs, nullptr, [&] { found = searchEntries(entries, q.text, cache).size(); });
        const double base = median(options->runs, nullptr, [&] {
            qsizetype hits = 0;
            for (const std::string& text : utf8)
                for (const std::string& term : terms) hits += std::string_view(text).find(term) != std::string_view::npos;
            sink = sink + hits;
        });
        report("  %-32s %7.2f ms %7.2f ms %7.2fx %8lld   %s\n", q.kind, ms, base, base > 0 ? ms / base : 0.0,
               qlonglong(found), qPrintable(q.text));
        if (q.goal) goalsMet = goalsMet && ms < 30.0;
    }
    report("\n  first query after clearing the text cache (%s): %.2f ms\n", queries[0].kind, cold);
    report("\nGoal: word and phrase queries under 30 ms each: %s\n", goalsMet ? "met" : "NOT met");
    return 0;
}
