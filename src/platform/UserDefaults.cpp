/*
 * Keeps settings in memory as a map of typed values and mirrors them to a JSON file in which each
 * value carries a type tag. A store reads its file when it is built; later changes alter the map
 * at once under the store's mutex and hand a snapshot to one background thread shared by all
 * stores. That thread writes without holding the store's mutex, then records the outcome and wakes
 * those who wait for it. Entries that cannot be used are kept apart and written back unchanged,
 * and what went wrong is collected as notices or told to a handler. The type and check callbacks
 * have to be set before a store is opened, because they act while a file is read.
 */
#include "platform/UserDefaults.h"

#include "platform/HandWrittenJson.h"
#include "platform/NumberKind.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Type tags of the file format: {"key": {"int": 3}, "other": {"string": "x"}}.
const QString kBool = QStringLiteral("bool");
// Whole numbers and fractions carry different tags, so an integer 3 and a double 3.0 come back as
// the types they were stored with, although JSON itself knows one kind of number.
const QString kInt = QStringLiteral("int");
const QString kDouble = QStringLiteral("double");
const QString kString = QStringLiteral("string");
const QString kDate = QStringLiteral("date");  // milliseconds since 1970, UTC
const QString kData = QStringLiteral("data");  // base64
const QString kList = QStringLiteral("list");
const QString kDict = QStringLiteral("dict");

// The kinds shared by normalised(), encode() and isSupported(). A new kind also needs a tag and a
// branch in decode(), or it would be written but not read back.
enum class Kind { Unsupported, Bool, Int, Double, String, Date, Data, List, Dict };

// Numbers are sorted out first by numberKind(), so the many integer and floating types end in two
// kinds; the switch below sees what is left. An unknown type becomes Unsupported, which set()
// refuses.
Kind kindOf(const QVariant& v) {
    switch (numberKind(v)) {
    case NumberKind::Integer: return Kind::Int;
    case NumberKind::Floating: return Kind::Double;
    case NumberKind::None: break;
    }
    switch (v.typeId()) {
    case QMetaType::Bool: return Kind::Bool;
    case QMetaType::QString: return Kind::String;
    case QMetaType::QDateTime: return Kind::Date;
    case QMetaType::QByteArray: return Kind::Data;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: return Kind::List;
    case QMetaType::QVariantMap: return Kind::Dict;
    default: return Kind::Unsupported;
    }
}

// Normalises a supported value to the one representation kept in memory.
QVariant normalised(const QVariant& v) {
    switch (kindOf(v)) {
    // The typed getters compare exact type ids, so an int 3 has to become a qint64 here or
    // integerValue() would not find it.
    case Kind::Int: return QVariant(v.toLongLong());
    case Kind::Double: return QVariant(v.toDouble());
    // A QStringList comes out as a QVariantList, the one list type listValue() accepts. Elements
    // are normalised in turn, so nested numbers follow the same rule.
    case Kind::List: {
        QVariantList out;
        for (const QVariant& item : v.toList()) out.append(normalised(item));
        return out;
    }
    case Kind::Dict: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) out.insert(it.key(), normalised(it.value()));
        return out;
    }
    default: return v;
    }
}

// Wraps a value in an object with one key, its tag: 3 becomes {"int": 3}, and the items of lists
// and maps are wrapped the same way. An unsupported value gives an empty object, which decode()
// rejects, so callers check isSupported() first.
QJsonObject encode(const QVariant& v) {
    QJsonObject o;
    switch (kindOf(v)) {
    case Kind::Bool: o.insert(kBool, v.toBool()); break;
    case Kind::Int: o.insert(kInt, v.toLongLong()); break;
    case Kind::Double: o.insert(kDouble, v.toDouble()); break;
    case Kind::String: o.insert(kString, v.toString()); break;
    // Only the moment is stored, not the time zone: a local time is read back as the same instant
    // in UTC.
    case Kind::Date: o.insert(kDate, v.toDateTime().toMSecsSinceEpoch()); break;
    case Kind::Data: o.insert(kData, QString::fromLatin1(v.toByteArray().toBase64())); break;
    case Kind::List: {
        QJsonArray a;
        for (const QVariant& item : v.toList()) a.append(encode(item));
        o.insert(kList, a);
        break;
    }
    case Kind::Dict: {
        QJsonObject d;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) d.insert(it.key(), encode(it.value()));
        o.insert(kDict, d);
        break;
    }
    case Kind::Unsupported: break;
    }
    return o;
}

