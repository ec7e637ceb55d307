#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "entrystore/FolderListing.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/PathComponent.h"
#include "platform/SafeFile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

BinarySemaphore EntryV3::groupRetrievalSemaphore;

namespace {

const QString kListingFailed = QStringLiteral("Failed to obtain entries in group");

class SemaphoreHold {
public:
    explicit SemaphoreHold(BinarySemaphore& semaphore) : m_semaphore(semaphore) { m_semaphore.acquire(); }
    ~SemaphoreHold() { m_semaphore.release(); }
    SemaphoreHold(const SemaphoreHold&) = delete;
    SemaphoreHold& operator=(const SemaphoreHold&) = delete;

private:
    BinarySemaphore& m_semaphore;
};

// Milliseconds with one decimal, always with a decimal point ("12.0", "3.5").
QString millisecondsText(double seconds) {
    const double tenths = std::round(seconds * 10000.0);
    QString text = QString::number(tenths / 10.0, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

// Oldest first, entries without a date after all dated ones; ties keep their order.
void sortOldestFirst(QList<EntryV3::Ptr>& entries) {
    struct Dated {
        std::optional<Date> date;
        EntryV3::Ptr entry;
    };
    std::vector<Dated> dated;
    dated.reserve(entries.size());
    for (EntryV3::Ptr& e : entries) dated.push_back({e->_date(), std::move(e)});
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
        if (a.date && b.date) return *a.date < *b.date;
        return a.date.has_value() && !b.date.has_value();
    });
    for (size_t i = 0; i < dated.size(); ++i) entries[qsizetype(i)] = std::move(dated[i].entry);
}

std::optional<Date> estimateDate(const QString& group, EntryV3::Ptr (*pick)(const QList<EntryV3::Ptr>&)) {
    QList<EntryV3::Ptr> entries;
    try {
        entries = EntryV3::retrieveEntries(group, true, std::nullopt);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QList<EntryV3::Ptr> dated;
    for (const EntryV3::Ptr& e : std::as_const(entries))
        if (e->_date()) dated.append(e);
    const EntryV3::Ptr picked = pick(dated);
    return picked ? picked->_date() : std::nullopt;
}

}  // namespace

QList<EntryV3::Ptr> EntryV3::retrieveEntries(const QString& group, bool allowCache,
                                             const std::optional<QString>& storageRootURL) {
    SemaphoreHold hold(groupRetrievalSemaphore);
    if (!PathComponent::isSafe(group))
        throw GroupActionError(kListingFailed, QStringLiteral("The journal name is not a single path component"));
    const QString journal = getEntryGroupURL(storageRootURL, group);

    if (allowCache) {
        std::optional<QList<Ptr>> cached;
        QList<Ptr> entries;
        // Entries that left the journal are dropped; retried when another
        // thread added to the list meanwhile, so its addition is not lost.
        while ((cached = cachedGroupEntries(journal))) {
            entries.clear();
            entries.reserve(cached->size());
            for (const Ptr& e : std::as_const(*cached))
                if (e->entryGroup() == group) entries.append(e);
            if (entries.size() == cached->size() || replaceCachedGroupEntries(journal, *cached, entries)) break;
        }
        if (cached) {
            print(QStringLiteral("Obtained data from cache for group ") + group + QStringLiteral(": ") +
                  QString::number(entries.size()) + QStringLiteral(" items."));
            return entries;
        }
    }

    print(QStringLiteral("Loading data from group ") + group + QStringLiteral(" from disk..."));
    QElapsedTimer timer;
    timer.start();

    // As journal listings do, a link standing for the journal is no journal.
    if (SafeFile::isSymbolicLink(journal))
        throw GroupActionError(kListingFailed, QStringLiteral("The journal folder is a symbolic link."));
    const quint64 journalMovesBeforeListing = journalMoveCount();
    const quint64 movesBeforeListing = folderMoveCount();
    const FolderListing::Result listing = FolderListing::subfolders(journal);
    if (!listing.names) throw GroupActionError(kListingFailed, listing.error);

    // Objects of the previous listing are handed out again, so loaded contents
    // survive; keyed by folder name, as every one of them lies in this journal.
    QHash<QString, Ptr> reusable;
    const QList<Ptr> previous = cachedGroupEntries(journal).value_or(QList<Ptr>());
    reusable.reserve(previous.size());
    // Nearly all of them share one storage root: its journal folder is formed once, not per entry.
    std::optional<std::optional<QString>> lastRoot;
    bool lastRootIsThisJournal = false;
    for (const Ptr& e : previous) {
        const Location loc = e->location();
        if (!loc.entryID || loc.entryGroup != group || !PathComponent::isSafe(*loc.entryID)) continue;
        if (!lastRoot || *lastRoot != loc.storageRootURL) {
            lastRoot = loc.storageRootURL;
            lastRootIsThisJournal = getEntryGroupURL(loc.storageRootURL, group) == journal;
        }
        if (lastRootIsThisJournal) reusable.insert(*loc.entryID, e);
    }

    // The root and journal folder that get() would form for every entry, formed once.
    const QString entryRoot = storageRootURL.value_or(defaultRootURL());
    const QString entryGroupFolder = getEntryGroupURL(entryRoot, group);

    // Entries known from before first; the folders of the others are dated
    // several at a time, as that is most of a first listing's time.
    const QStringList& names = *listing.names;
    std::vector<Ptr> found(size_t(names.size()));
    std::vector<qsizetype> fresh;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const QString folder = journal + QLatin1Char('/') + name;
        const Ptr cached = cachedEntry(folder);
        Ptr entry = reusable.value(name);
        if (!entry && cached && cached->entryRootURL() == folder) {
            // A folder that moved away since the listing may be cached with the
            // object of a lookup made after it left, which no folder stands for.
            if (foldersMovedSince(movesBeforeListing) && !FolderOperations::isFolder(folder)) continue;
            entry = cached;
        }
        if (entry && entry != cached) addToCache(entry);
        if (!entry && PathComponent::isSafe(name)) fresh.push_back(i);
        found[size_t(i)] = std::move(entry);
    }
    // Their objects are made there too, then registered in one pass; another
    // thread's object for a folder wins, and a folder moved away gets none.
    std::vector<Ptr> made(fresh.size());
    std::vector<QString> keys(fresh.size());
    entryv3_detail::parallelFor(qsizetype(fresh.size()), [&](qsizetype k) {
        const QString& name = names[fresh[size_t(k)]];
        QString folder = entryGroupFolder + QLatin1Char('/') + name;
        made[size_t(k)] = newDated(entryRoot, group, name, folderCreationDate(folder));
        keys[size_t(k)] = std::move(folder);
    });
    addListedToCacheIfAbsent(made, keys, entryGroupFolder, movesBeforeListing);
    for (size_t k = 0; k < fresh.size(); ++k) found[size_t(fresh[k])] = std::move(made[k]);

