/*
 * Keeps an entry's attachments, which are files lying in the entry folder beside the entry's own.
 * The folder decides which attachments exist, while m_state.attachmentNamesOrder decides their
 * sequence; refreshAttachmentList brings the two together after a save or a reorder. Deleting
 * removes the file first and then takes the name out of the order directly. File work runs without
 * m_mutex, which is held just for the short changes to m_state, so an order read earlier can be
 * outdated once the lock is taken.
 */
#include "entrystore/EntryV3Internal.h"

#include "core/ImageUtilities.h"
#include "core/Log.h"
#include "entrystore/EntryFolderContents.h"
#include "entrystore/PathComponent.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <sys/stat.h>

namespace {

const QString kPlaceholderSuffix = QStringLiteral(".icloud");

// A prefix match, whatever follows. Saving and listing share this test, so a source called
// "Diary_TEXT.pdf" is stored under a fresh name instead of vanishing from the list.
bool isOwnFileName(const QString& name) {
    return name.startsWith(QLatin1String("Diary_TEXT")) || name.startsWith(QLatin1String("Diary_INFO"));
}

// ".a.jpg.icloud" stands for "a.jpg". The bare name ".icloud" matches too, so whoever strips the
// affixes must check the length first.
bool looksLikePlaceholder(const QString& name) {
    return name.startsWith(QLatin1Char('.')) && name.endsWith(kPlaceholderSuffix);
}

QString newUuidName(const QString& extension) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

// An entry folder that stands where it should, not reached through a link.
bool folderIsReal(const QString& folder) {
    return entryv3_detail::entryFolderPresence(folder) == entryv3_detail::FolderPresence::present;
}

// Copies the open file to a new target, which it never replaces.
bool copyOpenedFile(SafeFile::OpenedFile& opened, const QString& target, QString* error) {
    QFile in;
    // DontCloseHandle leaves the descriptor with `opened`; closing `in` does not close it.
    if (!in.open(opened.descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        *error = in.errorString();
        return false;
    }
    QFile out(target);
    // NewOnly makes the open fail if something took the name after the caller looked for a free
    // one.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        // A short write counts as a failure. The error text is taken before remove(), which closes
        // the file and resets its error.
        if (got < 0 || (got > 0 && out.write(buffer.constData(), got) != got)) {
            *error = got < 0 ? in.errorString() : out.errorString();
            out.remove();
            return false;
        }
        if (got == 0) break;
    }
    // QFile buffers writes, so a full disk may show only here; left to the destructor, the error
    // would be lost.
    if (!out.flush()) {
        *error = out.errorString();
        out.remove();
        return false;
    }
    return true;
}

// Code-point order, case-sensitive, no locale.
bool codePointLess(const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); }

}  // namespace

std::optional<QStringList> EntryV3::listAttachmentFiles(const QString& folder) {
    const std::optional<QStringList> files = EntryFolderContents(folder).nonFolderNames();
    if (!files) return std::nullopt;
    return attachmentNamesAmong(*files);
}

QStringList EntryV3::attachmentNamesAmong(const QStringList& fileNames) {
    QStringList found;
    for (QString name : fileNames) {
        // ".a.jpg.icloud" has 13 characters, so 13 - 1 - 7 = 5 are kept from position 1: "a.jpg".
        // The length check leaves the bare ".icloud" as it is, since nothing would remain of it.
        if (looksLikePlaceholder(name) && name.size() > 1 + kPlaceholderSuffix.size())
            name = name.mid(1, name.size() - 1 - kPlaceholderSuffix.size());
        // Tested after the unwrapping, so a placeholder of one of the entry's own files is left
        // out as well.
        if (isOwnFileName(name) || !PathComponent::isSafe(name)) continue;
        // A file and its placeholder can lie side by side; they count as one attachment.
        if (!found.contains(name)) found.append(name);
    }
    return found;
}

// Names still present keep their stored sequence, and new ones follow in sorted order. With the
// order [c, a, x] and the files [b, a, c, B] the result is [c, a, B, b]: x is gone, and B (66)
// sorts before b (98). No stored order counts as an empty one.
QStringList EntryV3::reconciledOrder(const std::optional<QStringList>& order, const QStringList& found) {
    const QSet<QString> present(found.cbegin(), found.cend());
    QStringList result;
    for (const QString& name : order.value_or(QStringList()))
        if (present.contains(name)) result.append(name);
    const QSet<QString> kept(result.cbegin(), result.cend());
    QStringList added;
    for (const QString& name : found)
        if (!kept.contains(name)) added.append(name);
    std::sort(added.begin(), added.end(), codePointLess);
    return result + added;
}

// The caller holds m_mutex. An equal order leaves the entry unmodified, so a refresh that finds
// nothing new causes no change to store. An unset order differs from an empty list, so the first
// empty listing does mark the entry.
bool EntryV3::assignTrackedOrder(State& s, const QStringList& order) {
    if (!s.available() || s.attachmentNamesOrder == order) return false;
    s.attachmentNamesOrder = order;
    s.markModified();
    return true;
}

