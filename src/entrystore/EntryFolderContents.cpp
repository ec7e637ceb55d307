#include "entrystore/EntryFolderContents.h"

#include <QFile>

#include <algorithm>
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

// The journal folders held open on this thread, while a HeldJournalFolders lives.
struct HeldJournal {
    QByteArray path;
    int fd = -1;  // O_PATH: for lookups inside it only
    dev_t device = 0;
    ino_t inode = 0;
};

struct Holds {
    int depth = 0;
    std::vector<HeldJournal> journals;
};

thread_local Holds t_holds;

// A worker rarely goes through more than one journal; a few are kept.
constexpr size_t kMostHeldJournals = 4;

void release(std::vector<HeldJournal>::iterator held) {
    ::close(held->fd);
    t_holds.journals.erase(held);
}

// The entry folder opened inside its journal folder held open on this thread:
// its descriptor, or -ENOENT when nothing stands there. None when the path is
// to be asked as without a hold: no hold on this thread, a journal that is not
// a real folder at its path now, or an entry folder that cannot be opened for
// any other reason (a link, another item, no permission).
std::optional<int> openInHeldJournal(const QString& folder) {
    if (t_holds.depth == 0) return std::nullopt;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || slash + 1 == folder.size()) return std::nullopt;
    const QByteArray id = QFile::encodeName(folder.mid(slash + 1));
    if (id == "." || id == "..") return std::nullopt;
    const QByteArray journal = QFile::encodeName(folder.left(slash));

    // The journal's path must lead to the held folder itself, not through a
    // link: one walk along it, where opening by path took two.
    struct stat st {};
    if (::lstat(journal.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    std::vector<HeldJournal>& journals = t_holds.journals;
    auto held = std::find_if(journals.begin(), journals.end(), [&](const HeldJournal& j) { return j.path == journal; });
    if (held != journals.end() && (held->device != st.st_dev || held->inode != st.st_ino)) {
        release(held);  // another folder stands there now
        held = journals.end();
    }
    if (held == journals.end()) {
        const int fd = ::open(journal.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);  // changed between the two looks
            return std::nullopt;
        }
        if (journals.size() >= kMostHeldJournals) release(journals.begin());
        journals.push_back({journal, fd, st.st_dev, st.st_ino});
        held = std::prev(journals.end());
    }
    const int fd = ::openat(held->fd, id.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == ENOENT) return -ENOENT;
    return std::nullopt;
}

}  // namespace

HeldJournalFolders::HeldJournalFolders() { ++t_holds.depth; }

HeldJournalFolders::~HeldJournalFolders() {
    if (--t_holds.depth > 0) return;
    for (const HeldJournal& held : t_holds.journals) ::close(held.fd);
    t_holds.journals.clear();
}

int HeldJournalFolders::heldOnThisThread() { return int(t_holds.journals.size()); }

EntryFolderContents::EntryFolderContents(const QString& folder) : m_folder(folder) { list(); }

EntryFolderContents::EntryFolderContents(const QString& folder, Opening opening) : m_folder(folder) {
    // Inside a held journal the opening itself tells whether the folder is
    // there, the one lookup of its name.
    if (opening == Opening::now) {
        if (const std::optional<int> held = openInHeldJournal(folder)) {
            m_opened = true;
            if (*held >= 0) {
                m_fd = *held;
            } else {
                m_presence = Presence::absent;
            }
            return;
        }
    }
    // Links along the path are followed here: a journal folder that is a link
    // is refused when the folder is opened.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        m_presence = Presence::absent;
    } else if (!S_ISDIR(st.st_mode)) {
        m_presence = Presence::refused;
    }
}

void EntryFolderContents::open() {
    m_opened = true;
    if (const std::optional<int> held = openInHeldJournal(m_folder)) {
        if (*held >= 0) m_fd = *held;
        return;
    }
    // The entry folder and its journal folder: a link in either place would
    // lead outside the diary.
    const int opened = SafeFile::openFolder(m_folder, 2);
    if (opened < 0) {
        m_refused = opened == -ELOOP || opened == -ENOTDIR;
        return;
    }
    m_fd = opened;
}

void EntryFolderContents::list() {
    if (!m_opened) open();
    if (m_fd < 0 || m_listingRead) return;
    m_listingRead = true;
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
