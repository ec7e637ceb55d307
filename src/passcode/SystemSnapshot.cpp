/*
 * Builds a plain-text report about the program, the system, storage, settings and stored files,
 * then saves it to disk. The caller's thread reads the accessibility and lock states. A background
 * job then walks the storage folders, assembles the text section by section, takes the user's
 * folder paths out of it and writes the file. Two recursive helpers do the bulk of the work: a
 * JSON-like writer for the settings and a folder walk that gives listing and size together. The
 * result goes back through the main queue.
 */
#include "passcode/SystemSnapshot.h"

#include "core/DeviceNetwork.h"
#include "core/FileManager.h"
#include "core/Functions.h"
#include "core/HardwareModel.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "passcode/Recovery.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "shell/LaunchChecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Given to SettingsV3::exportData and looked for again in snapshotJsonValue. Both must use this
// one constant, or the marker would be printed in quotes like ordinary text.
const QString kSnapshotNullMarker = QStringLiteral("<null>");

// A JSON string literal, quotes and escapes as the JSON writer makes them.
QString snapshotJsonString(const QString& text) {
    // The text is wrapped in an array because a JSON document holds an array or an object. For a"b
    // the compact form is ["a\"b"], and cutting the first and last byte leaves "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// QString compares UTF-16 units, which puts U+1F600 (first unit D83D) before U+FF01. In UTF-8 the
// first bytes are F0 and EF, so the order is the other way round.
bool snapshotKeyBefore(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

// The caller has already written the indent before the value, so the text starts directly at the
// bracket. Members are indented for depth + 1 and the closing bracket for depth: at depth 1 that
// is four blanks and two.
QString snapshotJsonValue(const QVariant& value, int depth) {
    const QString indent(2 * (depth + 1), QLatin1Char(' '));
    const QString closingIndent(2 * depth, QLatin1Char(' '));
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form that reads back as the same double: 0.1 stays 0.1 instead of
        // 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QString:
        if (value.toString() == kSnapshotNullMarker) return kSnapshotNullMarker;
        return snapshotJsonString(value.toString());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList items = value.toList();
        if (items.isEmpty()) return QStringLiteral("[\n\n") + closingIndent + QLatin1Char(']');
        QStringList lines;
        for (const QVariant& item : items) lines << indent + snapshotJsonValue(item, depth + 1);
        return QStringLiteral("[\n") + lines.join(QStringLiteral(",\n")) + QLatin1Char('\n') + closingIndent +
               QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) return QStringLiteral("{\n\n") + closingIndent + QLatin1Char('}');
        QStringList keys = map.keys();
        // The map hands out its keys in QString order, which is not byte order outside plain text,
        // so they are sorted again.
        std::sort(keys.begin(), keys.end(), snapshotKeyBefore);
        QStringList lines;
        for (const QString& key : keys)
            lines << indent + snapshotJsonString(key) + QStringLiteral(" : ") + snapshotJsonValue(map.value(key), depth + 1);
        return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QLatin1Char('\n') + closingIndent +
               QLatin1Char('}');
    }
    default:
        // Other types end here: invalid or null becomes null, the rest is quoted as text, which is
        // "" for a type without a string form. A null QString took the string case above and
        // prints as "".
        if (!value.isValid() || value.isNull()) return QStringLiteral("null");
        return snapshotJsonString(value.toString());
    }
}

QString snapshotBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// One walk of a root gives both the listing and the bytes allocated below it:
// a diary of many thousand files is read once, each item asked for relative
// to its open folder.
struct SnapshotWalk {
    QString listing;
    qint64 allocated = 0;
    // False when an item could not be measured; the size is then not reported.
    bool sizeKnown = true;
};