// Takes m_mutex itself, so it is called with the lock released. The listing runs before the lock;
// the order is read under it, so a reorder made during the listing is kept.
void EntryV3::refreshAttachmentList() {
    const std::optional<QString> folder = entryRootURL();
    if (!folder) {
        std::lock_guard lock(m_mutex);
        // Without a group or an ID there is no folder to hold attachments, and the list becomes
        // empty without marking the entry modified. If both are set, the order stays as it was.
        if (!m_state.entryGroup || !m_state.entryID) m_state.attachmentNamesOrder = QStringList();
        return;
    }
    // A folder that cannot be listed says nothing about which files exist.
    const std::optional<QStringList> found = listAttachmentFiles(*folder);
    if (!found) return;
    std::lock_guard lock(m_mutex);
    assignTrackedOrder(m_state, reconciledOrder(m_state.attachmentNamesOrder, *found));
}

// An attachment not downloaded yet has just its placeholder on disk. Its real name then finds no
// file and still gets a path, which downloadAttachment relies on.
std::optional<QString> EntryV3::getUrlForAttachment(const QString& withName) const {
    if (!PathComponent::isSafe(withName)) return std::nullopt;
    const std::optional<QString> folder = entryRootURL();
    if (!folder) return std::nullopt;
    QString path = *folder + QLatin1Char('/') + withName;
    // Whoever reads the location would follow a link out of the diary or wait
    // on a FIFO; those are not handed out. Nothing there yet is still to come.
    struct stat st {};
    // lstat examines a link itself, so even a link to a regular file fails S_ISREG. A file of
    // exactly maxAttachmentFileSize passes.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_size > maxAttachmentFileSize))
        return std::nullopt;
    return path;
}

std::optional<QString> EntryV3::saveAttachment(const QString& from) {
    return saveAttachmentCopy(from, std::nullopt);
}

std::optional<QString> EntryV3::saveAttachment(const QString& from, const SafeFile::PathRules& sourceRules) {
    return saveAttachmentCopy(from, sourceRules);
}

// Returns the path of the copy, whose name can differ from the source's, so callers must use the
// result and not the name they passed in. An empty `error` means success throughout.
std::optional<QString> EntryV3::saveAttachmentCopy(const QString& from,
                                                   const std::optional<SafeFile::PathRules>& sourceRules) {
    if (!available()) return std::nullopt;
    const std::optional<QString> folder = entryRootURL();
    // The entry folder must already exist; it is not created here.
    if (!folder || !folderIsReal(*folder)) return std::nullopt;

    const QFileInfo source(from);
    // The part after the last dot, without the dot: "a.tar.gz" gives "gz".
    const QString extension = source.suffix();
    QString name = source.fileName();
    // A name the entry's own files or the cloud placeholders use, or one that
    // is no single path component, is replaced by a fresh one.
    if (!PathComponent::isSafe(name) || isOwnFileName(name) || looksLikePlaceholder(name))
        name = newUuidName(extension);
    QString target = *folder + QLatin1Char('/') + name;
    // exists() follows links and reports false for a dangling one, hence the second test.
    while (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        target = *folder + QLatin1Char('/') + newUuidName(extension);

    QString error;
    if (sourceRules) {
        // Copied from the descriptor the rules opened: what is read is what was checked.
        SafeFile::OpenedFile opened = SafeFile::open(from, *sourceRules);
        if (!opened.ok()) {
            // Nothing was opened, so readAll serves just to put the failure into words.
            error = QStringLiteral("The source ") + opened.readAll(sourceRules->limit).problem(sourceRules->limit) + QLatin1Char('.');
        } else if (!copyOpenedFile(opened, target, &error)) {
            // A failure without a text would pass for success below.
            if (error.isEmpty()) error = QStringLiteral("The copy could not be written.");
        }
    } else {
        QFile file(from);
        // Like copyOpenedFile, QFile::copy refuses a target that already exists.
        if (!file.copy(target)) error = file.errorString();
    }
    if (!error.isEmpty()) {
        print(QStringLiteral("Unexpected failure in saving attachment from URL!"));
        print(QStringLiteral("Error: ") + error);
        return std::nullopt;
    }
    // A copy takes the source's permissions; the diary's files are the owner's only.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    // Adds the new name behind the ones already ordered and marks the entry modified.
    refreshAttachmentList();
    return target;
}

std::optional<QString> EntryV3::saveAttachment(const QByteArray& data, const QString& fileExtension) {
    if (!available()) return std::nullopt;
    const std::optional<QString> folder = entryRootURL();
    if (!folder || !folderIsReal(*folder)) return std::nullopt;

    QString error;
    // The extension is tested as part of a whole name: "jpg" is checked as "x.jpg".
    if (!PathComponent::isSafe(QStringLiteral("x.") + fileExtension)) {
        error = QStringLiteral("The file extension \"%1\" cannot be part of a file name.").arg(fileExtension);
    } else {
        QString target;
        do {
            target = *folder + QLatin1Char('/') + newUuidName(fileExtension);
        } while (QFileInfo::exists(target) || QFileInfo(target).isSymLink());
        QSaveFile file(target);
        // QSaveFile writes to a temporary file that commit() renames to the target. If a step
        // before that fails, the temporary file is discarded and no partial attachment appears.
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) {
            refreshAttachmentList();
            return target;
        }
        error = file.errorString();
    }
    print(QStringLiteral("Unexpected failure in saving attachment from data!"));
    print(QStringLiteral("Error: ") + error);
    return std::nullopt;
}

