#include "shell/WatchCompanionServer.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryFolderNames.h"
#include "entrystore/GroupActionError.h"
#include "entrystore/PathComponent.h"
#include "platform/BackgroundThread.h"
#include "platform/SafeFile.h"
#include "platform/WatchFrame.h"
#include "shell/OpenEntryEditors.h"
#include "shell/WatchProgressThrottle.h"

#include <QCborValue>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSemaphore>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace {
using Helper = DataTransferCommunicationHelper;
using MessageType = Helper::MessageType;
using Key = EntryV3::Key;

const QString kInsufficientEntry = QStringLiteral("Insufficient entry properties provided.");
const QString kEntryDataInsufficient = QStringLiteral("Entry data insufficient or not provided.");
const QString kNoJournal = QStringLiteral("No entry journal group provided.");
constexpr int kProgressIntervalMs = 50;
constexpr int kSameLogLinePerSecond = 10;
constexpr int kLogLinesPerSecond = 40;
const QString kTooLarge = QStringLiteral("The reply is larger than the link's frame limit of 16 MiB.");

QVariantMap replyOf(MessageType type, const std::optional<QVariant>& data = std::nullopt,
                    const std::optional<QString>& error = std::nullopt, std::optional<double> progress = std::nullopt) {
    return Helper::makeReplyPacketData(type, data, error, progress, true);
}

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

bool isFiniteNumber(const QVariant& value) {
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) return true;
    return value.typeId() == QMetaType::Double && std::isfinite(value.toDouble());
}

bool isTextList(const QVariant& value, const std::function<bool(const QString&)>& accept) {
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        return std::all_of(list.cbegin(), list.cend(), accept);
    }
    if (value.typeId() != QMetaType::QVariantList) return false;
    const QVariantList list = value.toList();
    return std::all_of(list.cbegin(), list.cend(),
                       [&accept](const QVariant& v) { return isText(v) && accept(v.toString()); });
}

// The entry a request names; none when "data" does not name one safely.
EntryV3::Ptr namedEntry(const std::optional<QVariant>& data) {
    if (!data || data->typeId() != QMetaType::QVariantMap) return nullptr;
    const QVariantMap map = data->toMap();
    if (map.isEmpty() || !WatchCompanionServer::isUsableGroup(map.value(Key::entryGroup)) ||
        !WatchCompanionServer::isUsableEntryID(map.value(Key::entryID)))
        return nullptr;
    return EntryV3::get(map.value(Key::entryGroup).toString(), map.value(Key::entryID).toString());
}

// Only an entry that is on disk, or saved, is served: an object the store
// holds for a folder that is missing has nothing to give.
bool loadIfNeeded(const EntryV3::Ptr& entry) {
    if (!entry->available()) entry->queryData(false, false);
    return entry->available();
}

// The failure a request's row reports when its work throws.
QVariantMap failureReply(MessageType type, const QString& what) {
    switch (type) {
    case MessageType::getEntryList: return replyOf(type, std::nullopt, what);
    case MessageType::getEntry: return replyOf(type, std::nullopt, QStringLiteral("Could not query the given entry."));
    case MessageType::getEntryAttachments:
        return replyOf(type, std::nullopt, QStringLiteral("Could not query the given entry for attachments."));
    case MessageType::saveEntry: return replyOf(type, false, QStringLiteral("Failed to save entry."));
    case MessageType::deleteEntry: return replyOf(type, false, QStringLiteral("Failed to delete entry."));
    default: return replyOf(type, std::nullopt, what);
    }
}

// The answer to a request about entries while the diary is locked.
QVariantMap lockedReply(MessageType type) {
    const bool changes = type == MessageType::saveEntry || type == MessageType::deleteEntry;
    return replyOf(type, changes ? std::optional<QVariant>(false) : std::nullopt, WatchCompanionServer::lockedError);
}

QThreadPool* watchWorker() {
    static QThreadPool* const pool = BackgroundThread::newPool(QStringLiteral("watch"), 1);
    return pool;
}

// Where large replies and pages are let go of, apart from the requests' worker
// so that freeing never waits behind them.
QThreadPool* releaseWorker() {
    static QThreadPool* const pool = BackgroundThread::newPool(QStringLiteral("watch release"), 1);
    return pool;
}

