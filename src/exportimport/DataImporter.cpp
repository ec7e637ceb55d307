/*
 * Unpacks a ZIP backup of journals into a staging folder in the documents directory and moves the
 * journals that hold entries into the entry store. The extractor is handed a naming object that
 * picks the final entry-folder and file names from the archive's listing, and that object is asked
 * again afterwards for dates, counts and an explanation. Dated entry folders then get metadata and
 * a folder date while still in staging, and the journal folders are moved last, under names ending
 * in one import ID. A process-wide flag lets one import or leftover removal run at a time, because
 * both work on the same staging folder. The staging folder is cleared before unpacking and again
 * on the way out, whether the import failed or not.
 */
#include "exportimport/DataImporter.h"

#include "core/FileManager.h"
#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "entrystore/FolderOperations.h"
#include "platform/FolderCreationDate.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kImportFolderName = QStringLiteral("Penmoor Import");
// Counted in UTF-8 bytes and with the suffix included, so a name in a non-Latin script reaches it
// with far fewer characters.
constexpr int kMaxJournalNameBytes = 255;
// A taken name is tried with " (2)" up to this.
constexpr int kMaxNameAttempts = 1000;

// Taken with exchange(true), so that of two simultaneous callers exactly one sees false and goes
// on. Whoever got it must store false again on every way out.
std::atomic<bool> importRunning{false};

// A local static is built on first use, so the lock and the clock exist even if they are needed
// while other statics are still being set up.
QMutex& importClockLock() {
    static QMutex lock;
    return lock;
}
std::function<double()>& importClock() {
    static std::function<double()> clock;
    return clock;
}