std::optional<QString> EntryV3::saveImageAsJPEG(const QImage& image) {
    const std::optional<QByteArray> bytes = ImageUtilities::jpegData(image);
    if (!bytes) return std::nullopt;
    return saveAttachment(*bytes, QStringLiteral("jpg"));
}

std::optional<QByteArray> EntryV3::loadAttachment(const QString& name) const {
    const std::optional<QString> folder = entryRootURL();
    if (!folder || !PathComponent::isSafe(name)) return std::nullopt;
    // The one file inside the entry folder opened without links, like the
    // entry's own files; the folder is not listed for it.
    SafeFile::ReadResult file =
        SafeFile::open(*folder + QLatin1Char('/') + name, attachmentReadRules).readAll(maxAttachmentFileSize);
    if (file.ok()) return std::move(file.bytes);
    // A missing file is an ordinary case, for example when it is still a placeholder, and is not
    // logged.
    if (file.status != SafeFile::Status::missing)
        print(QStringLiteral("Attachment ") + name + QStringLiteral(" of ") + *folder + QLatin1Char(' ') +
              file.problem(maxAttachmentFileSize) + QStringLiteral("; it was not read."));
    return std::nullopt;
}

std::optional<QImage> EntryV3::loadImage(const QString& name) const {
    const std::optional<QByteArray> bytes = loadAttachment(name);
    if (!bytes) return std::nullopt;
    QImage image;
    // No format is passed, so Qt recognises it from the bytes and not from the extension.
    if (!image.loadFromData(*bytes)) return std::nullopt;
    return image;
}

void EntryV3::downloadAttachment(const QString& name) const {
    const std::optional<QString> path = getUrlForAttachment(name);
    if (!path) return;
    try {
        CloudDrive::current()->startDownloadingUbiquitousItem(*path);
    } catch (const CloudDrive::Error&) {
        // A local file has nothing to download.
    }
}

void EntryV3::downloadFirstAttachment() const {
    const QStringList names = attachmentNames();
    if (!names.isEmpty()) downloadAttachment(names.first());
}

void EntryV3::downloadAllAttachments() const {
    for (const QString& name : attachmentNames()) downloadAttachment(name);
}

bool EntryV3::deleteAttachment(const QString& name) {
    const qsizetype index = attachmentNames().indexOf(name);
    // A file that lies in the folder but is not in the current order is not deleted.
    if (index < 0) return false;
    return deleteAttachmentAt(index);
}

bool EntryV3::deleteAttachmentAt(qsizetype index) {
    const QStringList names = attachmentNames();
    if (index < 0 || index >= names.size()) return false;
    const QString name = names.at(index);
    // Not getUrlForAttachment: a link or FIFO is removed (itself, never what it names) like any file.
    const std::optional<QString> folder = entryRootURL();
    if (!folder || !PathComponent::isSafe(name) || !folderIsReal(*folder)) return false;
    const std::optional<QString> path = *folder + QLatin1Char('/') + name;
    QFile file(*path);
    // The file goes before the name: if removal fails, the order is untouched and the attachment
    // stays listed.
    if (!file.remove()) {
        print(QStringLiteral("Unexpected failure in deleting attachment!"));
        print(QStringLiteral("Error: ") + file.errorString());
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_state.attachmentNamesOrder) {
        // The order may have changed meanwhile; drop the name where it is now.
        QStringList& order = *m_state.attachmentNamesOrder;
        // `index` belongs to the list read before the lock. If [a, b, c] became [b, a, c] while b
        // at index 1 was being deleted, position 1 now holds a, so b is removed by name.
        if (index < order.size() && order.at(index) == name)
            order.removeAt(index);
        else
            order.removeOne(name);
        // The saved order must lose the name too.
        m_state.markModified();
    }
    return true;
}

// The wanted order is stored first and then matched with the folder: for files a, b, c the order
// [c, x] ends as [c, a, b]. The inner block releases the lock, which the refresh takes again.
void EntryV3::setAttachmentsOrder(const QStringList& referencing) {
    {
        std::lock_guard lock(m_mutex);
        assignTrackedOrder(m_state, referencing);
    }
    refreshAttachmentList();
}

bool EntryV3::moveAttachment(qsizetype atIndex, qsizetype to) {
    // An entry that is not available keeps its order; saying otherwise would
    // show an order that is never stored.
    if (!available()) return false;
    QStringList names = attachmentNames();
    if (atIndex < 0 || to < 0 || atIndex >= names.size() || to >= names.size()) return false;
    if (atIndex == to) return true;
    // `to` is the final position: moving 0 to 2 turns [a, b, c] into [b, c, a].
    names.move(atIndex, to);
    {
        std::lock_guard lock(m_mutex);
        assignTrackedOrder(m_state, names);
    }
    refreshAttachmentList();
    return true;
}