// The open folder's items (it closes the descriptor), depth first, each
// folder's names in byte order. Links are listed and never followed. Names
// below the diary folder are tagged when hideNames is set. False when the
// folder itself cannot be read.
bool walkSnapshotFolder(int folder, const QString& relative, bool belowDiary, bool hideNames, bool isRoot,
                        const QString& prefix, SnapshotWalk& walk) {
    // On success the stream owns the descriptor and closedir releases it, so it is closed by hand
    // only when this call fails.
    DIR* directory = ::fdopendir(folder);
    if (!directory) {
        ::close(folder);
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
    QList<QByteArray> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the work in between may set it.
    errno = 0;
    while (const struct dirent* item = ::readdir(directory)) {
        const char* name = item->d_name;
        // Following "." or ".." would send the recursion round in circles or out of the root.
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names << QByteArray(name);
        errno = 0;
    }
    // After a read error the names found so far are still listed, but their sum would be too small
    // to report.
    if (errno != 0) walk.sizeKnown = false;
    // The file system hands out names in no fixed order; sorting keeps two reports comparable.
    std::sort(names.begin(), names.end());
    // Still owned by the stream: it must not be closed here and is valid until this call returns.
    const int fd = ::dirfd(directory);
    for (const QByteArray& name : names) {
        const QString decoded = QFile::decodeName(name);
        // The tag is for show only; the calls on the file system below use the real name. Since
        // path is built from shown names, the lines of deeper items carry the tags of the hidden
        // folders above them too.
        const QString shown = belowDiary && hideNames ? Recovery::nameTag(decoded) : decoded;
        const QString path = relative + QLatin1Char('/') + shown;
        walk.listing += prefix + path + QLatin1Char('\n');
        struct stat info {};
        if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // The item may have gone since the folder was read. Its line stays in the listing.
            walk.sizeKnown = false;
            continue;
        }
        // This is space on disk, not length: a 1-byte file held in one 4096-byte block has 8 units
        // and adds 8 * 512 = 4096. Folders and links add nothing.
        if (S_ISREG(info.st_mode)) walk.allocated += qint64(info.st_blocks) * 512;  // st_blocks: 512-byte units
        if (!S_ISDIR(info.st_mode)) continue;
        // Only a direct child of the root can be the diary folder; a folder of the same name
        // deeper down does not switch the tags on. The diary folder's own name stays readable, as
        // the change applies from its children on.
        const bool childBelowDiary = belowDiary || (isRoot && decoded == EntryV3::baseFolderName);
        // O_NOFOLLOW makes the open fail if the folder was replaced by a link after fstatat. Each
        // level keeps its descriptor open while the levels below are read, so a deep tree needs as
        // many descriptors at once.
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder below that cannot be read is listed and passed over.
        if (child < 0 || !walkSnapshotFolder(child, path, childBelowDiary, hideNames, false, prefix, walk))
            walk.sizeKnown = false;
    }
    // Trouble further down shows only in sizeKnown. The result speaks for this folder alone, so
    // the report is given up for an unreadable root but not for an unreadable subfolder.
    return true;
}

// A folder to walk and the tag before each of its lines. isDiaryFolder makes names count as diary
// content from the first level, and also tells the cloud root from the local one when sizes are
// added up.
struct SnapshotRoot {
    QString path;
    QString prefix;
    bool isDiaryFolder = false;  // the root is itself a diary folder "Penmoor"
};

}  // namespace

// The file lies inside a folder the report lists, so an earlier report appears in the next listing
// and counts towards the storage used.
QString systemSnapshotURL() { return Paths::documentsDirectory() + QStringLiteral("/systemSnapshot.log"); }