// Returns an invalid QVariant for anything that is not a well-formed tagged value.
QVariant decode(const QJsonValue& json) {
    if (!json.isObject()) return {};
    const QJsonObject o = json.toObject();
    // Exactly one key is required; with two, nothing would tell which of them is the tag.
    if (o.size() != 1) return {};
    const QString tag = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (tag == kBool && v.isBool()) return v.toBool();
    if (tag == kInt && v.isDouble()) return QVariant(v.toVariant().toLongLong());
    if (tag == kDouble && v.isDouble()) return v.toDouble();
    if (tag == kString && v.isString()) return v.toString();
    if (tag == kDate && v.isDouble())
        return QDateTime::fromMSecsSinceEpoch(v.toVariant().toLongLong(), Qt::UTC);
    if (tag == kData && v.isString()) return QByteArray::fromBase64(v.toString().toLatin1());
    if (tag == kList && v.isArray()) {
        QVariantList out;
        for (const QJsonValue& item : v.toArray()) {
            QVariant d = decode(item);
            // An item that does not decode is left out and the list stays valid: {"list": [{"int":
            // 1}, 5]} reads as a list holding just 1. Maps below do the same with their entries.
            if (d.isValid()) out.append(d);
        }
        return out;
    }
    if (tag == kDict && v.isObject()) {
        QVariantMap out;
        const QJsonObject d = v.toObject();
        for (auto it = d.begin(); it != d.end(); ++it) {
            QVariant value = decode(it.value());
            if (value.isValid()) out.insert(it.key(), value);
        }
        return out;
    }
    return {};
}

// Guards both notice lists and the two callbacks below. It is not recursive, so code holding it
// must not call tellUnread(), tellSlips() or setAside().
QMutex& setAsideMutex() {
    static QMutex mutex;
    return mutex;
}
// Filled by setAside() and emptied by takeSetAsideNotices(). Being local to a function, the list
// is built on first use and is ready even for a store opened during static initialisation.
QStringList& setAsideNotices() {
    static QStringList notices;
    return notices;
}
QStringList& unreadValueNotices() {
    static QStringList notices;
    return notices;
}

// Gives the type a key's value has when it stands in the file without a tag; an invalid type means
// there is no setting of that name.
std::function<QMetaType(const QString&)>& plainValueTypes() {
    static std::function<QMetaType(const QString&)> types;
    return types;
}

// Returns an empty text for an acceptable value, otherwise the reason, which ends up in the notice
// after "is not read: ".
std::function<QString(const QString&, const QVariant&)>& valueCheck() {
    static std::function<QString(const QString&, const QVariant&)> check;
    return check;
}

// A plain JSON value as the key's type; invalid when it is not one.
QVariant readPlain(const QJsonValue& json, QMetaType type) {
    const QVariant plain = json.toVariant();
    switch (type.id()) {
    case QMetaType::Bool:
        if (json.isBool()) return json.toBool();
        // 0 and 1 pass for false and true; another number, such as 2, is refused rather than taken
        // as true.
        if (json.isDouble() && (json.toDouble() == 0 || json.toDouble() == 1)) return json.toDouble() == 1;
        return {};
    case QMetaType::LongLong:
        if (plain.typeId() == QMetaType::LongLong) return plain;
        if (json.isDouble()) {
            // JSON writes 2 as 2.0 too; 2.5 is no whole number.
            const double d = json.toDouble();
            // Below 2^53 a double holds whole numbers exactly, so the conversion loses nothing:
            // 2.0 gives 2, while 2.5 and 1e300 are refused. The bound also keeps the cast within
            // the range of qint64.
            if (std::trunc(d) == d && std::abs(d) < 9007199254740992.0) return QVariant(qint64(d));
        }
        return {};
    case QMetaType::Float:
        // Finite is tested after narrowing: 1e39 is a fine double but becomes infinity as a float,
        // so it is refused. The value check sees the float; normalised() then stores it as a
        // double.
        if (json.isDouble() && std::isfinite(float(json.toDouble()))) return QVariant(float(json.toDouble()));
        return {};
    case QMetaType::QString:
        if (json.isString()) return json.toString();
        return {};
    default: return {};
    }
}

