/*
 * Keeps an entry's words as a JSON file whose name is a hash of root, group and id. hold() writes
 * such a file, release() deletes it, and find() and all() read through fromFile() and then check
 * that the content belongs to the name. hold() and release() share one mutex. The readers take
 * none, as QSaveFile swaps a finished file into place and leaves no half-written one to be read.
 */
#include "entrystore/HeldWords.h"

#include "core/Log.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <mutex>

namespace {

const QString kSuffix = QStringLiteral(".json");
constexpr qint64 kLargestHeldFile = qint64(512) << 20;

// Writers of one process never interleave a replace with a removal.
std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}

QString fileFor(const QString& root, const QString& group, const QString& id) {
    // The hash gives 64 hex digits whatever characters the names contain. The line breaks keep the
    // parts apart: group "ab" with id "c" and group "a" with id "bc" give different keys. A change
    // to this formula would cut off files already held, since find() would look elsewhere and
    // all() would skip them.
    const QByteArray key = (root + QLatin1Char('\n') + group + QLatin1Char('\n') + id).toUtf8();
    return HeldWords::folder() + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) + kSuffix;
}

std::optional<HeldWords::Held> fromFile(QFile& file) {
    // The limit is 512 times 1,048,576, or 536,870,912 bytes, tested before readAll() would bring
    // the file into memory.
    if (file.size() > kLargestHeldFile) return std::nullopt;
    // Broken JSON yields an empty object and a missing field an empty string, so both end at the
    // test below. An empty diaryIdentity is allowed.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    HeldWords::Held held{object.value(QStringLiteral("storageRootURL")).toString(),
                         object.value(QStringLiteral("entryGroup")).toString(),
                         object.value(QStringLiteral("entryID")).toString(),
                         object.value(QStringLiteral("diaryIdentity")).toString(),
                         object.value(QStringLiteral("entry")).toObject().toVariantMap()};
    if (held.storageRootURL.isEmpty() || held.entryGroup.isEmpty() || held.entryID.isEmpty()) return std::nullopt;
    return held;
}

}  // namespace

QString HeldWords::folder() { return Paths::documentsDirectory() + QStringLiteral("/Held Words"); }

bool HeldWords::hold(const Held& held) {
    const QString dir = folder();
    if (!QDir().mkpath(dir)) return false;
    // Set on every call, so a folder that already existed with wider permissions is narrowed too.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QJsonObject object;
    object.insert(QStringLiteral("storageRootURL"), held.storageRootURL);
    object.insert(QStringLiteral("entryGroup"), held.entryGroup);
    object.insert(QStringLiteral("entryID"), held.entryID);
    object.insert(QStringLiteral("diaryIdentity"), held.diaryIdentity);
    object.insert(QStringLiteral("entry"), QJsonObject::fromVariantMap(held.entry));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::lock_guard lock(fileMutex());
    // Comparing bytes works because QJsonObject keeps its keys sorted, so the same words give the
    // same text. A different size settles it without opening the file.
    const QString path = fileFor(held.storageRootURL, held.entryGroup, held.entryID);
    // The retry holds the same words every second while a folder stays unwritable: no write when nothing changed.
    if (QFile current(path); current.size() == bytes.size() && current.open(QIODevice::ReadOnly) &&
                             current.readAll() == bytes)
        return true;
    // The words go to a temporary file that replaces the old one only in commit(). After a failed
    // write, the words held before are still there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<HeldWords::Held> HeldWords::find(const QString& storageRootURL, const QString& group, const QString& id) {
    QFile file(fileFor(storageRootURL, group, id));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<Held> held = fromFile(file);
    if (!held || held->storageRootURL != storageRootURL || held->entryGroup != group || held->entryID != id)
        return std::nullopt;
    return held;
}

void HeldWords::release(const QString& storageRootURL, const QString& group, const QString& id) {
    std::lock_guard lock(fileMutex());
    QFile::remove(fileFor(storageRootURL, group, id));
}

QList<HeldWords::Held> HeldWords::all() {
    QList<Held> found;
    const QDir dir(folder());
    // The names are hashes, so this order is stable but says nothing about which words are older.
    for (const QString& name : dir.entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        std::optional<Held> held = file.open(QIODevice::ReadOnly) ? fromFile(file) : std::nullopt;
        // A file not of this shape, or under another name than its entry's, is no one's words to land.
        if (!held || dir.filePath(name) != fileFor(held->storageRootURL, held->entryGroup, held->entryID)) {
            print(QStringLiteral("Held words that cannot be read are left in ") + dir.filePath(name));
            continue;
        }
        found.append(std::move(*held));
    }
    return found;
}

// Goes by file names alone and opens nothing, so it can be true while all() skips every file as
// unreadable.
bool HeldWords::any() {
    const QDir dir(folder());
    return dir.exists() && !dir.entryList({QLatin1Char('*') + kSuffix}, QDir::Files).isEmpty();
}
