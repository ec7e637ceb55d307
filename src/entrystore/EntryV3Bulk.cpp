#include "entrystore/EntryV3Internal.h"

#include "entrystore/EntryFolderContents.h"
#include "platform/BackgroundThread.h"
#include "platform/HeapGrowth.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Bulk loads get threads of their own: on the global queue they would wait
// behind, or hold up, the other work queued there.
QThreadPool& bulkPool() {
    static QThreadPool* pool =
        BackgroundThread::newPool(QStringLiteral("Entry loading"), std::clamp(QThread::idealThreadCount(), 2, 16));
    return *pool;
}

// One call's shared state, alive until its last worker has finished.
struct BulkJob {
    // The workers' allocations (every text a load reads) come in one heap step each.
    HeapGrowthReservation heapGrowth;
    EntryV3::BulkAction action;
    QList<EntryV3::Ptr> entries;  // read only once the workers run
    EntryV3::BulkProgress progress;
    std::function<void()> completion;
    int total = 0;
    std::atomic<int> next{0};
    // Written by the workers, read by the progress updates on the main thread.
    std::atomic<int> complete{0};
    std::atomic<int> workersLeft{0};
};

void runWorker(const std::shared_ptr<BulkJob>& job) {
    // Entries of one journal follow each other: its folder is opened once.
    const HeldJournalFolders journals;
    for (int index = job->next.fetch_add(1); index < job->total; index = job->next.fetch_add(1)) {
        // at(): a const read; operator[] would detach the shared list under the other workers.
        if (job->action) job->action(job->entries.at(index));
        job->complete.fetch_add(1, std::memory_order_acq_rel);
        if (job->progress) {
            GlobalQueue::mainAsync([job] { job->progress(job->complete.load(std::memory_order_acquire), job->total); });
        }
    }
    // The last worker out queues the completion after every progress update
    // the workers queued: the main queue keeps the order of submission.
    if (job->workersLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        GlobalQueue::mainAsync([job] {
            if (job->completion) job->completion();
        });
    }
}

}  // namespace

void EntryV3::performBulkAction(BulkAction action, QList<Ptr> entries, QualityOfService actionQoS,
                                BulkProgress progressUpdateBlock, std::function<void()> completionBlock,
                                int maxConcurrentActions) {
    auto job = std::make_shared<BulkJob>();
    job->action = std::move(action);
    job->entries = std::move(entries);
    job->progress = std::move(progressUpdateBlock);
    job->completion = std::move(completionBlock);
    job->total = int(job->entries.size());
    const int workers = std::clamp(maxConcurrentActions, 1, std::max(1, job->total));
    job->workersLeft = workers;
    if (workers == 1) {
        GlobalQueue::async(actionQoS, [job] { runWorker(job); });
        return;
    }
    for (int i = 0; i < workers; ++i) bulkPool().start([job] { runWorker(job); }, int(actionQoS));
}

int EntryV3::bulkLoadConcurrency() {
    // One core is left to the window, which paints the first rows meanwhile;
    // but never fewer than two workers: a load waits on the disk half the
    // time, and on two cores a single worker takes half as long again.
    return std::clamp(QThread::idealThreadCount() - 1, 2, bulkPool().maxThreadCount());
}

void entryv3_detail::parallelFor(qsizetype count, const std::function<void(qsizetype)>& body) {
    constexpr qsizetype chunk = 64;
    const int helpers = int(std::min<qsizetype>(bulkPool().maxThreadCount(), (count + chunk - 1) / chunk) - 1);
    if (helpers <= 0) {
        for (qsizetype i = 0; i < count; ++i) body(i);
        return;
    }
    const HeapGrowthReservation heapGrowth;
    // Shared with helpers that may start only after this call has returned.
    struct Shared {
        std::atomic<qsizetype> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        int running = 0;
    };
    auto shared = std::make_shared<Shared>();
    const auto work = [shared, count, &body] {
        for (qsizetype start = shared->next.fetch_add(chunk); start < count; start = shared->next.fetch_add(chunk))
            for (qsizetype i = start; i < std::min(count, start + chunk); ++i) body(i);
    };
    for (int i = 0; i < helpers; ++i) {
        bulkPool().start([shared, work] {
            {
                std::lock_guard lock(shared->mutex);
                ++shared->running;
            }
            // A helper that starts after the caller has returned finds every
            // index taken and never touches `body`.
            work();
            std::lock_guard lock(shared->mutex);
            if (--shared->running == 0) shared->finished.notify_all();
        });
    }
    // The caller works too, so the loop ends even while the pool is busy elsewhere.
    work();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->running == 0; });
}

bool EntryV3::queryDataBulkAction(const Ptr& entry, bool avoidCache, bool overwriteModifications) {
    return entry && entry->queryData(avoidCache, overwriteModifications);
}

void EntryV3::queryAllData(QList<Ptr> entries, bool avoidCache, bool overwriteModifications,
                           BulkProgress progressUpdateBlock, std::function<void()> completionBlock) {
    performBulkAction(
        [avoidCache, overwriteModifications](const Ptr& entry) {
            queryDataBulkAction(entry, avoidCache, overwriteModifications);
        },
        std::move(entries), QualityOfService::userInitiated, std::move(progressUpdateBlock),
        std::move(completionBlock), bulkLoadConcurrency());
}

void EntryV3::saveAllData(QList<Ptr> entries, std::function<void(int successful, int failure)> completionBlock) {
    struct Counts {
        int successful = 0;
        int failure = 0;
    };
    // Changed only by the worker; read by the completion, which is queued after the last change.
    auto counts = std::make_shared<Counts>();
    performBulkAction(
        [counts](const Ptr& entry) {
            if (entry && entry->available() && entry->save(true, true))
                ++counts->successful;
            else
                ++counts->failure;
        },
        // No progress is shown for a save; an empty callback would only fill the main queue.
        std::move(entries), QualityOfService::userInitiated, nullptr,
        [counts, completion = std::move(completionBlock)] {
            if (completion) completion(counts->successful, counts->failure);
        });
}