// Completes the sentence "the setting takes ..." in readFile(). The cases mirror those of
// readPlain(); a type added there needs its words here, or the notice ends without them.
QString typeInWords(QMetaType type) {
    switch (type.id()) {
    case QMetaType::Bool: return QStringLiteral("true or false");
    case QMetaType::LongLong: return QStringLiteral("a whole number");
    case QMetaType::Float: return QStringLiteral("a number");
    case QMetaType::QString: return QStringLiteral("a text in double quotes");
    default: return {};
    }
}

// The line as the file has it: "key": value, a long value cut short.
QString lineAsWritten(const QString& key, const QJsonValue& value) {
    // A QJsonDocument holds an array or an object at its top, not a bare value, so the value is
    // put in an array and the brackets are cut off again: [3] gives 3.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    // Up to 60 characters stay whole; a longer text keeps its first 57 and gets three dots, which
    // makes 60 again.
    if (json.size() > 60) json = json.left(57) + QStringLiteral("...");
    return QLatin1Char('"') + key + QStringLiteral("\": ") + json;
}

// The copy of a file written by hand that a write of ours replaced.
const QString kHandWrittenSuffix = QStringLiteral(".hand-written");

// Only records the notice. Keeping the entry is up to readFile(), which puts it among the unread
// ones so that the next write carries it along.
void tellUnread(const QString& path, const QString& key, const QJsonValue& value, const QString& why) {
    const QString notice = lineAsWritten(key, value) + QStringLiteral(" in ") + path + QStringLiteral(" is not read: ") +
                           why + QStringLiteral(". The line is left as it is and not used.");
    QMutexLocker lock(&setAsideMutex());
    unreadValueNotices().append(notice);
}

