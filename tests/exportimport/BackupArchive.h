#pragma once

// A journal folder written as a ZIP backup in the layout the export gives it:
// the journal's folder at the top, each entry folder named by its date as
// "yyyyMMdd HHmmss.SSSS ZZZ" (the date, a blank and its old name when that is
// taken), its files under the older names.

#include "entrystore/EntryV3.h"
#include "platform/ZipWriter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <optional>

namespace backuparchive {

inline QString exportFolderName(double secondsSince1970) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    icu::SimpleDateFormat formatter(icu::UnicodeString("yyyyMMdd HHmmss.SSSS ZZZ"), posix, status);
    formatter.adoptCalendar(new icu::GregorianCalendar(icu::TimeZone::createDefault(), posix, status));
    icu::UnicodeString out;
    formatter.format(secondsSince1970 * 1000.0, out);
    std::string utf8;
    out.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

inline void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& item : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + item.fileName();
        if (item.isDir()) copyFolder(item.filePath(), target);
        else QFile::copy(item.filePath(), target);
    }
}

// Writes the backup of the journal folder to archive; false on failure.
inline bool write(const QString& journalFolder, const QString& archive) {
    const QString work = testsupport::makeTempDir(QStringLiteral("backup"));
    const QString copy = work + QLatin1Char('/') + QFileInfo(journalFolder).fileName();
    copyFolder(journalFolder, copy);
    for (const QString& name : QDir(copy).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = copy + QLatin1Char('/') + name;
        QFile::rename(folder + QStringLiteral("/Diary_TEXT.txt"), folder + QStringLiteral("/diary_data.txt"));
        QFile::rename(folder + QStringLiteral("/Diary_TEXT.rtf"), folder + QStringLiteral("/diary_data.rtf"));
        const QJsonObject metadata =
            QJsonDocument::fromJson(testsupport::readFile(folder + QStringLiteral("/Diary_INFO.json"))).object();
        QFile::rename(folder + QStringLiteral("/Diary_INFO.txt"), folder + QStringLiteral("/diary_settings.txt"));
        QFile::rename(folder + QStringLiteral("/Diary_INFO.json"), folder + QStringLiteral("/diary_settings.json"));
        QFile::remove(folder + QLatin1Char('/') + EntryV3::creationDateFileName);
        if (!metadata.value(EntryV3::Key::dateSecFrom1970).isDouble()) continue;
        const QString dated = exportFolderName(metadata.value(EntryV3::Key::dateSecFrom1970).toDouble());
        const QString target = QDir(copy).exists(dated) ? dated + QLatin1Char(' ') + name : dated;
        if (!QDir(copy).rename(name, target)) return false;
    }
    return ZipWriter::zipFolderContents(work, archive).ok();
}

}  // namespace backuparchive