    QList<Ptr> entries;
    entries.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        Ptr& entry = found[size_t(i)];
        if (!entry && !PathComponent::isSafe(names[i])) entry = get(group, names[i], storageRootURL);
        if (entry) entries.append(std::move(entry));
    }
    sortOldestFirst(entries);
    mergeCachedGroupEntries(journal, entries, previous, journalMovesBeforeListing);

    print(QStringLiteral("Obtained ") + QString::number(entries.size()) + QStringLiteral(" entries from disk. Took ") +
          millisecondsText(double(timer.nsecsElapsed()) / 1e9) + QStringLiteral("ms"));
    return entries;
}

int EntryV3::estimateEntryCount(const QString& group, const std::optional<QString>& storageRootURL) {
    if (!PathComponent::isSafe(group)) return 0;
    const QString journal = getEntryGroupURL(storageRootURL, group);
    if (SafeFile::isSymbolicLink(journal)) return 0;
    const FolderListing::Result listing = FolderListing::subfolders(journal);
    return listing.names ? int(listing.names->size()) : 0;
}

std::optional<Date> EntryV3::estimateOldestDate(const QString& group) { return estimateDate(group, &oldestEntry); }

std::optional<Date> EntryV3::estimateLatestDate(const QString& group) { return estimateDate(group, &latestEntry); }

EntryV3::Ptr EntryV3::oldestEntry(const QList<Ptr>& entries) {
    if (entries.isEmpty()) return nullptr;
    Ptr candidate = entries.first();
    std::optional<Date> candidateDate = candidate->_date();
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const std::optional<Date> date = entries[i]->_date();
        if ((date && candidateDate && *date < *candidateDate) || !candidateDate) {
            candidate = entries[i];
            candidateDate = date;
        }
    }
    return candidate;
}

EntryV3::Ptr EntryV3::latestEntry(const QList<Ptr>& entries) {
    if (entries.isEmpty()) return nullptr;
    Ptr candidate = entries.first();
    std::optional<Date> candidateDate = candidate->_date();
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const std::optional<Date> date = entries[i]->_date();
        if ((date && candidateDate && *candidateDate < *date) || !date) {
            candidate = entries[i];
            candidateDate = date;
        }
    }
    return candidate;
}