// Whatever stands at the settings file's name and is no file we can read (a
// FIFO, a device, a folder, a file far beyond any settings) is renamed out of
// the way, never deleted, and the store starts from its defaults.
void setAside(const QString& path, const QString& what) {
    // The UTC time down to the millisecond makes the new name differ from earlier ones, since
    // rename() would silently replace a file already there.
    const QString aside = path + QStringLiteral(".set-aside-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // rename() works on the name alone, without opening what stands there, so it moves a FIFO or a
    // folder as readily as a file.
    const bool renamed = ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
    const QString notice = QStringLiteral("The settings file ") + path + QStringLiteral(" ") + what +
                           (renamed ? QStringLiteral(", so it was renamed to ") + QFileInfo(aside).fileName()
                                    : QStringLiteral(" and could not be renamed: ") + QString::fromLocal8Bit(strerror(errno))) +
                           QStringLiteral(". Penmoor started with its default settings.");
    QMutexLocker lock(&setAsideMutex());
    setAsideNotices().append(notice);
}

// What one reading of the file yields. A key is either in values, already normalised, or in
// unread, as the raw JSON that writeFile() puts back.
struct FileContents {
    QVariantMap values;
    QJsonObject unread;
    // The file as read, when a person's slips in it were read past: kept
    // beside it when a write first replaces it.
    std::optional<QByteArray> handWritten;
};

QString whereReadingStopped(const HandWrittenJson::Result& read) {
    QString reason = read.reason;
    if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
    if (!reason.isEmpty()) reason[0] = reason.at(0).toLower();
    return QStringLiteral("line %1, column %2 (%3)").arg(read.line).arg(read.column).arg(reason);
}

// "line 4", "lines 2 and 5", "lines 2, 5 and 9".
QString linesInWords(const QList<int>& lines) {
    // The list must not be empty: the last number is taken off without a check. tellSlips() asks
    // only for lists that hold something.
    QStringList numbers;
    for (int line : lines) numbers.append(QString::number(line));
    if (numbers.size() == 1) return QStringLiteral("line ") + numbers.first();
    const QString last = numbers.takeLast();
    return QStringLiteral("lines ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The comments and the commas after a last value that a person wrote into
// the file, told by line with the other lines that were not read as written.
void tellSlips(const QString& path, const QList<HandWrittenJson::Slip>& slips) {
    QList<int> comments, commas;
    for (const HandWrittenJson::Slip& slip : slips)
        (slip.kind == HandWrittenJson::Slip::comment ? comments : commas).append(slip.line);
    QStringList parts;
    if (!comments.isEmpty())
        parts.append(linesInWords(comments) +
                     (comments.size() == 1 ? QStringLiteral(" holds a comment") : QStringLiteral(" hold comments")));
    if (!commas.isEmpty())
        parts.append(linesInWords(commas) + (commas.size() == 1 ? QStringLiteral(" has") : QStringLiteral(" have")) +
                     QStringLiteral(" a comma after the last value"));
    const QString notice = QStringLiteral("In ") + path + QStringLiteral(", ") + parts.join(QStringLiteral(" and ")) +
                           QStringLiteral(", which JSON does not allow; every setting in the file was read all the "
                                          "same. When a setting next changes, Penmoor writes the file as plain JSON "
                                          "and keeps yours beside it as ") +
                           QFileInfo(path).fileName() + kHandWrittenSuffix + QLatin1Char('.');
    QMutexLocker lock(&setAsideMutex());
    unreadValueNotices().append(notice);
}

// Opens the file, makes sure it is a regular one of bearable size, parses it and sorts its keys
// into used and unread. On failure the contents are empty, so the store starts from defaults; a
// file that is simply missing causes no notice.
FileContents readFile(const QString& path) {
    // Non-blocking: a FIFO at the name would otherwise hold the start for good.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Opening a socket by its name fails with ENXIO. ENOENT and ENOTDIR mean that there is no
        // file at that path, which is normal on a first start, so nothing is set aside for them.
        if (errno == ENXIO) setAside(path, QStringLiteral("is a socket"));
        else if (errno != ENOENT && errno != ENOTDIR)
            setAside(path, QStringLiteral("could not be read (") + QString::fromLocal8Bit(strerror(errno)) +
                               QLatin1Char(')'));
        return {};
    }
    // The open descriptor is examined, not the name, so the checks hold for the very file that is
    // read, even if the name is given to another one meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        setAside(path, S_ISFIFO(st.st_mode)  ? QStringLiteral("is a FIFO")
                       : S_ISDIR(st.st_mode) ? QStringLiteral("is a folder")
                                             : QStringLiteral("is a device or other special file"));
        return {};
    }
    // A file of exactly the limit passes, and the read below allows that many bytes, so a file
    // accepted here can be read whole.
    if (st.st_size > UserDefaults::kFileSizeLimit) {
        ::close(fd);
        setAside(path, QStringLiteral("is larger than %1 MB").arg(UserDefaults::kFileSizeLimit / (1024 * 1024)));
        return {};
    }
    QFile file;
    // QFile closes the descriptor only once it has taken it over; if open() fails it is still ours
    // to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const QByteArray bytes = file.read(UserDefaults::kFileSizeLimit);
    // A different count means that reading failed or that the file changed in size after fstat().
    // Parsing such a part could make good settings look damaged.
    if (bytes.size() != st.st_size) {
        file.close();
        setAside(path, QStringLiteral("could not be read"));
        return {};
    }
    // Every write replaces the file whole, so a file that is no JSON object,
    // even as a person may write it, was cut short or damaged by something
    // else: kept for the person.
    const HandWrittenJson::Result read = HandWrittenJson::read(bytes);
    // Valid JSON is not enough: a file such as [1, 2] has no keys. In that case no place is named
    // below, since the reading did not stop anywhere.
    if (!read.document || !read.document->isObject()) {
        file.close();
        setAside(path, bytes.trimmed().isEmpty() ? QStringLiteral("is empty")
                       : read.document          ? QStringLiteral("is cut short or damaged")
                                                : QStringLiteral("is cut short or damaged: reading stopped at %1")
                                                      .arg(whereReadingStopped(read)));
        return {};
    }
    const QJsonDocument doc = *read.document;
    FileContents contents;
    if (!read.slips.isEmpty()) {
        tellSlips(path, read.slips);
        // The exact bytes are kept, because a parsed document would have lost the comments.
        contents.handWritten = bytes;
    }
    std::function<QMetaType(const QString&)> types;
    std::function<QString(const QString&, const QVariant&)> check;
    {
        // The callbacks are copied and then called without the lock. Holding it through the loop
        // would block for good at the first tellUnread(), which takes the same mutex.
        QMutexLocker lock(&setAsideMutex());
        types = plainValueTypes();
        check = valueCheck();
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        QVariant v = decode(it.value());
        // A known tag marks the entry as ours even when its content is wrong: {"int": "x"} is told
        // as damaged and not tried as a plain value, while a bare 3 goes on to readPlain().
        const bool tagged = it.value().isObject() && it.value().toObject().size() == 1 &&
                            QStringList({kBool, kInt, kDouble, kString, kDate, kData, kList, kDict})
                                .contains(it.value().toObject().begin().key());
        const QMetaType type = !tagged && types ? types(it.key()) : QMetaType();
        if (!v.isValid() && type.isValid()) v = readPlain(it.value(), type);
        // The check sees tagged and plain values alike, so a value out of bounds is refused
        // whichever way it was written.
        const QString outside = v.isValid() && check ? check(it.key(), v) : QString();
        if (v.isValid() && outside.isEmpty()) {
            contents.values.insert(it.key(), normalised(v));
            continue;
        }
        // Kept as it stands, so that saving another setting does not delete a line the person may
        // still want to correct.
        contents.unread.insert(it.key(), it.value());
        tellUnread(path, it.key(), it.value(),
                   !outside.isEmpty()  ? outside
                   : tagged            ? QStringLiteral("the value is damaged")
                   : type.isValid()    ? QStringLiteral("the setting takes ") + typeInWords(type)
                                       : QStringLiteral("Penmoor has no setting of that name"));
    }
    return contents;
}

