#include "entrystore/EntryFolderContents.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QString::compare(Qt::CaseInsensitive) == 0, without its Unicode tables for
// the usual ASCII names. Case folding keeps the length in UTF-16 units, and
// two ASCII characters fold alike only when they match ignoring ASCII case.
bool equalIgnoringCase(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y) continue;
        if (x >= 0x80 || y >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
        if (lower(x) != lower(y)) return false;
    }
    return true;
}

}  // namespace

EntryFolderContents::EntryFolderContents(const QString& folder) : m_folder(folder) {
    // The entry folder and its journal folder: a link in either place would
    // lead outside the diary.
    const int opened = SafeFile::openFolder(folder, 2);
    if (opened < 0) {
        m_refused = opened == -ELOOP || opened == -ENOTDIR;
        return;
    }
    m_fd = opened;
    // The open folder is read directly: a DIR stream would first ask the
    // descriptor's flags again, three calls more on every load.
    alignas(dirent64) thread_local std::array<char, 1 << 15> buffer;
    std::vector<Item> items;
    for (;;) {
        const ssize_t got = ::getdents64(m_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return;  // not listed (an O_PATH descriptor, say); the disk answers
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            Item item{QFile::decodeName(name)};
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                item.exists = ::fstatat(m_fd, name, &st, 0) == 0;
                item.folder = item.exists && S_ISDIR(st.st_mode);
            } else {
                item.folder = entry->d_type == DT_DIR;
            }
            items.push_back(std::move(item));
        }
    }
    m_items = std::move(items);
}

EntryFolderContents::~EntryFolderContents() {
    if (m_fd >= 0) ::close(m_fd);
}

SafeFile::ReadResult EntryFolderContents::read(const QString& name, qint64 limit) const {
    if (m_fd < 0) {
        SafeFile::ReadResult refused;
        refused.status = m_refused ? SafeFile::Status::link : SafeFile::Status::missing;
        return refused;
    }
    return SafeFile::read(m_fd, name, limit);
}

bool EntryFolderContents::exists(const QString& name) const {
    if (!m_items) return existsOnDisk(name);
    bool differsInCaseOnly = false;
    for (const Item& item : *m_items) {
        if (item.name == name) return item.exists;
        if (equalIgnoringCase(item.name, name)) differsInCaseOnly = true;
    }
    return differsInCaseOnly && existsOnDisk(name);
}

bool EntryFolderContents::existsOnDisk(const QString& name) const {
    struct stat st {};
    return m_fd >= 0 && ::fstatat(m_fd, QFile::encodeName(name).constData(), &st, 0) == 0;
}

bool EntryFolderContents::placeholderExists(const QString& name) const {
    constexpr QStringView suffix = u".icloud";
    if (name.endsWith(suffix)) return exists(name);
    const auto placeholder = [&] { return QLatin1Char('.') + name + suffix.toString(); };
    if (!m_items) return exists(placeholder());
    // Listed names are matched piece by piece against "." + name + ".icloud",
    // which is only formed when the disk must be asked.
    bool differsInCaseOnly = false;
    for (const Item& item : *m_items) {
        const QStringView listed(item.name);
        if (listed.size() != 1 + name.size() + suffix.size() || listed.front() != u'.') continue;
        const QStringView middle = listed.sliced(1, name.size());
        const QStringView tail = listed.sliced(1 + name.size());
        if (middle == name && tail == suffix) return item.exists;
        if (equalIgnoringCase(middle, name) && equalIgnoringCase(tail, suffix)) differsInCaseOnly = true;
    }
    return differsInCaseOnly && existsOnDisk(placeholder());
}

std::optional<QStringList> EntryFolderContents::nonFolderNames() const {
    if (!m_items) return std::nullopt;
    QStringList names;
    names.reserve(qsizetype(m_items->size()));
    for (const Item& item : *m_items)
        if (!item.folder) names.append(item.name);
    return names;
}
