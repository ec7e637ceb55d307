#include "entrystore/EntryV3.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace {

// One call's shared state, alive until its last worker has finished.
struct BulkJob {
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
    for (int i = 0; i < workers; ++i) GlobalQueue::async(actionQoS, [job] { runWorker(job); });
}

int EntryV3::bulkLoadConcurrency() {
    // Half the pool, so single loads and other work still find a thread.
    return std::clamp(QThreadPool::globalInstance()->maxThreadCount() / 2, 1, 8);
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