// The temporary file of a write: the file's name and this, then six
// characters; a kill mid-write leaves it, and the next start knows it by it.
const QString kTemporaryInfix = QStringLiteral(".penmoor-");

// The reason of a failed write; none on success. The bytes go to a new file
// beside the store's, reach the disk, and then replace it in one rename.
std::optional<QString> writeFile(const QString& path, const QVariantMap& values, const QJsonObject& unread) {
    // Starting from the unread entries carries them over; a stored value of the same key would
    // replace the unread one.
    QJsonObject root = unread;
    for (auto it = values.begin(); it != values.end(); ++it) root.insert(it.key(), encode(it.value()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The temporary file lies in the same folder because rename() cannot cross file systems. If
    // mkpath() could not make the folder, open() fails and gives the reason.
    QTemporaryFile file(path + kTemporaryInfix + QStringLiteral("XXXXXX"));
    if (!file.open()) return file.errorString();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size() || !file.flush()) return file.errorString();
    // The data has to be on the disk before the rename; otherwise a power cut could leave the new
    // name on a file without its contents.
    if (::fdatasync(file.handle()) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Switched off only after the rename. On the failing returns above it is still on, so the
    // unfinished file is removed with the object.
    file.setAutoRemove(false);
    return std::nullopt;
}

// Before our first write replaces a file a person wrote by hand, their
// version (comments and all) goes beside it, never over an earlier one.
std::optional<QString> keepHandWritten(const QString& path, const QByteArray& bytes) {
    QString copy = path + kHandWrittenSuffix;
    if (QFileInfo::exists(copy))
        copy += QLatin1Char('-') + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // QSaveFile puts the copy in place on commit(), so a failed write leaves no half copy under
    // that name.
    QSaveFile file(copy);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit()) return file.errorString();
    return std::nullopt;
}

// Guards the handler and the unheard failure together, so that a failure is either given to a
// handler or left for the next one, and does not slip between the two.
std::mutex& failureHandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes the path and the reason. writePending() calls it on the writer thread, so a handler that
// waits there for a new write would wait for itself.
std::function<void(const QString&, const QString&)>& failureHandler() {
    static std::function<void(const QString&, const QString&)> handler;
    return handler;
}

// A failure that came before any handler (a write early in the start): the
// handler set next hears of it.
std::optional<std::pair<QString, QString>>& unheardFailure() {
    static std::optional<std::pair<QString, QString>> failure;
    return failure;
}

// The one thread that writes every store's file, one write after the other
// in the order they were asked for. It ends, after the writes left, with the
// process.
class DefaultsWriter {
public:
    static DefaultsWriter& shared() {
        static DefaultsWriter writer;
        return writer;
    }
    // Returns without waiting for the write. It is called with a store's mutex held, so the order
    // is the store's mutex first, then this one.
    void post(std::function<void()> write) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(write));
        }
        m_wake.notify_one();
    }

private:
    DefaultsWriter() : m_thread([this] { run(); }) {}
    // Stopping does not discard the queue: run() leaves only when it is empty, and join() waits
    // for that.
    ~DefaultsWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // The wait ends with an empty queue only when stopping was asked for, so this is the
            // one way out of the loop.
            if (m_queue.empty()) return;
            std::function<void()> write = std::move(m_queue.front());
            m_queue.pop_front();
            // The write takes the store's mutex, which a thread inside post() already holds while
            // it wants this one; keeping this one locked here could block both for good.
            lock.unlock();
            write();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    // Has to stay the last member: members are built in the order of their declaration, and the
    // thread uses all the others as soon as it starts.
    std::thread m_thread;
};