// Seconds since 1970, from the clock given to setClock or else the system's. The clock runs with
// the lock held, so it must not call setClock itself: the mutex is not recursive and would block
// for good.
double importNow() {
    QMutexLocker locker(&importClockLock());
    if (importClock()) return importClock()();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Both libraries keep text as UTF-16, so the units are taken over unconverted. The length is
// given, so the text is not cut at a null character.
icu::UnicodeString importIcuString(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// Fixed patterns read and written the same on every machine: en_US_POSIX,
// the Gregorian calendar, the default zone.
std::unique_ptr<icu::SimpleDateFormat> importFormatter(const QString& pattern) {
    // ICU reports failure through this variable, and calls that are handed a failed status do
    // nothing. It therefore has to start as U_ZERO_ERROR and be tested after the steps that set
    // it.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    auto formatter = std::make_unique<icu::SimpleDateFormat>(importIcuString(pattern), posix, status);
    if (U_FAILURE(status)) return nullptr;
    // The formatter takes ownership of the calendar, and the calendar of the time zone, so neither
    // is deleted here.
    formatter->adoptCalendar(new icu::GregorianCalendar(icu::TimeZone::createDefault(), posix, status));
    if (U_FAILURE(status)) return nullptr;
    // A strict parser refuses a month 13 instead of rolling it over into the next January, so a
    // folder name that merely resembles a date gives none.
    formatter->setLenient(false);
    return formatter;
}

// The import's local time as fourteen digits, such as 20240301120000. Should the formatter be
// missing, the plain count of seconds serves, so there is an ID in either case.
QString importIDFor(double secondsSince1970) {
    const std::unique_ptr<icu::SimpleDateFormat> formatter = importFormatter(QStringLiteral("yyyyMMddHHmmss"));
    if (!formatter) return QString::number(qint64(secondsSince1970));
    icu::UnicodeString out;
    formatter->format(secondsSince1970 * 1000.0, out);
    // The ICU buffer need not end in a null, hence the explicit length.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
qint64 importDaysFromCivil(int year, int month, int day) {
    // The year is counted from March, so January and February belong to the year before. That puts
    // the leap day at the very end of the year, where it shifts no other month.
    year -= month <= 2;
    // The calendar repeats every 400 years. Division truncates towards zero, so negative years are
    // shifted first: year -1 must fall in era -1, not 0.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // Days since 1 March. March gives (0 + 2) / 5 = 0 and April (153 + 2) / 5 = 31, so the
    // fraction spreads the 30 and 31 day months correctly.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the count for 1970-01-01 itself. That date becomes year 1969, era 4, year of era
    // 369 and day of year 306, so 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The export's own form, "yyyyMMdd HHmmss.SSSS +hhmm", read by hand: the
// general parser costs more than the rest of an entry's import. The answer is
// the parser's: from 1600 on its calendar is the proleptic Gregorian one, and
// it cuts the fraction to milliseconds. Anything else (another shape, a field
// out of range, an unusual offset) is left to the parser.
std::optional<double> importQuickFolderDate(const QString& text) {
    // The length is tested first: the fixed positions read here and below are in range for exactly
    // 26 characters.
    if (text.size() != 26 || text[8] != QLatin1Char(' ') || text[15] != QLatin1Char('.') ||
        text[20] != QLatin1Char(' ') || (text[21] != QLatin1Char('+') && text[21] != QLatin1Char('-')))
        return std::nullopt;
    // Shared by all the calls of number below. A character that is no digit still yields some
    // value, which is thrown away once this flag is tested.
    bool digitsOnly = true;
    const auto number = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') digitsOnly = false;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const int hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    const int fraction = number(16, 4);
    const int offsetHours = number(22, 2), offsetMinutes = number(24, 2);
    // Seconds stop at 59 and offsets at 14 hours. What lies beyond is not declared wrong here,
    // just handed on to the slower parser.
    if (!digitsOnly || year < 1600 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        second > 59 || offsetHours > 14 || offsetMinutes > 59)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The bool adds one day to February in a leap year: 29 is accepted for 2000 and 2024 but not
    // for 1900.
    if (day > kMonthDays[month - 1] + (month == 2 && leap)) return std::nullopt;
    // A zone ahead of UTC has a positive offset, which is subtracted below to get back to UTC.
    const qint64 offsetMs = (qint64(offsetHours) * 60 + offsetMinutes) * 60000 * (text[21] == QLatin1Char('-') ? -1 : 1);
    // "20240301 120000.5000 +0200" is day 19783, plus 12 hours, plus 5000 / 10 = 500 ms, less 2
    // hours, which gives 1709287200.5 seconds. The sum stays in whole milliseconds until the end,
    // so rounding enters with the last division alone.
    const qint64 ms = importDaysFromCivil(year, month, day) * 86400000 + qint64(hour) * 3600000 +
                      qint64(minute) * 60000 + qint64(second) * 1000 + fraction / 10 - offsetMs;
    return double(ms) / 1000.0;
}

// The entry-folder names of a backup: "yyyyMMdd HHmmss.SSSS ZZZ" as the
// export writes them, and the short form of older ones.
class EntryFolderDates {
public:
    // Setting up the two formatters is the costly part, so one object should serve a whole
    // archive. Either may come out null, and parseWhole then passes over it.
    EntryFolderDates()
        : m_formats{importFormatter(QStringLiteral("yyyyMMdd HHmmss.SSSS ZZZ")),
                    importFormatter(QStringLiteral("yyyyMMdd HHmmss"))} {}

    // The date a name gives, whole; a name taken by another entry was
    // exported as the date, a blank and the old name, so without its last
    // blank-separated piece it is tried again.
    std::optional<double> dateOf(const QString& name) const {
        // "20240301 120000.5000 +0200 Holiday" fails as a whole, loses "Holiday" and then parses.
        // One piece is dropped and no more, so an old name that itself contains a blank leaves the
        // folder undated.
        if (const std::optional<double> date = parseWhole(name)) return date;
        // Empty parts are dropped, so doubled blanks shrink to one when the pieces are joined
        // again.
        QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.size() < 2) return std::nullopt;
        pieces.removeLast();
        return parseWhole(pieces.join(QLatin1Char(' ')));
    }

private:
    std::optional<double> parseWhole(const QString& text) const {
        // The handwritten reader comes first. Its nullopt means "not decided", so the formatters
        // still get their turn.
        if (const std::optional<double> quick = importQuickFolderDate(text)) return quick;
        const icu::UnicodeString source = importIcuString(text);
        for (const auto& formatter : m_formats) {
            if (!formatter) continue;
            // A new position for each pattern, since a failed parse leaves its error index behind.
            icu::ParsePosition position(0);
            const UDate date = formatter->parse(source, position);
            // Parsing stops quietly at the first character the pattern does not need, so success
            // also requires that the end was reached. Otherwise the short pattern would accept a
            // long name and drop its fraction and zone. ICU counts milliseconds, hence the
            // division.
            if (position.getErrorIndex() < 0 && position.getIndex() == source.length()) return date / 1000.0;
        }
        return std::nullopt;
    }

    std::array<std::unique_ptr<icu::SimpleDateFormat>, 2> m_formats;
};

// Reads the entry's own date from the metadata file in an open folder. It gives nullopt for a
// missing, oversized or unreadable file, for broken JSON, and for a date that is not a number, so
// the caller needs a fallback.
std::optional<double> importJsonDate(int folder) {
    const int fd = ::openat(folder, QFile::encodeName(EntryV3::metadataFileName).constData(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    struct stat info {};
    // The open descriptor is examined rather than the path, so the file measured is the file read.
    // For anything but a regular file within the size limit, the bytes stay empty and no date
    // comes out below.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= EntryV3::maxMetadataFileSize) {
        bytes.resize(qsizetype(info.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            // A read may deliver less than was asked or be interrupted by a signal, so it is
            // repeated. End of file or a real error ends the loop, and the buffer is cut to what
            // arrived.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += got;
        }
        bytes.truncate(done);
    }
    ::close(fd);
    // A failed parse gives a null document, whose object is empty and whose value is undefined, so
    // one type test covers every failure.
    const QJsonValue date = QJsonDocument::fromJson(bytes).object().value(EntryV3::Key::dateSecFrom1970);
    return date.isDouble() ? std::optional<double>(date.toDouble()) : std::nullopt;
}

bool importWriteDateOnlyMetadata(const QString& file, double date) {
    // QSaveFile writes to a temporary file and puts it in place on commit, so a half-written
    // metadata file does not appear under the real name. An earlier write error makes commit
    // return false.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QJsonObject object;
    object.insert(EntryV3::Key::dateSecFrom1970, date);
    out.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return out.commit();
}

// A dated entry folder, already written under its entry-store name.
struct ImportDatedFolder {
    QByteArray journal;  // the top-level folder holding it
    QByteArray name;
    double date = 0;
    // Whether the unpacked folder has a metadata file under the store's name, counting one that
    // got there by renaming.
    bool hasMetadata = false;
};

// The names a backup is unpacked under, chosen from the archive's listing so
// that nothing is renamed afterwards: each entry folder of a journal folder
// (a folder, not hidden, inside a top-level folder that is not hidden) becomes
// "ENTRY_<UUID>", or "Unknown_ENTRY_<UUID>" when its name gives no date, and
// the backup's file names inside it become the entry store's where that name
// is not taken in the folder. Everything else keeps its name.
class ImportNaming {
public:
    // Returns one path per item, in the order of the listing. It also fills the counts and dated
    // folders that the accessors report, and these are added to without being reset, so one object
    // serves one archive.
    QList<QByteArray> operator()(const std::vector<ZipExtractor::Item>& items) {
        const std::array<std::pair<QByteArray, QByteArray>, 4> fileNames = {{
            {"diary_data.txt", EntryV3::plainTextFileName.toUtf8()},
            {"diary_data.rtf", EntryV3::attributedTextFileName.toUtf8()},
            {"diary_settings.txt", EntryV3::legacyMetadataFileName.toUtf8()},
            {"diary_settings.json", EntryV3::metadataFileName.toUtf8()},
        }};
        const QByteArray metadata = EntryV3::metadataFileName.toUtf8();
        m_itemCount = int(items.size());
        // This pass judges entry files by depth, for whatWasFound. "Journal/Entry/diary_data.txt"
        // has the expected three parts. With two parts the entry folder lies at the top level, and
        // with more than three the first folder is noted as a wrapper.
        for (const ZipExtractor::Item& item : items) {
            if (item.folder) continue;
            const QList<QByteArray> parts = item.path.split('/');
            if (!isEntryFile(parts.last())) continue;
            if (parts.size() == 2)
                m_entriesAtTop.insert(parts.first());
            else if (parts.size() > 3)
                m_wrappers.insert(parts.first());
        }
        for (const ZipExtractor::Item& item : items) {
            const qsizetype slash = item.path.indexOf('/');
            m_topLevel.insert(slash < 0 ? item.path : item.path.left(slash));
        }

        // Entry folders ("journal/entry") in archive order, with what each holds.
        QHash<QByteArray, Folder> folders;
        // A hash has no dependable order, so the order of first appearance is kept beside it.
        std::vector<QByteArray> order;
        QSet<QByteArray> filesInJournals;  // "journal/file", skipped
        for (const ZipExtractor::Item& item : items) {
            const qsizetype first = item.path.indexOf('/');
            // Files at the top level and everything in a hidden top-level folder get no Folder
            // record, which is why the last loop leaves their paths alone.
            if (first < 0 || item.path.startsWith('.')) continue;
            const qsizetype second = item.path.indexOf('/', first + 1);
            const QByteArray entry = second < 0 ? item.path : item.path.left(second);
            if (second < 0 && !item.folder) {
                filesInJournals.insert(entry);
                continue;
            }
            if (entry.at(first + 1) == '.') continue;
            // An entry folder may be listed itself or be known just from the paths of its files.
            // Whichever comes first creates the record.
            auto found = folders.find(entry);
            if (found == folders.end()) {
                found = folders.insert(entry, {});
                order.push_back(entry);
            }
            if (second >= 0) {
                const qsizetype third = item.path.indexOf('/', second + 1);
                // Only the direct child is noted: "J/E/photos/a.jpg" adds "photos" to the children
                // of "J/E".
                found->children.insert(item.path.mid(second + 1, third < 0 ? -1 : third - second - 1));
            }
        }
        for (const QByteArray& file : std::as_const(filesInJournals))
            print(QStringLiteral("Skipping '") + QString::fromUtf8(file) +
                  QStringLiteral("', not a directory or does not exist."));

        const EntryFolderDates dates;
        for (const QByteArray& entry : order) {
            Folder& folder = folders[entry];
            const qsizetype slash = entry.indexOf('/');
            const QByteArray journal = entry.left(slash);
            // The date in the name decides two things: the prefix of the new name, and whether the
            // folder is listed in m_dated and dated after unpacking.
            const std::optional<double> date = dates.dateOf(QString::fromUtf8(entry.mid(slash + 1)));
            const QByteArray id =
                "ENTRY_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
            folder.name = date ? id : "Unknown_" + id;
            for (const auto& [from, to] : fileNames) {
                // With both the backup's and the store's name present, neither file is renamed, so
                // two items do not end up on one path.
                if (folder.children.contains(from) && !folder.children.contains(to)) folder.renames.insert(from, to);
            }
            ++m_entryCounts[journal];
            // The break makes this a count of folders, not files: an entry with both text and
            // metadata adds one.
            for (const QByteArray& child : std::as_const(folder.children))
                if (isEntryFile(child)) {
                    ++m_recognised[journal];
                    break;
                }
            if (date)
                m_dated.push_back({journal, folder.name, *date,
                                   folder.children.contains(metadata) || folder.renames.contains("diary_settings.json")});
        }

        QList<QByteArray> paths;
        paths.reserve(qsizetype(items.size()));
        // The second walk rebuilds each path from the records. The entry part is replaced by the
        // new name, the direct child goes through renames, and whatever lies deeper is appended
        // unchanged.
        for (const ZipExtractor::Item& item : items) {
            const qsizetype first = item.path.indexOf('/');
            const qsizetype second = first < 0 ? -1 : item.path.indexOf('/', first + 1);
            const QByteArray entry = second < 0 ? item.path : item.path.left(second);
            // Items without a record, such as loose files in a journal or hidden folders, are not
            // found here and keep their path.
            const auto found = first < 0 ? folders.constEnd() : folders.constFind(entry);
            if (found == folders.constEnd()) {
                paths.append(item.path);
                continue;
            }
            QByteArray path = item.path.left(first + 1) + found->name;
            if (second >= 0) {
                const qsizetype third = item.path.indexOf('/', second + 1);
                const QByteArray child = item.path.mid(second + 1, third < 0 ? -1 : third - second - 1);
                path += '/' + found->renames.value(child, child);
                if (third >= 0) path += item.path.mid(third);
            }
            paths.append(path);
        }
        return paths;
    }

    const std::vector<ImportDatedFolder>& dated() const { return m_dated; }
    // Includes entry folders without any known file, so it can exceed recognisedEntries. A journal
    // that was not in the listing gives 0.
    int entryCount(const QString& journal) const { return m_entryCounts.value(journal.toUtf8()); }
    // Entry folders holding an entry's text or metadata, as a backup's do.
    int recognisedEntries(const QString& journal) const { return m_recognised.value(journal.toUtf8()); }
    bool anyRecognisedEntry() const { return !m_recognised.isEmpty(); }
    bool empty() const { return m_itemCount == 0; }

    // What the archive holds instead of journals of entries, for a person.
    QString whatWasFound() const {
        // Expects at least one name, as takeLast below needs an element. The first two uses test
        // their set beforehand, and an archive without items gets another message in
        // importFromZip.
        const auto quoted = [](const QSet<QByteArray>& names) {
            QStringList sorted;
            for (const QByteArray& name : names) sorted.append(QStringLiteral("“") + QString::fromUtf8(name) + QStringLiteral("”"));
            sorted.sort();
            const qsizetype more = sorted.size() - 3;
            // The list is shortened from five names on. Four are all shown, while five become
            // three names "and 2 more".
            if (more > 1) sorted = sorted.mid(0, 3) << QStringLiteral("%1 more").arg(more);
            if (sorted.size() == 1) return sorted.first();
            const QString last = sorted.takeLast();
            return sorted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        };
        const QString layout = QStringLiteral(
            " A Penmoor backup holds a folder for each journal at its top level, with the entry folders inside it.");
        // The cases run from the most specific to the most general, and an archive that fits
        // several gets the first message that applies.
        if (!m_entriesAtTop.isEmpty())
            return QStringLiteral("The archive holds entry folders at its top level (%1), outside any journal folder.")
                       .arg(quoted(m_entriesAtTop)) + layout;
        if (!m_wrappers.isEmpty())
            return QStringLiteral("The archive's entry folders lie a level too deep, inside %1.").arg(quoted(m_wrappers)) +
                   layout;
        return QStringLiteral("The archive holds no journal entries; at its top level: %1.").arg(quoted(m_topLevel)) +
               layout;
    }

private:
    // An entry's text or metadata file, under the backup's name or the store's.
    static bool isEntryFile(const QByteArray& name) {
        static const QSet<QByteArray> names{
            "diary_data.txt", "diary_data.rtf", "diary_settings.txt", "diary_settings.json",
            EntryV3::plainTextFileName.toUtf8(), EntryV3::attributedTextFileName.toUtf8(),
            EntryV3::legacyMetadataFileName.toUtf8(), EntryV3::metadataFileName.toUtf8()};
        return names.contains(name);
    }

    // What is known of one entry folder: its direct children as the archive names them, its new
    // name, and the children to be renamed, old name to new.
    struct Folder {
        QSet<QByteArray> children;
        QByteArray name;
        QHash<QByteArray, QByteArray> renames;
    };
    std::vector<ImportDatedFolder> m_dated;
    QHash<QByteArray, int> m_entryCounts;
    QHash<QByteArray, int> m_recognised;
    int m_itemCount = 0;
    QSet<QByteArray> m_entriesAtTop;  // top-level folders that are entry folders
    QSet<QByteArray> m_wrappers;      // top-level folders with entries below their journals
    QSet<QByteArray> m_topLevel;
};

// One dated entry folder: metadata where it has none, and the folder's date
// mirroring the entry's, the metadata's own to the microsecond where it has
// one (the name keeps milliseconds only).
void importDateEntryFolder(int journal, const QString& journalPath, const ImportDatedFolder& entry) {
    // Opened relative to the journal's descriptor and without following a link. A folder that
    // cannot be opened is passed over, and the rest of the import goes on.
    const int folder = ::openat(journal, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    double date = entry.date;
    if (entry.hasMetadata) {
        // The metadata's date wins over the name's, which steps in when the file yields no number.
        date = importJsonDate(folder).value_or(entry.date);
    } else {
        importWriteDateOnlyMetadata(journalPath + QLatin1Char('/') + QString::fromUtf8(entry.name) +
                                        QLatin1Char('/') + EntryV3::metadataFileName,
                                    entry.date);
    }
    FolderCreationDate::write(folder, date, EntryV3::creationDateFileName);
    ::close(folder);
}

// Dates the entry folders side by side: they are independent of one another.
void importDateEntryFolders(const QString& staging, const std::vector<ImportDatedFolder>& folders) {
    // One descriptor per journal, shared by the workers. A failed open is stored as -1, so it is
    // not tried again for the journal's other entries.
    QHash<QByteArray, int> journals;
    for (const ImportDatedFolder& entry : folders) {
        if (journals.contains(entry.journal)) continue;
        const QByteArray path = QFile::encodeName(staging + QLatin1Char('/') + QString::fromUtf8(entry.journal));
        journals.insert(entry.journal, ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // Each worker draws the next index with an atomic increment, so no folder is handled twice and
    // a slow one does not hold up the others.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < folders.size(); i = next++) {
            // The hash is not changed once the workers have started, so they can read it together
            // without a lock.
            const int journal = journals.value(folders[i].journal, -1);
            if (journal >= 0)
                importDateEntryFolder(journal, staging + QLatin1Char('/') + QString::fromUtf8(folders[i].journal),
                                      folders[i]);
        }
    };
    constexpr size_t kFoldersPerWorker = 256;
    // 100 folders give 0, raised to 1 worker, and 1000 give 3, if the machine has that many
    // threads. Small backups thus start no extra thread.
    const int workers = int(std::clamp<size_t>(folders.size() / kFoldersPerWorker, 1,
                                               size_t(std::max(1, QThread::idealThreadCount()))));
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    // Starts at 1 because the calling thread is a worker too, through the direct call below.
    for (int i = 1; i < workers; ++i) pool.start(work);
    work();
    // The workers use this function's locals and the journal descriptors, so all of them must have
    // finished before the descriptors are closed.
    pool.waitForDone();
    for (const int fd : std::as_const(journals))
        if (fd >= 0) ::close(fd);
}

// Hidden and special items are listed as well, so that the import loop can name what it skips.
QStringList importListing(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The outcome of moving one journal: targetName is set on success, otherwise error says why.
struct ImportMove {
    std::optional<QString> targetName;
    QString error;
};

// Moves the journal folder under the first free name; across file systems
// (a cloud root) it is copied beside the journals under a hidden work name
// first, so that it appears whole or not at all.
ImportMove importMoveJournal(const QString& source, const QString& folderName, const QString& importID,
                             const QString& base) {
    QString from = source;
    std::optional<QString> workFolder;
    ImportMove outcome;
    // The first attempt uses the name without a number, the second ends in " (2)", and so on.
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const QString name = DataImporter::journalName(folderName, importID, attempt);
        const QString target = base + QLatin1Char('/') + name;
        if (FolderOperations::exists(target)) continue;
        const FolderOperations::MoveResult moved = FolderOperations::move(from, target);
        if (!moved.error) {
            outcome.targetName = name;
            return outcome;
        }
        // Tried once at most: with a work folder already made, a further failure is treated as a
        // real error. The copy lies beside the target, so a simple move can finish the job.
        if (moved.crossesFileSystems && !workFolder) {
            workFolder = base + QLatin1Char('/') + FolderOperations::newWorkFolderName(QStringLiteral("importing"));
            if (const std::optional<QString> error = FolderOperations::copyTree(source, *workFolder)) {
                // Takes away whatever part of the copy was made before it failed.
                FolderOperations::removeInside(*workFolder, base);
                outcome.error = *error;
                return outcome;
            }
            from = *workFolder;
            // Cancels the loop's own increment, so the switch to the copy does not use up a name
            // or add a number to it.
            --attempt;  // the same name again, now from beside it
            continue;
        }
        // The name was free at the first check and now exists, so this failure is about the name
        // and the next one is tried.
        if (FolderOperations::exists(target)) continue;  // taken meanwhile
        outcome.error = *moved.error;
        break;
    }
    // No error was recorded, so the loop ended by running out of attempts.
    if (outcome.error.isEmpty()) outcome.error = QStringLiteral("Every name for it is taken.");
    if (workFolder) FolderOperations::removeInside(*workFolder, base);
    return outcome;
}

}  // namespace

QString DataImporter::importFolder() { return Paths::documentsDirectory() + QLatin1Char('/') + kImportFolderName; }

// Does not look at importRunning, so a caller must be sure that no import is using the folder.
// importFromZip calls it while holding the flag.
void DataImporter::discardImportPreparations() {
    const QString folder = importFolder();
    FolderOperations::removeInside(folder, QFileInfo(folder).absolutePath());
}

// True means that nothing is left, whether or not there was anything to remove. False means that
// an import is running or the removal failed.
bool DataImporter::discardLeftoversOfEarlierRun() {
    if (importRunning.exchange(true)) {
        print(QStringLiteral("An import is running: its staging folder is kept."));
        return false;
    }
    // Declared after the flag was won, so a refused call returns without clearing the flag of the
    // import that holds it.
    struct Release {
        ~Release() { importRunning.store(false); }
    } release;
    const QString folder = importFolder();
    if (!FolderOperations::exists(folder)) return true;
    if (const std::optional<QString> error = FolderOperations::removeInside(folder, QFileInfo(folder).absolutePath())) {
        print(QStringLiteral("The staging folder of an earlier import cannot be removed: ") + *error);
        return false;
    }
    print(QStringLiteral("Removed the staging folder of an earlier import."));
    return true;
}

// An empty function brings the system clock back, since importNow tests for one before calling it.
void DataImporter::setClock(std::function<double()> now) {
    QMutexLocker locker(&importClockLock());
    importClock() = std::move(now);
}

// Builds both formatters for this one name. For many names, keep one EntryFolderDates instead, as
// the naming does.
std::optional<double> DataImporter::entryFolderDate(const QString& name) { return EntryFolderDates().dateOf(name); }

// Builds the name "folder - importID", with " (2)" and so on from the second attempt. It does not
// check whether the name is free; importMoveJournal does that.
QString DataImporter::journalName(const QString& folderName, const QString& importID, int attempt) {
    QString cleaned;
    // Goes by code points, not UTF-16 units, so a character stored as a surrogate pair is judged
    // whole and becomes a single underscore if it is not allowed.
    for (const uint codePoint : folderName.toUcs4()) {
        const char32_t single = codePoint;
        const QString character = QString::fromUcs4(&single, 1);
        cleaned += EntryV3::isValidGroupName(character) ? character : QStringLiteral("_");
    }
    QString suffix = QStringLiteral(" - ") + importID;
    if (attempt > 1) suffix += QStringLiteral(" (%1)").arg(attempt);
    // The suffix gets its room first and only the folder name is cut, otherwise long names would
    // lose what tells them apart. With a 14-digit ID the suffix takes 17 bytes and leaves 238; "
    // (2)" lowers that to 234.
    const qsizetype room = kMaxJournalNameBytes - suffix.toUtf8().size();
    if (cleaned.toUtf8().size() > room) {
        // Cut at the last character boundary that fits.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cleaned);
        qsizetype fits = 0;
        // Boundaries are those of whole visible characters, so an accent is not parted from its
        // letter. The finder returns -1 after the last one, which ends the loop.
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            if (QStringView(cleaned).left(at).toUtf8().size() > room) break;
            fits = at;
        }
        cleaned.truncate(fits);
    }
    return cleaned + suffix;
}

// Turns a failure into a sentence for the user. The limits must be those the extraction ran with,
// because the item limit is quoted from them.
QString DataImporter::reasonFor(const ZipExtractor::Result& failure, const ZipExtractor::Limits& limits) {
    using F = ZipExtractor::Failure;
    const QString name = QStringLiteral("“") + failure.name + QStringLiteral("”");
    switch (failure.failure) {
    case F::none: return {};
    case F::notAnArchive: return QStringLiteral("The file is not a ZIP archive, or it is damaged or incomplete.");
    case F::unsafeName:
        return QStringLiteral("The archive holds an item whose name could lead outside the import folder: ") + name +
               QStringLiteral(".");
    case F::specialFile: return QStringLiteral("The archive holds a link or a special file: ") + name + QStringLiteral(".");
    case F::encrypted: return QStringLiteral("The archive is password-protected.");
    case F::unsupportedMethod:
        return QStringLiteral("The archive is compressed in a way Penmoor cannot read: ") + name + QStringLiteral(".");
    case F::duplicate: return QStringLiteral("The archive holds ") + name + QStringLiteral(" more than once.");
    case F::tooManyEntries:
        return QStringLiteral("The archive holds more than %1 items.").arg(QLocale().toString(limits.maxEntries));
    case F::notEnoughSpace:
        // The byte counts are unsigned and the formatter takes signed ones, so they are capped
        // first; a huge declared size would otherwise show as negative.
        return QStringLiteral("The archive would unpack to %1; %2 is free.")
            .arg(FileManager::fileStyleByteCount(qint64(std::min<quint64>(failure.bytes, INT64_MAX))),
                 FileManager::fileStyleByteCount(qint64(std::min<quint64>(failure.available, INT64_MAX))));
    case F::bomb:
        return QStringLiteral("The archive would unpack to far more than a backup holds.");
    case F::sizeMismatch:
        return QStringLiteral("The archive is damaged: ") + name + QStringLiteral(" does not hold what it declares.");
    case F::damaged: return QStringLiteral("The archive is damaged: ") + name + QStringLiteral(" cannot be read.");
    case F::cannotWrite: return QStringLiteral("The archive could not be unpacked (") + failure.reason + QStringLiteral(").");
    case F::cancelled: return QStringLiteral("The import was cancelled.");
    }
    return {};
}

DataImporter::Result DataImporter::importFromZip(const QString& archive, const ZipExtractor::Progress& progress,
                                                 const std::atomic<bool>* cancel, const ZipExtractor::Limits& limits) {
    Result result;
    // A second import is turned away at once with a reason; it does not wait for the first.
    if (importRunning.exchange(true)) {
        result.reason = QStringLiteral("Another import is still running.");
        return result;
    }
    struct Release {
        ~Release() { importRunning.store(false); }
    } release;

    print(QStringLiteral("Attempting Data Import..."));
    // What a killed import left behind is never imported with this one.
    discardImportPreparations();
    const QString staging = importFolder();
    const QString base = EntryV3::diaryBaseURL();
    ZipExtractor::Limits checked = limits;
    if (checked.secondVolume.isEmpty()) checked.secondVolume = EntryV3::defaultRootURL();
    // Lives outside the extraction and is captured by reference, because the dates and counts
    // gathered during the callback are needed after it.
    ImportNaming naming;
    const ZipExtractor::Result unzipped = ZipExtractor::extract(
        archive, staging, checked, progress, cancel,
        [&naming](const std::vector<ZipExtractor::Item>& items) { return naming(items); });
    // Part of the archive may already be unpacked at this point, so staging is cleared before the
    // reason is returned.
    if (!unzipped.ok()) {
        print(QStringLiteral("Failed to Import."));
        discardImportPreparations();
        result.reason = reasonFor(unzipped, checked);
        return result;
    }
    print(QStringLiteral("File Unzipped..."));
    // Nothing is imported from an archive that holds no entry where a backup
    // keeps them: a journal of none would say nothing of what went wrong.
    if (naming.empty() || !naming.anyRecognisedEntry()) {
        result.reason = naming.empty() ? QStringLiteral("The archive is empty: it holds nothing to import.")
                                       : naming.whatWasFound();
        print(QStringLiteral("Nothing to import: ") + result.reason);
        discardImportPreparations();
        return result;
    }
    // Done before any journal is moved: the paths still lead into staging, and a journal reaches
    // the store with its missing metadata already written.
    importDateEntryFolders(staging, naming.dated());
    // Read once, so all the journals of this import carry the same ID even if moving them takes a
    // while.
    const QString importID = importIDFor(importNow());
    print(QStringLiteral("Import ID ") + importID);
    if (!FolderOperations::isFolder(base) && !QDir().mkpath(base))
        print(QStringLiteral("The journals folder cannot be made: ") + base);
    // Access for the owner alone, set on every import that gets this far and so also on a folder
    // that was there before.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The listing is complete before the loop starts, so moving folders out of staging does not
    // disturb it.
    for (const QString& name : importListing(staging)) {
        print(QStringLiteral("Importing data..."));
        const QString source = staging + QLatin1Char('/') + name;
        if (name.startsWith(QLatin1Char('.'))) {
            print(QStringLiteral("Skipping '") + name + QStringLiteral("' at the top of the archive, hidden data."));
            continue;
        }
        if (!FolderOperations::isFolder(source)) {
            print(QStringLiteral("Skipping '") + name + QStringLiteral("' at the top of the archive, not a journal folder."));
            continue;
        }
        // A folder may hold entry folders and still be skipped here, if none of them contains a
        // text or metadata file.
        if (naming.recognisedEntries(name) == 0) {
            print(QStringLiteral("Skipping '") + name + QStringLiteral("' at the top of the archive, no entries in it."));
            result.withoutEntries.append(name);
            continue;
        }
        const int count = naming.entryCount(name);
        const ImportMove moved = importMoveJournal(source, name, importID, base);
        if (moved.targetName) {
            print(QStringLiteral("Successfully imported %1 items from import folder ").arg(count) + name +
                  QStringLiteral(" to target folder ") + *moved.targetName);
            result.journals.append(*moved.targetName);
        } else {
            print(QStringLiteral("Unexpected failure to import items from ") + name + QStringLiteral(": ") + moved.error);
            // One journal that cannot be moved does not stop the others; its name is kept for the
            // caller.
            result.notImported.append(name);
        }
    }
    print(QStringLiteral("Performed import procedure for all available groups in zip file."));
    // Also removes the originals of journals that were copied to another file system, along with
    // the items skipped above.
    discardImportPreparations();
    if (result.journals.isEmpty() && result.notImported.isEmpty()) {
        result.reason = naming.whatWasFound();
        return result;
    }
    // Set as soon as there was a journal to move, even if a move failed. A caller has to look at
    // notImported to learn whether everything arrived.
    result.success = true;
    return result;
}