WatchProgressThrottle::Link currentLink() {
    WatchLink& link = WatchLink::defaultLink();
    if (link.activationState() != WatchLink::ActivationState::activated)
        return WatchProgressThrottle::Link::notActivated;
    return link.isReachable() ? WatchProgressThrottle::Link::reachable : WatchProgressThrottle::Link::unreachable;
}
}  // namespace

// What the companion was last sent of each entry over its connection: the
// entry's object, its revision before it was read and a fingerprint of the
// dictionary that went out. Only the latest connection's are kept; a new
// connection has seen nothing. Any thread.
class WatchCompanionServer::ReadRecords {
public:
    void sent(WatchLink::ConnectionId connection, const EntryV3::Ptr& entry, quint64 revision,
              const QVariantMap& dictionary) {
        const std::optional<QString> key = keyOf(entry);
        if (!key) return;
        Record record{entry, revision, fingerprint(dictionary)};
        std::lock_guard lock(m_mutex);
        follow(connection);
        m_records.insert(*key, std::move(record));
    }

    // What the entry holds now (read after `revisionNow`) is what the
    // connection was last sent of it.
    bool seenAsItIs(WatchLink::ConnectionId connection, const EntryV3::Ptr& entry, quint64 revisionNow) const {
        const std::optional<QString> key = keyOf(entry);
        if (!key) return false;
        Record record;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_records.constFind(*key);
            if (connection != m_connection || it == m_records.cend()) return false;
            record = *it;
        }
        if (record.entry.lock() == entry && record.revision == revisionNow) return true;
        // A load moves the revision without changing a word: the content decides.
        return fingerprint(entry->dictionaryRepresentation(true)) == record.fingerprint;
    }

private:
    struct Record {
        std::weak_ptr<EntryV3> entry;
        quint64 revision = 0;
        QByteArray fingerprint;
    };

    static std::optional<QString> keyOf(const EntryV3::Ptr& entry) {
        const std::optional<QString> group = entry->entryGroup();
        const std::optional<QString> id = entry->entryID();
        if (!group || !id) return std::nullopt;
        return *group + QLatin1Char('/') + *id;
    }

    static QByteArray fingerprint(const QVariantMap& dictionary) {
        return QCryptographicHash::hash(QCborValue::fromVariant(dictionary).toCbor(), QCryptographicHash::Sha256);
    }

    void follow(WatchLink::ConnectionId connection) {
        if (connection == m_connection) return;
        m_records.clear();
        m_connection = connection;
    }

    mutable std::mutex m_mutex;
    WatchLink::ConnectionId m_connection = 0;
    QHash<QString, Record> m_records;
};

WatchCompanionServer::WatchCompanionServer(Seams seams, QObject* parent)
    : QObject(parent),
      m_seams(std::move(seams)),
      m_records(std::make_shared<ReadRecords>()),
      m_worker(watchWorker()),
      m_log(new RateLimitedLog([](const QString& line) { print(line); }, kSameLogLinePerSecond, kLogLinesPerSecond, this)) {}

WatchCompanionServer::~WatchCompanionServer() = default;

void WatchCompanionServer::activationDidComplete(WatchLink::ActivationState, const std::optional<QString>& error) {
    if (error) print(QStringLiteral("Watch companion link activation error: ") + *error);
}

void WatchCompanionServer::didFinishUserInfoTransfer(WatchLink::TransferId id, const std::optional<QString>& error) {
    if (!error)
        print(QStringLiteral("Watch companion data transfer UserInfo%1 complete").arg(id));
    else
        print(QStringLiteral("Watch companion data transfer UserInfo%1 failed: %2. Debug Description: %2")
                  .arg(id)
                  .arg(*error));
}

std::optional<qint64> WatchCompanionServer::integerParameter(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    default: return std::nullopt;
    }
}

const QString WatchCompanionServer::pageEntryTooLargeError =
    QStringLiteral("An entry of this part is larger than the link's frame limit of 16 MiB and was left out.");

const QString WatchCompanionServer::beingEditedError =
    QStringLiteral("The entry has unsaved changes in Penmoor; try again after they are saved.");

const QString WatchCompanionServer::deleteWhileEditedError =
    QStringLiteral("The entry has unsaved changes in Penmoor; it was not deleted.");