std::mutex& writeHookMutex() {
    static std::mutex mutex;
    return mutex;
}

// Called on the writer thread with the file's path just before the file is written, with no lock
// held.
std::function<void(const QString&)>& writeHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// The stores alive, so that one opened on a file first waits for the writes
// the others have under way to it.
QMutex& liveStoresMutex() {
    // Taken before a store's own mutex, not after it. The writer thread does not take it, so
    // waiting for writes while holding it still lets them finish.
    static QMutex mutex;
    return mutex;
}

QList<UserDefaults*>& liveStores() {
    static QList<UserDefaults*> stores;
    return stores;
}

}  // namespace

// The file is read on the first call, so type and check callbacks set later have no effect on this
// store until reload().
UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(Paths::configDirectory() + QStringLiteral("/defaults.json"));
    return instance;
}

UserDefaults::UserDefaults(QString filePath) : m_filePath(std::move(filePath)) {
    // Made first, the writer outlives every store, the process-wide one too.
    DefaultsWriter::shared();
    // Held until the constructor ends, reading included. The type and check callbacks run under it
    // and so must not open or destroy a store or call waitForAllWrites().
    QMutexLocker stores(&liveStoresMutex());
    for (UserDefaults* other : std::as_const(liveStores())) {
        // Paths are compared as text, so stores meant to share a file should be given the same
        // spelling of it.
        if (other->m_filePath != m_filePath) continue;
        QMutexLocker lock(&other->m_mutex);
        other->waitForWritesLocked();
    }
    liveStores().append(this);
    FileContents contents = readFile(m_filePath);
    m_values = std::move(contents.values);
    m_unread = std::move(contents.unread);
    m_handWritten = std::move(contents.handWritten);
}

// The store leaves the list first, so waitForAllWrites() no longer finds it. The wait is needed
// because queued writes hold a bare pointer to this store.
UserDefaults::~UserDefaults() {
    {
        QMutexLocker stores(&liveStoresMutex());
        liveStores().removeOne(this);
    }
    QMutexLocker lock(&m_mutex);
    waitForWritesLocked();
}

// Looks into lists and maps to the bottom, so one unsupported item refuses the whole value; an
// empty list or map is accepted.
bool UserDefaults::isSupported(const QVariant& value) {
    switch (kindOf(value)) {
    case Kind::Unsupported: return false;
    case Kind::List: {
        const QVariantList list = value.toList();
        return std::all_of(list.begin(), list.end(), [](const QVariant& v) { return isSupported(v); });
    }
    case Kind::Dict: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.begin(), map.end(), [](const QVariant& v) { return isSupported(v); });
    }
    default: return true;
    }
}

// Returns a copy, or an invalid QVariant when the key is absent. The typed getters below build on
// it.
QVariant UserDefaults::object(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

// A key whose line in the file could not be used counts as absent here, although the line is still
// in the file.
bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

// True means that the value was accepted, not that it is on the disk; synchronize() tells that. An
// invalid value removes the key, and this happens before locking because remove() takes the same
// mutex.
bool UserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    if (!isSupported(value)) return false;
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, normalised(value));
    // The new value takes the place of an unusable line of the same name, which would otherwise
    // linger among the unread entries.
    m_unread.remove(key);
    writeLocked();
    return true;
}

void UserDefaults::remove(const QString& key) {
    QMutexLocker lock(&m_mutex);
    const bool unread = m_unread.contains(key);
    m_unread.remove(key);
    // Removing an unread entry changes the file as well, so it is written even when no stored
    // value went. If the key was in neither place, nothing is written.
    if (m_values.remove(key) > 0 || unread) writeLocked();
}

// Drops the unread lines too, so the file ends up as an empty object. A version written by hand
// that is still waiting to be kept is not dropped and gets its copy first.
void UserDefaults::removeAll() {
    QMutexLocker lock(&m_mutex);
    m_values.clear();
    m_unread = QJsonObject();
    writeLocked();
}

QStringList UserDefaults::allKeys() const {
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    QMutexLocker lock(&m_mutex);
    return m_values;
}

