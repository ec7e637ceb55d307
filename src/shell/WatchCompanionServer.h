#pragma once

#include "entrystore/EntryV3.h"
#include "platform/RateLimitedLog.h"
#include "platform/WatchLink.h"
#include "shell/DataTransferCommunicationHelper.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class QThreadPool;

// Answers the watch companion: every message gets exactly one reply packet.
// The gate (version, watch access) runs on the main thread as the message
// arrives; the entry-store work runs on one serial worker, so saves and
// deletes never overlap each other; what follows a reply (reminders, the
// open journal's reload, a page's progress and push) runs on the main thread.
// The application delegate owns it and hands it the link's delegate calls.
class WatchCompanionServer : public QObject {
    Q_OBJECT
public:
    using MessageType = DataTransferCommunicationHelper::MessageType;

    // What the server reaches outside the entry store.
    struct Seams {
        // Seconds on a clock that only moves forward.
        std::function<double()> clock;
        // The application is in the background now.
        std::function<bool()> isInBackground;
        // After a save: the reminders are planned anew.
        std::function<void()> scheduleNotifications;
        // After a save or a delete: the open journal lists its entries again,
        // keeping the selected entry and its open page.
        std::function<void()> reloadOpenJournal;
        // The diary is locked: nothing of its entries is read or changed. Any thread.
        std::function<bool()> isLocked;
    };

    // "entryGroup", "offset" and "count" of a page request.
    struct PageRequest {
        QString group;
        qint64 offset = 0;  // as received; 0 without one
        std::optional<qint64> count;
    };

    explicit WatchCompanionServer(Seams seams, QObject* parent = nullptr);
    ~WatchCompanionServer() override;

    // The link's delegate calls, on the main thread.
    void activationDidComplete(WatchLink::ActivationState state, const std::optional<QString>& error);
    void didReceiveMessage(const QVariantMap& message, WatchLink::ReplyHandler replyHandler);
    void didFinishUserInfoTransfer(WatchLink::TransferId id, const std::optional<QString>& error);

    // ---- The checks, pure (any thread).
    // An integer, or a double that is exactly one within 64 bits; else none.
    static std::optional<qint64> integerParameter(const QVariant& value);
    // None when "data" is no non-empty map with a usable "entryGroup".
    static std::optional<PageRequest> pageRequest(const std::optional<QVariant>& data);
    // Indexes [first, end) of an oldest-first list of n entries; empty when first >= end.
    static std::pair<qint64, qint64> pageBounds(qint64 n, qint64 offset, std::optional<qint64> count);
    // A journal name from the companion: a valid journal name.
    static bool isUsableGroup(const QVariant& value);
    // An entry id from the companion: a valid entry folder name.
    static bool isUsableEntryID(const QVariant& value);

    // The refusal of a save of an entry with words not yet on disk in the window.
    static const QString beingEditedError;
    // The refusal of a delete of such an entry.
    static const QString deleteWhileEditedError;
    // The refusal of a save of an entry that changed since this connection
    // last read it (or that it never read).
    static const QString staleReadError;
    // The refusal of a save whose text the open page could not show at once.
    static const QString tooLongForOpenPageError;
    // The answer to every request about entries while the diary is locked.
    static const QString lockedError;
    // Requests that read or change entries (refused while locked).
    static bool readsOrChangesEntries(MessageType type);
    // The error of a page push that left out an entry too large for a frame.
    static const QString pageEntryTooLargeError;
    // The page pushes of a request over the journal oldest first: one, or
    // when that would not fit a frame, parts that each do.
    // `sent` hears of each entry a push carries, with its revision before
    // its dictionary was made.
    using SentEntry = std::function<void(const EntryV3::Ptr& entry, quint64 revision, const QVariantMap& dictionary)>;
    static QList<QVariantMap> pagePushes(const PageRequest& page, const QList<EntryV3::Ptr>& sorted,
                                         const SentEntry& sent = {});
    // A map whose "entryGroup" and "entryID" are usable.
    static bool isUsableEntryDictionary(const std::optional<QVariant>& data);
    // Every known key present of its type (attachment names safe ones).
    static bool hasValuesOfTheirTypes(const QVariantMap& dictionary);


private:
    class ReadRecords;
    // Runs one request's entry-store work on the calling thread; what the
    // reply is and what must follow it.
    struct Outcome {
        QVariantMap reply;
        bool saved = false;
        bool deleted = false;
        // getEntryList: the journal oldest first and the page to push.
        std::optional<PageRequest> page;
        QList<EntryV3::Ptr> sortedEntries;
        // saveEntry: the entry, loaded, and what to apply to it; the reply
        // waits for the main thread's check and the write.
        EntryV3::Ptr saveTarget;
        QVariantMap saveDictionary;
        // An entry whose pages show it anew (a refused save was undone).
        EntryV3::Ptr changedEntry;
        // deleteEntry: the entry, to be deleted once the main thread found
        // no unsaved words of it.
        EntryV3::Ptr deleteTarget;
        // getEntry: the entry sent and its revision before it was read.
        EntryV3::Ptr readEntry;
        quint64 readRevision = 0;
        // The connection the request came over.
        WatchLink::ConnectionId connection = 0;
    };
    // Which connection a request came over, what it has read, and the lock.
    struct Requester {
        std::shared_ptr<ReadRecords> records;
        WatchLink::ConnectionId connection = 0;
        std::function<bool()> isLocked;
        bool locked() const { return isLocked && isLocked(); }
    };
    static Outcome perform(MessageType type, const std::optional<QVariant>& data);
    void sendReply(MessageType type, const WatchLink::ReplyHandler& replyHandler, Outcome outcome);
    void loadForPage(const PageRequest& page, QList<EntryV3::Ptr> sorted, WatchLink::ConnectionId connection);
    bool locked() const { return m_seams.isLocked && m_seams.isLocked(); }
    // A companion save, on the worker: the main thread refuses it while the
    // window holds unsaved words of the entry, else applies it in memory and
    // shows it; then it is written.
    static void completeSave(const QPointer<WatchCompanionServer>& self, const Requester& requester, Outcome& outcome);
    // A companion delete, on the worker: refused while locked or while the
    // window holds unsaved words of the entry.
    static void completeDelete(const QPointer<WatchCompanionServer>& self, const Requester& requester,
                               Outcome& outcome);
    // Runs `check` on the main thread while the calling worker waits; false
    // when the application ends first.
    static bool onMainThread(const QPointer<WatchCompanionServer>& self, const std::function<void()>& check);

    Seams m_seams;
    std::shared_ptr<ReadRecords> m_records;
    QThreadPool* m_worker;
    RateLimitedLog* m_log;
};
