#include "passcode/DebugTextFile.h"

#include "core/StringHelpers.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace DebugTextFile {

Loaded load(const QString& path) {
    Loaded loaded;
    const SafeFile::ReadResult read = SafeFile::read(AT_FDCWD, path, kLimit);
    if (read.status == SafeFile::Status::tooLarge) {
        loaded.status = Loaded::Status::tooLarge;
        return loaded;
    }
    if (!read.ok()) return loaded;
    loaded.status = Loaded::Status::ok;
    if (const std::optional<QString> text = decodeUtf8(read.bytes)) {
        loaded.text = *text;
        loaded.utf8 = true;
    } else {
        loaded.text = QString::fromUtf8(read.bytes);
    }
    return loaded;
}

bool save(const QString& path, const QString& text) {
    if (!SafeFile::canReplace(path)) return false;
    struct stat st {};
    const bool existed = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (existed) ::fchmod(file.handle(), st.st_mode & 07777);
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // Something other than a file may have taken the name while we wrote.
    if (!SafeFile::canReplace(path)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace DebugTextFile