// The getters do not convert: a stored integer 1 is not true here but nothing, the same as a
// missing key.
std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
    return std::nullopt;
}

// A value set as the integer 3 is not found here, since it was stored as a qint64; set 3.0 to read
// it as a double.
std::optional<double> UserDefaults::doubleValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Double) return v.toDouble();
    return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return std::nullopt;
}

// A value set as a QStringList is found too, because normalised() stored it as a QVariantList.
std::optional<QVariantList> UserDefaults::listValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantList) return v.toList();
    return std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionaryValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    return std::nullopt;
}

// Waits for the writes under way and, if the last one failed, tries once more. The result tells
// whether that final attempt reached the file.
bool UserDefaults::synchronize() {
    QMutexLocker lock(&m_mutex);
    waitForWritesLocked();
    if (!m_dirty) return true;
    writeLocked();
    waitForWritesLocked();
    return !m_dirty;
}

// Replaces the values in memory by those of the file, so changes whose write failed are lost.
// Earlier writes are awaited first, or the old contents would be read. The type and check
// callbacks run with this store's mutex held and must not use the store.
void UserDefaults::reload() {
    QMutexLocker lock(&m_mutex);
    waitForWritesLocked();
    FileContents contents = readFile(m_filePath);
    m_values = std::move(contents.values);
    m_unread = std::move(contents.unread);
    m_handWritten = std::move(contents.handWritten);
    m_dirty = false;
}

// The caller holds m_mutex. Changes that come faster than the disk share one write: three calls
// before the writer begins make one post, m_handedOver rises by 3, and that write sets m_written
// to the full count.
void UserDefaults::writeLocked() {
    const bool posted = m_pending.has_value();
    m_pending = m_values;
    ++m_handedOver;
    // A write already asked for and not begun takes these values too.
    if (!posted) DefaultsWriter::shared().post([this] { writePending(); });
}

// Runs on the writer thread: takes a snapshot under the lock, writes without it and locks again to
// record the outcome, so readers and setters do not wait for the disk.
void UserDefaults::writePending() {
    QMutexLocker lock(&m_mutex);
    if (!m_pending) return;
    // Emptying m_pending marks this write as begun: a change from here on posts a write of its
    // own.
    const QVariantMap values = *std::exchange(m_pending, std::nullopt);
    const QJsonObject unread = m_unread;
    std::optional<QByteArray> handWritten = std::exchange(m_handWritten, std::nullopt);
    // Remembered now, because the counter may rise during the write for changes this snapshot does
    // not hold.
    const quint64 handedOver = m_handedOver;
    lock.unlock();
    std::function<void(const QString&)> hook;
    {
        std::lock_guard hookLock(writeHookMutex());
        hook = writeHook();
    }
    if (hook) hook(m_filePath);
    // If the copy cannot be made, the file is not replaced either, since that would destroy the
    // only version with the person's comments.
    std::optional<QString> error = handWritten ? keepHandWritten(m_filePath, *handWritten) : std::nullopt;
    if (!error) {
        error = writeFile(m_filePath, values, unread);
        // The copy exists by now even if writeFile() failed, so the next attempt must not make a
        // second one.
        handWritten.reset();
    }
    lock.relock();
    // Not kept, the person's version stays the file: the next write tries again.
    if (handWritten) m_handWritten = std::move(handWritten);
    // A later write, still to come, holds everything this one held.
    if (!m_pending) m_dirty = error.has_value();
    // Told once until a write succeeds again; each change tries again.
    const bool firstFailure = error && !m_failing;
    // With a failure, another failure, a success and a failure, the handler is called for the
    // first and the last.
    m_failing = error.has_value();
    if (error) m_lastWriteError = *error;
    // Moves on after a failure as well, or those waiting would wait forever; m_dirty tells them
    // how it went.
    m_written = handedOver;
    m_writtenCondition.wakeAll();
    // Unlocked before the handler runs, so that it can call lastWriteError() or change a setting.
    lock.unlock();
    if (firstFailure) {
        std::function<void(const QString&, const QString&)> handler;
        {
            std::lock_guard handlerLock(failureHandlerMutex());
            handler = failureHandler();
            if (!handler) unheardFailure() = std::pair(m_filePath, *error);
        }
        if (handler) handler(m_filePath, *error);
    }
}

