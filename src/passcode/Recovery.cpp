/*
 * Lists and loads the diary's entries, prepares the identity check before a passcode reset, and
 * holds the hooks and the clock that other code installs. Blocking work goes to the global queue
 * and results come back on the main thread. prepareIdentityCheck ties these together: it asks
 * whether the owner can be checked and, only when not, lists the journals and has queryGroups load
 * them before it reports ready. The hooks and the clock are shared by all threads and are read and
 * written under one lock.
 */
#include "passcode/Recovery.h"

#include "core/Hashing.h"
#include "entrystore/GroupActionError.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/GlobalQueue.h"

#include <memory>
#include <mutex>

namespace {

// The lock guards both the hooks and the clock. Readers copy the function out under it and call
// the copy after letting go, so a function can be replaced while an older copy still runs.
struct RecoverySeams {
    std::mutex lock;
    Recovery::Hooks hooks;
    std::function<Date()> clock;
};

RecoverySeams& recoverySeams() {
    static RecoverySeams seams;
    return seams;
}

// The hook is called outside the lock: it may take locks of its own.
bool askRecoveryHook(std::function<bool()> Recovery::Hooks::*which, bool fallback) {
    std::function<bool()> hook;
    {
        RecoverySeams& seams = recoverySeams();
        std::lock_guard guard(seams.lock);
        hook = seams.hooks.*which;
    }
    return hook ? hook() : fallback;
}

// Listing on the pool, loading with the entry store's bulk load; the next
// journal starts once the previous one's completion reached the main thread.
void queryNextRecoveryJournal(std::shared_ptr<QStringList> remaining, Recovery::JournalProgress progress,
                              std::shared_ptr<std::function<void()>> completion) {
    // End of the chain: the completion is called here and nowhere else, which makes it come once,
    // and also for an empty list.
    if (remaining->isEmpty()) {
        (*completion)();
        return;
    }
    const QString journal = remaining->first();
    GlobalQueue::async(QualityOfService::userInitiated, [remaining, progress, completion, journal] {
        QList<EntryV3::Ptr> entries;
        bool listed = true;
        // A journal that cannot be listed is skipped, not fatal: the failure is turned into a flag
        // so that the chain still moves on and the completion is still reached.
        try {
            entries = EntryV3::retrieveEntries(journal, true);
        } catch (const EntryV3::GroupActionError&) {
            listed = false;
        }
        // Drops the journal just handled and starts the following one. The list is changed only
        // here, so this must run once for each journal.
        auto next = [remaining, progress, completion] {
            remaining->removeFirst();
            queryNextRecoveryJournal(remaining, progress, completion);
        };
        if (!listed) {
            // No load follows to bring the chain back to the main thread, so this path does it
            // itself.
            GlobalQueue::mainAsync(next);
            return;
        }
        EntryV3::BulkProgress forward;
        // The bulk load reports counts only; the journal's name is added here. Without a progress
        // callback the forwarder stays empty too.
        if (progress) forward = [progress, journal](int complete, int total) { progress(complete, total, journal); };
        EntryV3::queryAllData(entries, false, false, forward, next);
    });
}

}  // namespace

void Recovery::installHooks(Hooks hooks) {
    RecoverySeams& seams = recoverySeams();
    std::lock_guard guard(seams.lock);
    // Replaces the whole set: a hook left empty in the new one falls back to its default, even if
    // it was installed before.
    seams.hooks = std::move(hooks);
}

bool Recovery::appLocked() {
    // Without a lock service nothing says the diary is open.
    return askRecoveryHook(&Hooks::appLocked, true);
}

bool Recovery::screenReaderRunning() { return askRecoveryHook(&Hooks::screenReaderRunning, false); }

bool Recovery::reduceMotionEnabled() { return askRecoveryHook(&Hooks::reduceMotionEnabled, false); }

void Recovery::setClockForTesting(std::function<Date()> now) {
    RecoverySeams& seams = recoverySeams();
    std::lock_guard guard(seams.lock);
    seams.clock = std::move(now);
}

Date Recovery::now() {
    std::function<Date()> clock;
    {
        RecoverySeams& seams = recoverySeams();
        std::lock_guard guard(seams.lock);
        clock = seams.clock;
    }
    return clock ? clock() : Date::now();
}

QList<EntryV3::Ptr> Recovery::retrieveAllEntries() {
    QList<EntryV3::Ptr> all;
    for (const QString& journal : EntryV3::listGroups()) {
        try {
            // The sum grows only after the listing returned, so a journal that throws leaves the
            // entries gathered so far as they are.
            all += EntryV3::retrieveEntries(journal, true);
        } catch (const EntryV3::GroupActionError&) {
            // A journal that cannot be listed has nothing to contribute.
        }
    }
    return all;
}

void Recovery::queryGroups(QStringList journals, JournalProgress progressUpdateBlock,
                           std::function<void()> completionBlock) {
    // Shared, since every step of the chain works on the same list after this call has returned.
    auto remaining = std::make_shared<QStringList>(std::move(journals));
    // An empty completion becomes one that does nothing, so the end of the chain can call it
    // without a test.
    auto completion = std::make_shared<std::function<void()>>(
        completionBlock ? std::move(completionBlock) : std::function<void()>([] {}));
    GlobalQueue::mainAsync([remaining, progressUpdateBlock, completion] {
        queryNextRecoveryJournal(remaining, progressUpdateBlock, completion);
    });
}

void Recovery::askOwnerCheckEvaluable(std::function<void(bool)> answer) {
    GlobalQueue::async(QualityOfService::userInitiated, [answer = std::move(answer)] {
        const bool evaluable = DeviceOwnerAuthentication::canAuthenticateOwner();
        GlobalQueue::mainAsync([answer, evaluable] { answer(evaluable); });
    });
}

QString Recovery::nameTag(const QString& name) { return hexString(sha256(name.toUtf8())).left(6); }

QString Recovery::loadingMessage(const QString& journal, int complete, int total) {
    // The product is taken in 64 bits, as an int would overflow above some 21 million. 30 of 80
    // gives 37; a total of 0 gives 0 instead of a division by zero.
    const int percent = total > 0 ? int(qint64(complete) * 100 / total) : 0;
    return QStringLiteral("Please wait...\n\nLoading ") + nameTag(journal) + QStringLiteral("... ") +
           QString::number(percent) + QLatin1Char('%');
}

void Recovery::prepareIdentityCheck(std::function<void(const QString&)> progressMessage,
                                    std::function<void(bool)> ready) {
    askOwnerCheckEvaluable([progressMessage, ready](bool evaluable) {
        // The account password decides alone: the diary's data is not needed.
        if (evaluable) {
            ready(true);
            return;
        }
        GlobalQueue::async(QualityOfService::userInitiated, [progressMessage, ready] {
            QStringList journals = EntryV3::listGroups();
            // Sorted so that the journals load in the order of their names.
            journals.sort();
            GlobalQueue::mainAsync([journals, progressMessage, ready] {
                JournalProgress progress;
                if (progressMessage)
                    progress = [progressMessage](int complete, int total, const QString& journal) {
                        progressMessage(loadingMessage(journal, complete, total));
                    };
                // Reported only after the load, because the check that follows reads the dates of
                // the entries.
                queryGroups(journals, progress, [ready] { ready(false); });
            });
        });
    });
}