std::optional<Date> systemBootTime(const QString& procStatPath) {
    QFile file(procStatPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // /proc/stat is a few kilobytes; a stand-in larger than this is not it.
    const QByteArray content = file.read(1 << 20);
    for (const QByteArray& line : content.split('\n')) {
        // The blank belongs to the match, and mid(6) skips exactly these six characters: "btime
        // 1700000000" gives 1700000000. The first such line decides; if its number is bad or not
        // positive, the result is none.
        if (!line.startsWith("btime ")) continue;
        bool ok = false;
        const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
        if (!ok || seconds <= 0) return std::nullopt;
        return Date(double(seconds));
    }
    return std::nullopt;
}

std::optional<Date> systemBootTime() { return systemBootTime(QStringLiteral("/proc/stat")); }

QString snapshotSettingsText(const QVariantMap& settings) { return snapshotJsonValue(settings, 0); }

void processSystemInfoSnapshot(std::function<void(bool, std::optional<QString>)> completion) {
    const bool screenReader = Recovery::screenReaderRunning();
    const bool reduceMotion = Recovery::reduceMotionEnabled();
    // Taken once, before the job starts, so locking or unlocking meanwhile cannot leave a listing
    // with some names tagged and others not.
    const bool locked = Recovery::appLocked();
    // Each way out of the job calls this exactly once. An empty completion is allowed.
    auto finish = [completion](bool success, std::optional<QString> url) {
        GlobalQueue::mainAsync([completion, success, url] {
            if (completion) completion(success, url);
        });
    };
    GlobalQueue::async(QualityOfService::userInitiated, [screenReader, reduceMotion, locked, finish] {
        const QString documents = Paths::documentsDirectory();
        std::optional<QString> cloudDiary;
        if (const std::optional<QString> cloudRoot = EntryV3::cloudRootURL())
            cloudDiary = EntryV3::diaryBaseURL(cloudRoot);

        QString report;
        report += QStringLiteral("Penmoor System Snapshot as of ") + Recovery::now().stringValue() +
                  QStringLiteral(":\n\n");
        QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty()) version = QStringLiteral("?");
        QString build = applicationBuildNumber();
        if (build.isEmpty() || build == QLatin1String("?.?.?")) build = QStringLiteral("?");
        report += QStringLiteral("- App: Penmoor Version ") + version + QStringLiteral(" (build ") + build +
                  QStringLiteral(")\n");
        if (Functions::isDevelopmentOrBetaBuild()) report += QStringLiteral("  + Development Build or Public Beta +\n");
        report += QLatin1Char('\n');
        report += QStringLiteral("- Current Time: ") + Recovery::now().stringValue() + QLatin1Char('\n');
        const std::optional<Date> boot = systemBootTime();
        report += QStringLiteral("- System Boot Time: ") + (boot ? boot->stringValue() : QStringLiteral("unknown")) +
                  QLatin1Char('\n');
        report += QStringLiteral("- System: ") + QSysInfo::prettyProductName() + QStringLiteral(" (Linux ") +
                  QSysInfo::kernelVersion() + QStringLiteral(", Qt ") + QString::fromLatin1(qVersion()) +
                  QStringLiteral(")\n");
        report += QStringLiteral("- Device: ") + hardwareModelIdentifier() + QLatin1Char('\n');
        report += QLatin1Char('\n');
        if (const std::optional<qint64> free = FileManager::immediatelyAvailableFreeSpace())
            report += QStringLiteral("- Free Storage Available: ") + FileManager::fileStyleByteCount(*free) +
                      QLatin1Char('\n');
        // The listing comes last in the report, but its walk also gives the storage used.
        QList<SnapshotRoot> roots{{documents, QStringLiteral("[local]  "), false}};
        // A root that cannot be opened ends the whole report, so a cloud diary that does not exist
        // is left out beforehand.
        if (cloudDiary && QFileInfo::exists(*cloudDiary))
            roots << SnapshotRoot{*cloudDiary, QStringLiteral("[cloud]  "), true};
        QString listing;
        std::optional<qint64> used;
        // The local root must come first: the cloud size is added only to a local size already
        // known. Local 4096 and cloud 8192 give 12288.
        for (const SnapshotRoot& root : roots) {
            SnapshotWalk walk;
            // Unlike the folders below it, the root itself may be a link, so O_NOFOLLOW is absent
            // here.
            const int folder = ::open(QFile::encodeName(root.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // The walk takes over the descriptor even when it fails, so there is nothing to close
            // on this path.
            if (folder < 0 ||
                !walkSnapshotFolder(folder, QString(), root.isDiaryFolder, locked, true, root.prefix, walk)) {
                writeLog(QStringLiteral("System snapshot: a folder could not be listed"), false, true);
                finish(false, std::nullopt);
                return;
            }
            listing += walk.listing;
            // Without the local size there is no line; a cloud folder that cannot be measured counts nothing.
            if (!root.isDiaryFolder) {
                if (walk.sizeKnown) used = walk.allocated;
            } else if (used && walk.sizeKnown) {
                *used += walk.allocated;
            }
        }
        if (used)
            report += QStringLiteral("- App Data Storage Used : ") + FileManager::fileStyleByteCount(*used) +
                      QLatin1Char('\n');
        report += QLatin1Char('\n');
        report += QStringLiteral("- Safe Mode active: ") + snapshotBool(SAFE_MODE) + QLatin1Char('\n');
        report += QStringLiteral("- Connected to Internet: ") + snapshotBool(DeviceNetwork::isConnectedToNetwork()) +
                  (DeviceNetwork::isConnectedViaCellular() ? QStringLiteral(" (Cellular)\n") : QStringLiteral("\n"));
        report += QStringLiteral("- Screen Reader Enabled: ") + snapshotBool(screenReader) + QLatin1Char('\n');
        report += QStringLiteral("- Reduced Motion Enabled: ") + snapshotBool(reduceMotion) + QLatin1Char('\n');
        report += QStringLiteral("\n\n");
        report += QStringLiteral("- User Settings Snapshot:\n\n");
        const auto& keys = SettingsV3::Key::allCases();
        const QList<SettingsV3::Key> allKeys(keys.begin(), keys.end());
        report += snapshotSettingsText(SettingsV3::exportData(allKeys, kSnapshotNullMarker)) + QStringLiteral("\n\n");
        report += QStringLiteral("- Directory Info Snapshot:\n\n");

        report += listing;
        // No absolute location of the user's folders leaves in the report.
        for (const SnapshotRoot& root : roots) report.remove(root.path);
        const QString home = QDir::homePath();
        // The roots are removed before this step: with home replaced first, /home/u/Documents
        // would read ~/Documents and no longer match its root. The length check keeps a home of
        // "/" from turning every slash into "~".
        if (home.length() > 1) report.replace(home, QStringLiteral("~"));

        const QString url = systemSnapshotURL();
        QSaveFile file(url);
        bool written = file.open(QIODevice::WriteOnly);
        if (written) {
            // Set before any text is written, so the content does not lie in the file under wider
            // permissions first.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QByteArray bytes = report.toUtf8();
            // Only commit puts the new file in place of the old one. After a short write it is not
            // reached.
            written = file.write(bytes) == bytes.size() && file.commit();
        }
        if (!written) {
            writeLog(QStringLiteral("System snapshot could not be written: ") + file.errorString(), false, true);
            file.cancelWriting();
        }
        finish(written, url);
    });
}