// Empty until a write fails. The reason stays after a later success, so it does not show whether
// the file is up to date now.
QString UserDefaults::lastWriteError() const {
    QMutexLocker lock(&m_mutex);
    return m_lastWriteError;
}

void UserDefaults::setWriteFailureHandler(std::function<void(const QString&, const QString&)> handler) {
    std::optional<std::pair<QString, QString>> unheard;
    {
        std::lock_guard lock(failureHandlerMutex());
        failureHandler() = handler;
        if (handler) unheard = std::exchange(unheardFailure(), std::nullopt);
    }
    // Called outside the lock, on the caller's thread, with the latest failure that found no
    // handler. Setting an empty handler leaves that failure waiting.
    if (unheard) handler(unheard->first, unheard->second);
}

// Hands the notices over and empties the list in one step, so each is given out once even if two
// threads ask.
QStringList UserDefaults::takeSetAsideNotices() {
    QMutexLocker lock(&setAsideMutex());
    return std::exchange(setAsideNotices(), QStringList());
}

void UserDefaults::setPlainValueTypes(std::function<QMetaType(const QString&)> types) {
    QMutexLocker lock(&setAsideMutex());
    plainValueTypes() = std::move(types);
}

void UserDefaults::setValueCheck(std::function<QString(const QString&, const QVariant&)> check) {
    QMutexLocker lock(&setAsideMutex());
    valueCheck() = std::move(check);
}

QStringList UserDefaults::takeUnreadValueNotices() {
    QMutexLocker lock(&setAsideMutex());
    return std::exchange(unreadValueNotices(), QStringList());
}

// Blocks until the writer has finished what was queued before, so it must not be called on the
// writer thread. The promise is shared because std::function needs a callable that can be copied,
// which a promise cannot.
int UserDefaults::removeStrayTemporaryFiles() {
    // On the writer thread, between writes: never the file a write is making.
    auto removed = std::make_shared<std::promise<int>>();
    std::future<int> done = removed->get_future();
    const QString path = m_filePath;
    DefaultsWriter::shared().post([path, removed] {
        const QFileInfo file(path);
        const QString prefix = file.fileName() + QLatin1Char('.');
        int count = 0;
        const QDir folder = file.absoluteDir();
        for (const QString& name : folder.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System)) {
            // Only the names our writes make: the file's name, ".penmoor-" and
            // six letters or digits; or the file's name, a dot and six mixed-case
            // letters or digits, as the writes of earlier versions named them
            // (a word such as "backup" is left alone).
            const QString tail = name.mid(prefix.size() - 1);
            const auto random = [](const QString& text) {
                return text.size() == 6 && std::all_of(text.begin(), text.end(), [](QChar c) {
                           return c.unicode() < 128 && c.isLetterOrNumber();
                       });
            };
            const bool ours = tail.startsWith(kTemporaryInfix) && random(tail.mid(kTemporaryInfix.size()));
            const QString legacy = tail.mid(1);
            const bool earlier = random(legacy) && std::any_of(legacy.begin(), legacy.end(), [](QChar c) { return c.isUpper(); }) &&
                                 std::any_of(legacy.begin(), legacy.end(), [](QChar c) { return c.isLower(); });
            if (!ours && !earlier) continue;
            struct stat st {};
            const QByteArray full = QFile::encodeName(folder.filePath(name));
            // lstat() does not follow links, so a link is left alone, as is anything that is no
            // regular file or belongs to another user.
            if (::lstat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
            if (::unlink(full.constData()) == 0) ++count;
        }
        removed->set_value(count);
    });
    return done.get();
}

// The list stays locked throughout, so a store being destroyed has to wait before it can leave the
// list, and the pointers stay valid.
void UserDefaults::waitForAllWrites() {
    QMutexLocker stores(&liveStoresMutex());
    for (UserDefaults* store : std::as_const(liveStores())) {
        QMutexLocker lock(&store->m_mutex);
        store->waitForWritesLocked();
    }
}

void UserDefaults::setWriteHook(std::function<void(const QString&)> hook) {
    std::lock_guard lock(writeHookMutex());
    writeHook() = std::move(hook);
}

// The caller holds m_mutex, which wait() releases while it sleeps so that the writer can take it.
// m_handedOver is read anew after each wake, so changes made by other threads in the meantime are
// waited for too.
void UserDefaults::waitForWritesLocked() const {
    while (m_written < m_handedOver) m_writtenCondition.wait(&m_mutex);
}
