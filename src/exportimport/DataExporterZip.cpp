// The ZIP backup. The archive is planned from one walk of the journal folder
// and written straight from the journal's own files: no working copy, so
// nothing of another journal, and nothing left behind when it stops.

#include "exportimport/DataExporter.h"

#include "core/Log.h"
#include "entrystore/PathComponent.h"
#include "platform/FolderCreationDate.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/ZipWriter.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

// The full layout of each backup, for whoever needs to see it; off by default.
Q_LOGGING_CATEGORY(zipExportLayout, "penmoor.export.layout", QtInfoMsg)

namespace {

// Made once per export: a formatter is costly, and a backup names thousands of folders.
class ZipExportDateNamer {
public:
    ZipExportDateNamer() {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale posix("en_US_POSIX");
        m_format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyyMMdd HHmmss.SSSS ZZZ"), posix,
                                                           status);
        if (U_FAILURE(status)) {
            m_format.reset();
            return;
        }
        // The device's own calendar (Buddhist, Japanese…) would make names the importer cannot read.
        m_format->adoptCalendar(new icu::GregorianCalendar(icu::TimeZone::createDefault(), posix, status));
        if (U_FAILURE(status)) m_format.reset();
    }

    QString name(double secondsSince1970) const {
        if (!m_format) return QString();
        icu::UnicodeString text;
        m_format->format(secondsSince1970 * 1000.0, text);
        std::string utf8;
        text.toUTF8String(utf8);
        return QString::fromStdString(utf8);
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> m_format;
};

// The older names the backup's files take, in the order they are renamed.
const std::pair<QString, QString> kZipTextNames[] = {
    {QStringLiteral("Diary_TEXT.txt"), QStringLiteral("diary_data.txt")},
    {QStringLiteral("Diary_TEXT.rtf"), QStringLiteral("diary_data.rtf")},
};
const std::pair<QString, QString> kZipMetadataNames[] = {
    {QStringLiteral("Diary_INFO.txt"), QStringLiteral("diary_settings.txt")},
    {QStringLiteral("Diary_INFO.json"), QStringLiteral("diary_settings.json")},
};

// One item directly in the journal folder, with everything below it.
struct ZipTopItem {
    QString name;
    QString source;
    QList<ZipWriter::Item> items;  // archive paths relative to the journal folder
    QSet<QString> childNames;      // names directly inside (a folder's)
};

// "dateSecFrom1970" of the entry's metadata file, when it is a readable JSON object holding a number.
std::optional<double> zipJsonDate(const QString& metadataPath) {
    const SafeFile::ReadResult file = SafeFile::read(AT_FDCWD, metadataPath, EntryV3::maxMetadataFileSize);
    if (!file.ok()) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
    if (!document.isObject()) return std::nullopt;
    const QJsonValue value = document.object().value(EntryV3::Key::dateSecFrom1970);
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

QString zipFirstComponent(const QString& path) {
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.left(slash);
}

}  // namespace

QString DataExporter::archiveFolderDateName(double secondsSince1970) {
    return ZipExportDateNamer().name(secondsSince1970);
}

std::optional<QString> DataExporter::exportRawData(const QString& group, const std::optional<DateRange>& range,
                                                   const RawProgress& progressUpdate) {
    return exportRawDataWithReason(group, range, progressUpdate).archiveURL;
}

DataExporter::RawExport DataExporter::exportRawDataWithReason(const QString& group,
                                                              const std::optional<DateRange>& range,
                                                              const RawProgress& progressUpdate,
                                                              const std::atomic<bool>* cancel) {
    print(QStringLiteral("Attempting export..."));
    const auto fail = [](const QString& logLine, const QString& reason) {
        print(logLine);
        return RawExport{std::nullopt, reason};
    };
    const ExportTurn turn = tryBeginExport();
    if (!turn) {
        const QString busy = QStringLiteral("Failed. Another export is running.");
        return fail(busy, busy);
    }
    if (!PathComponent::isSafe(group)) {
        return fail(QStringLiteral("Failed."), QStringLiteral("“%1” cannot be the name of a journal.").arg(group));
    }
    if (!sufficientSpaceToExport(group).valid) {
        const QString space = QStringLiteral("Failed. Insufficient free space.");
        return fail(space, space);
    }
    const QString journalFolder = EntryV3::getEntryGroupURL(std::nullopt, group);

    // Entries whose files are of an older form are saved first, so the backup holds the current one.
    QList<EntryV3::Ptr> entries;
    try {
        entries = EntryV3::retrieveEntries(group, true);
    } catch (const std::exception&) {
    }
    for (const EntryV3::Ptr& entry : entries) {
        if (!entry) continue;
        entry->queryData(false, false);
        if (entry->available() &&
            (entry->hasPendingRepresentationUpdate() || entry->isDateUnsyncedWithFilesystemMetadata())) {
            entry->save(false, true);
        }
    }

    const ZipWriter::Listing listing = ZipWriter::list(journalFolder);
    if (!listing.failure.isEmpty()) return fail(QStringLiteral("Failed."), listing.failure);

    // The items of the journal folder, each with what lies below it, in walk order.
    QList<ZipTopItem> tops;
    for (const ZipWriter::Item& item : listing.items) {
        const QString top = zipFirstComponent(item.archivePath);
        if (tops.isEmpty() || tops.last().name != top) {
            tops.append({top, journalFolder + QLatin1Char('/') + top, {}, {}});
        }
        ZipTopItem& current = tops.last();
        current.items.append(item);
        const QString below = item.archivePath.mid(top.size() + 1);
        if (!below.isEmpty()) current.childNames.insert(zipFirstComponent(below));
    }

    QSet<QString> takenNames;
    for (const ZipTopItem& top : tops) takenNames.insert(top.name);
    const ZipExportDateNamer namer;
    QList<ZipWriter::Item> archiveItems{{journalFolder, group + QLatin1Char('/')}};
    for (ZipTopItem& top : tops) {
        // Hidden items (cloud placeholders of entry folders, say) go as they are.
        if (top.name.startsWith(QLatin1Char('.'))) {
            for (const ZipWriter::Item& item : top.items)
                archiveItems.append({item.source, group + QLatin1Char('/') + item.archivePath});
            continue;
        }
        // A rename onto a name that is taken leaves the file's name.
        QHash<QString, QString> childRenames;
        const auto rename = [&](const std::pair<QString, QString>& names) {
            if (!top.childNames.contains(names.first) || top.childNames.contains(names.second)) return;
            top.childNames.remove(names.first);
            top.childNames.insert(names.second);
            childRenames.insert(names.first, names.second);
        };
        for (const auto& names : kZipTextNames) rename(names);
        const std::optional<double> jsonDate =
            top.childNames.contains(EntryV3::metadataFileName)
                ? zipJsonDate(top.source + QLatin1Char('/') + EntryV3::metadataFileName)
                : std::nullopt;
        for (const auto& names : kZipMetadataNames) rename(names);

        if (range && jsonDate && (*jsonDate < range->first.timeIntervalSince1970() ||
                                  *jsonDate > range->second.timeIntervalSince1970())) {
            takenNames.remove(top.name);
            continue;
        }

        QString name = top.name;
        const std::optional<double> namingDate =
            jsonDate ? jsonDate : FolderCreationDate::read(top.source, EntryV3::creationDateFileName);
        if (namingDate) {
            const QString dated = namer.name(*namingDate);
            const QString candidate = takenNames.contains(dated) ? dated + QLatin1Char(' ') + name : dated;
            if (!dated.isEmpty() && !takenNames.contains(candidate)) {
                takenNames.remove(name);
                takenNames.insert(candidate);
                name = candidate;
            }
        }
        for (const ZipWriter::Item& item : top.items) {
            QString path = item.archivePath.mid(top.name.size());  // "" or "/…"
            if (path.size() > 1) {
                const QString child = zipFirstComponent(path.mid(1));
                if (const auto renamed = childRenames.constFind(child); renamed != childRenames.cend())
                    path = QLatin1Char('/') + *renamed + path.mid(1 + child.size());
            }
            archiveItems.append({item.source, group + QLatin1Char('/') + name + path});
        }
    }
    // The list, like the moves above, stays in the journal's walk order.
    for (const ZipWriter::Item& item : archiveItems) qCDebug(zipExportLayout).noquote() << item.archivePath;

    QString documents = Paths::documentsDirectory();
    while (documents.size() > 1 && documents.endsWith(QLatin1Char('/'))) documents.chop(1);
    const QString archive = documents + QStringLiteral("/Penmoor Export ") + group + QStringLiteral(".zip");
    // An older archive goes; anything else at its name fails the write below, untouched.
    struct stat st {};
    if (::lstat(QFile::encodeName(archive).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(QFile::encodeName(archive).constData());
    print(QStringLiteral("aaaa ") + archive);
    ZipWriter::Options options;
    options.compressionLevel = -1;
    const ZipWriter::Result written = ZipWriter::write(archive, archiveItems, options, progressUpdate, cancel);
    if (!written.ok()) return fail(QStringLiteral("Failed."), written.reason);
    return {archive, QString()};
}