const QString WatchCompanionServer::staleReadError =
    QStringLiteral("The entry changed in Penmoor since this companion last read it; read it again (getEntry) and "
                   "save from that.");

const QString WatchCompanionServer::tooLongForOpenPageError =
    QStringLiteral("The entry is open in Penmoor and its new text is too long to show there at once; try again "
                   "when the entry is not open.");

const QString WatchCompanionServer::lockedError = QStringLiteral("Penmoor is locked; try again after it is unlocked.");

bool WatchCompanionServer::readsOrChangesEntries(MessageType type) {
    switch (type) {
    case MessageType::getTimeSinceLastUpdate:
    case MessageType::getEntryGroupList:
    case MessageType::getEntryList:
    case MessageType::getEntry:
    case MessageType::getEntryAttachments:
    case MessageType::saveEntry:
    case MessageType::deleteEntry: return true;
    default: return false;
    }
}

bool WatchCompanionServer::isUsableGroup(const QVariant& value) {
    return isText(value) && PathComponent::isSafe(value.toString()) && EntryV3::isValidGroupName(value.toString());
}

bool WatchCompanionServer::isUsableEntryID(const QVariant& value) {
    return isText(value) && EntryFolderNames::isValidEntryID(value.toString());
}

std::optional<WatchCompanionServer::PageRequest> WatchCompanionServer::pageRequest(
    const std::optional<QVariant>& data) {
    if (!data || data->typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = data->toMap();
    if (map.isEmpty() || !isUsableGroup(map.value(Key::entryGroup))) return std::nullopt;
    PageRequest request;
    request.group = map.value(Key::entryGroup).toString();
    request.offset = integerParameter(map.value(QStringLiteral("offset"))).value_or(0);
    request.count = integerParameter(map.value(QStringLiteral("count")));
    return request;
}

std::pair<qint64, qint64> WatchCompanionServer::pageBounds(qint64 n, qint64 offset, std::optional<qint64> count) {
    // Positions count from the newest entry; "count" is where the page ends.
    const qint64 first = count && *count >= 0 ? std::max<qint64>(n - std::min(*count, n), 0) : 0;
    const qint64 end = n - std::min(std::max<qint64>(offset, 0), n);
    return {first, end};
}

bool WatchCompanionServer::isUsableEntryDictionary(const std::optional<QVariant>& data) {
    if (!data || data->typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap map = data->toMap();
    return !map.isEmpty() && isUsableGroup(map.value(Key::entryGroup)) && isUsableEntryID(map.value(Key::entryID));
}

bool WatchCompanionServer::hasValuesOfTheirTypes(const QVariantMap& map) {
    const auto present = [&map](const QString& key) { return map.contains(key); };
    for (const QString& key : {Key::timezoneIdentifier, Key::mood, Key::weather, Key::plainText, Key::attributedText})
        if (present(key) && !isText(map.value(key))) return false;
    if (present(Key::dateSecFrom1970) && !isFiniteNumber(map.value(Key::dateSecFrom1970))) return false;
    if (present(Key::timezoneSecFromGMT) && !integerParameter(map.value(Key::timezoneSecFromGMT))) return false;
    if (present(Key::tags) && !isTextList(map.value(Key::tags), [](const QString&) { return true; })) return false;
    if (present(Key::moodCanBeAutoDetermined) && map.value(Key::moodCanBeAutoDetermined).typeId() != QMetaType::Bool)
        return false;
    if (present(Key::attachmentOrder) && !isTextList(map.value(Key::attachmentOrder), &PathComponent::isSafe))
        return false;
    return true;
}

WatchCompanionServer::Outcome WatchCompanionServer::perform(MessageType type, const std::optional<QVariant>& data) {
    Outcome outcome;
    switch (type) {
    case MessageType::getTimeSinceLastUpdate: {
        const std::optional<Date> last = EntryV3::lastUpdatedDate();
        const double since = last ? Date::now().timeIntervalSince1970() - last->timeIntervalSince1970() : -0.0;
        outcome.reply = replyOf(type, since);
        break;
    }
    case MessageType::getEntryGroupList:
        outcome.reply = replyOf(type, QVariant(EntryV3::listGroups()));
        break;
    case MessageType::getEntryList: {
        const std::optional<PageRequest> page = pageRequest(data);
        if (!page) {
            outcome.reply = replyOf(type, std::nullopt, kNoJournal);
            break;
        }
        QList<EntryV3::Ptr> entries;
        try {
            entries = EntryV3::retrieveEntries(page->group, true);
        } catch (const EntryV3::GroupActionError& error) {
            outcome.reply = replyOf(type, std::nullopt, error.localizedDescription());
            break;
        }
        EntryV3::sortByDate(entries, false);
        outcome.reply = replyOf(type, std::nullopt, std::nullopt, 0.0);
        outcome.page = page;
        outcome.sortedEntries = std::move(entries);
        break;
    }
    case MessageType::getUserSettings: {
        // Anything but a list of texts is answered with no keys at all.
        if (!data || !isTextList(*data, [](const QString&) { return true; })) break;
        outcome.reply = replyOf(type, SettingsV3::exportData(data->toStringList()));
        break;
    }
    case MessageType::getEntry:
    case MessageType::getEntryAttachments: {
        const EntryV3::Ptr entry = namedEntry(data);
        const bool attachments = type == MessageType::getEntryAttachments;
        if (!entry) {
            outcome.reply = replyOf(type, std::nullopt, kInsufficientEntry);
        } else if (!loadIfNeeded(entry)) {
            outcome.reply = failureReply(type, QString());
        } else if (attachments) {
            outcome.reply = replyOf(type, QVariant(entry->attachmentNames()));
        } else {
            // Read before the dictionary: a change meanwhile then shows as one.
            outcome.readRevision = entry->revision();
            outcome.readEntry = entry;
            outcome.reply = replyOf(type, QVariant(entry->dictionaryRepresentation(true)));
        }
        break;
    }
    case MessageType::saveEntry: {
        if (!isUsableEntryDictionary(data)) {
            outcome.reply = replyOf(type, std::nullopt, kEntryDataInsufficient);
            break;
        }
        QVariantMap dictionary = data->toMap();
        // The entry cannot be built from a value of another type (a date in words, say).
        if (!hasValuesOfTheirTypes(dictionary)) {
            outcome.reply = failureReply(type, QString());
            break;
        }
        const QString group = dictionary.value(Key::entryGroup).toString();
        const QString id = dictionary.value(Key::entryID).toString();
        // An entry goes only into a journal that exists; a new entry has no
        // attachment files for its order to name.
        if (!QFileInfo(EntryV3::getEntryGroupURL(std::nullopt, group)).isDir()) {
            outcome.reply = failureReply(type, QString());
            break;
        }
        if (dictionary.contains(Key::attachmentOrder) &&
            !QFileInfo(EntryV3::getEntryRootURL(std::nullopt, group, id)).isDir())
            dictionary.insert(Key::attachmentOrder, QStringList());
        const EntryV3::Ptr entry = EntryV3::get(group, id);
        // A lookup the store refused (a link in place of the folder) has no location.
        if (!entry->entryRootURL()) {
            outcome.reply = failureReply(type, QString());
            break;
        }
        if (!entry->loaded()) entry->queryData(false, false);
        outcome.saveTarget = entry;
        outcome.saveDictionary = std::move(dictionary);
        break;
    }
    case MessageType::deleteEntry: {
        const EntryV3::Ptr entry = namedEntry(data);
        if (!entry) {
            outcome.reply = replyOf(type, std::nullopt, kInsufficientEntry);
            break;
        }
        outcome.deleteTarget = entry;
        break;
    }
    case MessageType::ping: outcome.reply = replyOf(type); break;
    case MessageType::acknowledgement:
    case MessageType::suggestRefresh:
    case MessageType::unknown:
        print(QStringLiteral("Request type (%1) not understood.").arg(Helper::rawValue(type)));
        outcome.reply = replyOf(MessageType::unknown, std::nullopt,
                                QStringLiteral("Unsupported request (%1).").arg(Helper::rawValue(type)));
        break;
    }
    // Never sent oversized: a companion that keeps to the limit would close the link.
    if (!WatchFrame::fits(outcome.reply)) outcome.reply = replyOf(type, std::nullopt, kTooLarge);
    return outcome;
}

void WatchCompanionServer::didReceiveMessage(const QVariantMap& message, WatchLink::ReplyHandler replyHandler) {
    // The launch checks keep their own flag: clearing it here would hide a
    // crash that follows.
    if (m_seams.isInBackground && m_seams.isInBackground())
        m_log->write(QStringLiteral("App launched by watch companion in the background!"));
    const Helper::ParsedRequest parsed = Helper::parseRequestPacketData(message);
    const MessageType type = parsed.request.type;
    const auto refuse = [&](const QString& why) {
        m_log->write(why);
        Outcome outcome;
        outcome.reply = Helper::makeReplyPacketData(type, std::nullopt, std::nullopt, std::nullopt, false);
        sendReply(type, replyHandler, std::move(outcome));
    };
    if (parsed.commsIncompatible) {
        refuse(QStringLiteral("Rejected watch companion request due to conflicting app communication versions."));
        return;
    }
    if (!SettingsV3::boolValue(SettingsV3::Key::allowAppleWatchTimelineData)) {
        refuse(QStringLiteral("Rejected watch companion request due to lack of user permissions."));
        return;
    }
    if (readsOrChangesEntries(type) && m_seams.isLocked && m_seams.isLocked()) {
        m_log->write(QStringLiteral("Refused a watch companion request: Penmoor is locked."));
        Outcome outcome;
        outcome.reply = lockedReply(type);
        sendReply(type, replyHandler, std::move(outcome));
        return;
    }
    m_log->write(QStringLiteral("Processing watch companion request: ") + Helper::rawValue(type));
    const QPointer<WatchCompanionServer> self(this);
    const std::optional<QVariant> data = parsed.request.data;
    const Requester requester{m_records, WatchLink::defaultLink().connection(), m_seams.isLocked};
    m_worker->start([self, type, data, replyHandler, requester] {
        Outcome outcome;
        try {
            // Locked while the request waited for the worker.
            if (readsOrChangesEntries(type) && requester.locked()) {
                outcome.reply = lockedReply(type);
            } else {
                outcome = perform(type, data);
                if (outcome.saveTarget) completeSave(self, requester, outcome);
                if (outcome.deleteTarget) completeDelete(self, requester, outcome);
                // Only what went out counts as read.
                if (outcome.readEntry && outcome.reply.value(QStringLiteral("data")).typeId() == QMetaType::QVariantMap)
                    requester.records->sent(requester.connection, outcome.readEntry, outcome.readRevision,
                                            outcome.reply.value(QStringLiteral("data")).toMap());
                outcome.readEntry.reset();
            }
        } catch (const std::exception& error) {
            outcome = Outcome();
            outcome.reply = failureReply(type, QString::fromUtf8(error.what()));
        } catch (...) {
            outcome = Outcome();
            outcome.reply = failureReply(type, QStringLiteral("The request failed."));
        }
        outcome.connection = requester.connection;
        // Whatever happens on the way, the companion hears back once.
        const auto shared = std::make_shared<Outcome>(std::move(outcome));
        const bool queued = QMetaObject::invokeMethod(
            self.data(),
            [self, type, replyHandler, shared] {
                if (self) self->sendReply(type, replyHandler, std::move(*shared));
            },
            Qt::QueuedConnection);
        if (!queued && replyHandler) replyHandler(shared->reply);
    });
}

void WatchCompanionServer::sendReply(MessageType type, const WatchLink::ReplyHandler& replyHandler, Outcome outcome) {
    if (outcome.changedEntry) OpenEntryEditors::changedElsewhere(outcome.changedEntry);
    m_log->write(QStringLiteral("Sent watch companion reply for request: ") + Helper::rawValue(type));
    if (replyHandler) replyHandler(outcome.reply);
    if (outcome.saved && m_seams.scheduleNotifications) m_seams.scheduleNotifications();
    if ((outcome.saved || outcome.deleted) && m_seams.reloadOpenJournal) m_seams.reloadOpenJournal();
    if (outcome.page) loadForPage(*outcome.page, std::move(outcome.sortedEntries), outcome.connection);
    // A reply may be large: it is let go of on the worker, never here.
    releaseWorker()->start([gone = std::move(outcome)] {});
}

bool WatchCompanionServer::onMainThread(const QPointer<WatchCompanionServer>& self, const std::function<void()>& check) {
    const auto done = std::make_shared<QSemaphore>();
    const bool queued = QMetaObject::invokeMethod(
        self.data(),
        [check, done] {
            check();
            done->release();
        },
        Qt::QueuedConnection);
    bool answered = queued;
    while (answered && !done->tryAcquire(1, 100))
        if (!self || !QCoreApplication::instance() || QCoreApplication::closingDown()) answered = false;
    return answered;
}

void WatchCompanionServer::completeSave(const QPointer<WatchCompanionServer>& self, const Requester& requester,
                                        Outcome& outcome) {
    const EntryV3::Ptr entry = std::exchange(outcome.saveTarget, nullptr);
    const QVariantMap dictionary = std::exchange(outcome.saveDictionary, {});
    // The check runs on the main thread while this worker waits, so requests
    // keep their order and no keystroke falls between the check and the
    // change: either the window's unsaved words win and the companion hears
    // so, or the page shows the companion's version before the next
    // keystroke lands on it.
    struct Check {
        bool locked = false;
        bool refused = false;
        bool stale = false;
        bool tooLong = false;
        bool applied = false;
        bool wasAvailable = false;
        quint64 revision = 0;
        // Read ahead here: parsing rich text, or letting go of the words the
        // entry held, takes far longer than a frame.
        std::optional<EntryV3::PreparedDictionary> prepared;
    };
    const auto check = std::make_shared<Check>();
    check->prepared = EntryV3::prepareDictionary(dictionary);
    // Whether the companion was sent the entry as it is; the main thread
    // only asks whether it moved since.
    const quint64 revisionSeen = entry->revision();
    const bool seen = requester.records->seenAsItIs(requester.connection, entry, revisionSeen);
    // Whether a page of the entry could show the text it would hold after the change.
    const bool shownAtOnce = OpenEntryEditors::showsAnewAtOnce(
        check->prepared->attributedText      ? check->prepared->attributedText->string()
        : dictionary.contains(Key::plainText) ? dictionary.value(Key::plainText).toString()
                                              : entry->plainText().value_or(QString()));
    const bool answered = onMainThread(self, [self, check, entry, requester, revisionSeen, seen, shownAtOnce] {
        if (!self) return;
        if (requester.locked()) {
            check->locked = true;
        } else if (OpenEntryEditors::hasUnsavedWords(entry)) {
            self->m_log->write(
                QStringLiteral("Refused a watch companion save: the entry has unsaved changes in the window."));
            check->refused = true;
        } else if (entry->available() && (!seen || entry->revision() != revisionSeen)) {
            self->m_log->write(
                QStringLiteral("Refused a watch companion save: the entry changed since the companion read it."));
            check->stale = true;
        } else if (!shownAtOnce && entry->loaded() && OpenEntryEditors::isOpen(entry)) {
            self->m_log->write(
                QStringLiteral("Refused a watch companion save: the open page cannot show its text at once."));
            check->tooLong = true;
        } else {
            check->wasAvailable = entry->available();
            // A loaded entry takes the change here, where a page may show
            // it; one not loaded (a new entry) is shown by no page.
            if (entry->loaded()) {
                entry->loadDictionary(*check->prepared, true);
                check->applied = true;
                OpenEntryEditors::changedElsewhere(entry);
            }
            check->revision = entry->revision();
        }
    });
    if (!answered) {
        outcome.reply = failureReply(MessageType::saveEntry, QString());
        return;
    }
    // Let go of here, never on the main thread.
    const std::optional<EntryV3::PreparedDictionary> released = std::exchange(check->prepared, std::nullopt);
    if (check->locked || check->refused || check->stale || check->tooLong) {
        const QString& why = check->locked    ? lockedError
                             : check->refused ? beingEditedError
                             : check->stale   ? staleReadError
                                              : tooLongForOpenPageError;
        outcome.reply = replyOf(MessageType::saveEntry, false, why);
        return;
    }
    bool saved = false;
    EntryV3::Ptr target = entry;
    quint64 revision = check->revision;
    try {
        if (!check->applied) target = EntryV3::fromDictionary(dictionary, true, false);
        // Only the folder's own attachment files stay in the order.
        target->refreshAttachmentList();
        revision = target->revision();
        saved = target->save(true, true);
        // A folder the save just made joins its journal's cached list, so
        // the open journal's reload shows it.
        if (saved) EntryV3::addToCache(target);
    } catch (...) {
        saved = false;
    }
    // A refused save leaves nothing behind: the entry goes back to what its
    // folder holds, unless the window wrote into it meanwhile.
    if (!saved && target->revision() == revision) {
        if (check->wasAvailable) {
            target->queryData(true, true);
            outcome.changedEntry = target;
        } else {
            EntryV3::removeFromCache(*target);
        }
    }
    // The companion has seen what it saved.
    if (saved) {
        const quint64 savedRevision = target->revision();
        requester.records->sent(requester.connection, target, savedRevision, target->dictionaryRepresentation(true));
    }
    outcome.saved = saved;
    outcome.reply = saved ? replyOf(MessageType::saveEntry, true) : failureReply(MessageType::saveEntry, QString());
}

void WatchCompanionServer::completeDelete(const QPointer<WatchCompanionServer>& self, const Requester& requester,
                                          Outcome& outcome) {
    const EntryV3::Ptr entry = std::exchange(outcome.deleteTarget, nullptr);
    enum class Verdict { go, locked, edited };
    const auto verdict = std::make_shared<Verdict>(Verdict::go);
    const bool answered = onMainThread(self, [self, verdict, entry, requester] {
        if (!self) return;
        if (requester.locked()) {
            *verdict = Verdict::locked;
        } else if (OpenEntryEditors::hasUnsavedWords(entry)) {
            self->m_log->write(
                QStringLiteral("Refused a watch companion delete: the entry has unsaved changes in the window."));
            *verdict = Verdict::edited;
        }
    });
    if (!answered) {
        outcome.reply = failureReply(MessageType::deleteEntry, QString());
        return;
    }
    if (*verdict != Verdict::go) {
        outcome.reply =
            replyOf(MessageType::deleteEntry, false, *verdict == Verdict::locked ? lockedError : deleteWhileEditedError);
        return;
    }
    // The store leaves a link in place of the folder alone: that is no deletion.
    const std::optional<QString> folder = entry->entryRootURL();
    const bool deleted = folder && !SafeFile::isSymbolicLink(*folder) && entry->deleteEntry();
    outcome.deleted = true;
    outcome.reply = deleted ? replyOf(MessageType::deleteEntry, true) : failureReply(MessageType::deleteEntry, QString());
}

QList<QVariantMap> WatchCompanionServer::pagePushes(const PageRequest& page, const QList<EntryV3::Ptr>& sorted,
                                                   const SentEntry& sent) {
    const qint64 n = sorted.size();
    const auto [first, end] = pageBounds(n, page.offset, page.count);
    const auto pushOf = [&](const QVariantList& list, qint64 listOffset, bool leftOut) {
        return Helper::makeReplyPacketData(
            MessageType::getEntryList,
            QVariantMap{{QStringLiteral("entriesList"), list},
                        {QStringLiteral("listOffset"), listOffset},
                        {QStringLiteral("totalAvailable"), n},
                        {QStringLiteral("entryGroup"), page.group}},
            leftOut ? std::optional<QString>(pageEntryTooLargeError) : std::nullopt, std::nullopt, true);
    };
    // Each entry is measured on its own, so a large journal is never encoded whole only to learn its size.
    QVariantList whole;
    QList<qint64> sizes;
    qint64 total = 0;
    QList<quint64> revisions;
    for (qint64 i = first; i < end; ++i) {
        revisions.append(sorted.at(i)->revision());
        const QVariantMap dictionary = sorted.at(i)->dictionaryRepresentation(true);
        sizes.append(WatchFrame::payloadSize(dictionary) + 9);
        total += sizes.constLast();
        whole.append(dictionary);
    }
    const qint64 room = qint64(WatchFrame::maximumLength) - WatchFrame::envelopeOverhead -
                        WatchFrame::payloadSize(pushOf({}, std::numeric_limits<qint64>::max(), true)) - 64;
    const auto tell = [&](qint64 i) {
        if (sent) sent(sorted.at(i), revisions.at(i - first), whole.at(i - first).toMap());
    };
    // One push while the page fits a frame, as the request asked.
    if (total <= room) {
        for (qint64 i = first; i < end; ++i) tell(i);
        return {pushOf(whole, page.offset, false)};
    }
    // Else parts that each fit, oldest first; each part's "listOffset" is the
    // position of its newest entry, as if it had been asked for on its own.
    // An entry too large for any frame is left out and the part after it says so.
    QList<QVariantMap> parts;
    QVariantList list;
    qint64 used = 0;
    bool leftOut = false;
    qint64 partEnd = first;
    const auto close = [&] {
        if (list.isEmpty() && !leftOut) return;
        parts.append(pushOf(list, n - partEnd, leftOut));
        list.clear();
        used = 0;
        leftOut = false;
    };
    for (qint64 i = first; i < end; ++i) {
        const qint64 size = sizes.at(i - first);
        if (size > room) {
            close();
            leftOut = true;
        } else {
            if (used + size > room) close();
            tell(i);
            list.append(whole.at(i - first));
            used += size;
        }
        partEnd = i + 1;
    }
    close();
    return parts;
}

void WatchCompanionServer::loadForPage(const PageRequest& page, QList<EntryV3::Ptr> sorted,
                                       WatchLink::ConnectionId connection) {
    const auto throttle = std::make_shared<WatchProgressThrottle>(m_seams.clock ? m_seams.clock() : 0.0);
    const auto completed = std::make_shared<std::atomic<int>>(0);
    const int total = int(sorted.size());
    const QPointer<WatchCompanionServer> self(this);
    const auto report = [self, throttle](int complete, int total) {
        // Nothing of the diary goes out while it is locked.
        if (!self || self->locked()) return;
        const std::optional<double> fraction =
            throttle->report(complete, total, self->m_seams.clock ? self->m_seams.clock() : 0.0, currentLink());
        if (!fraction) return;
        WatchLink::defaultLink().sendMessage(
            Helper::makeReplyPacketData(MessageType::getEntryList, std::nullopt, std::nullopt, *fraction, true),
            [throttle](const QVariantMap& reply) { throttle->acknowledge(reply); });
    };
    // The count is read a few times a second: a report queued per entry would
    // hold the main thread for a long journal.
    auto* ticker = new QTimer(this);
    ticker->setInterval(kProgressIntervalMs);
    connect(ticker, &QTimer::timeout, this, [report, completed, total] { report(completed->load(), total); });
    ticker->start();
    const QPointer<QTimer> tickerAlive(ticker);
    const auto completion = [self, page, sorted, report, total, tickerAlive, connection] {
        if (tickerAlive) tickerAlive->deleteLater();
        if (!self) return;
        report(total, total);
        if (self->locked()) {
            self->m_log->write(QStringLiteral("Dropped a watch companion page: Penmoor is locked."));
            return;
        }
        // The page's dictionaries are built off the main thread.
        const std::shared_ptr<ReadRecords> records = self->m_records;
        self->m_worker->start([self, page, sorted, records, connection] {
            QList<QVariantMap> pushes = pagePushes(
                page, sorted, [&records, connection](const EntryV3::Ptr& entry, quint64 revision, const QVariantMap& sent) {
                    records->sent(connection, entry, revision, sent);
                });
            QMetaObject::invokeMethod(
                self.data(),
                [self, pushes]() mutable {
                    if (!self || self->locked()) {
                        if (self) self->m_log->write(QStringLiteral("Dropped a watch companion page: Penmoor is locked."));
                        releaseWorker()->start([gone = std::move(pushes)] {});
                        return;
                    }
                    print(QStringLiteral("Sending diary data to watch companion."));
                    WatchLink& link = WatchLink::defaultLink();
                    if (link.activationState() == WatchLink::ActivationState::activated) {
                        for (const QVariantMap& push : pushes) {
                            const WatchLink::TransferId id = link.transferUserInfo(push);
                            print(QStringLiteral("Scheduled diary data transfer to watch companion - UserInfo%1").arg(id));
                        }
                    }
                    // A page of a large journal takes long to free: on the worker.
                    releaseWorker()->start([gone = std::move(pushes)] {});
                },
                Qt::QueuedConnection);
        });
    };
    // The whole journal loads, as the open journal's model loads it.
    EntryV3::performBulkAction(
        [completed](const EntryV3::Ptr& entry) {
            EntryV3::queryDataBulkAction(entry, false, false);
            completed->fetch_add(1);
        },
        std::move(sorted), QualityOfService::userInitiated, nullptr, completion, EntryV3::bulkLoadConcurrency());
}
