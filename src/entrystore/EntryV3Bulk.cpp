#include "entrystore/EntryV3.h"

#include <atomic>

void EntryV3::performBulkAction(BulkAction action, QList<Ptr> entries, QualityOfService actionQoS,
                                BulkProgress progressUpdateBlock, std::function<void()> completionBlock) {
    GlobalQueue::async(actionQoS, [action = std::move(action), entries = std::move(entries),
                                   progress = std::move(progressUpdateBlock),
                                   completion = std::move(completionBlock)]() mutable {
        const int total = int(entries.size());
        // Written here, read by the progress updates on the main thread.
        auto complete = std::make_shared<std::atomic<int>>(0);
        for (const Ptr& entry : std::as_const(entries)) {
            if (action) action(entry);
            complete->fetch_add(1, std::memory_order_acq_rel);
            if (progress) {
                GlobalQueue::mainAsync(
                    [progress, complete, total] { progress(complete->load(std::memory_order_acquire), total); });
            }
        }
        // Queued after every progress update of this call, so it runs last.
        GlobalQueue::mainAsync([completion = std::move(completion)] {
            if (completion) completion();
        });
    });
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
        std::move(completionBlock));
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
