/*
 * Forwards each question and command about the open journal to a function installed at run time.
 * One mutex guards the set of hooks: a call holds it just long enough to copy its hook, then runs
 * the copy unlocked on the calling thread. A call that already has its copy can therefore still
 * run the old hook after uninstall has returned, so whatever a hook captures has to outlive such
 * calls.
 */
#include "shell/OpenJournalModel.h"

#include <QMutex>

namespace {

QMutex& hooksMutex() {
    static QMutex mutex;
    return mutex;
}

OpenJournalModel::Hooks& installedHooks() {
    static OpenJournalModel::Hooks hooks;
    return hooks;
}

// A copy, so a hook runs without the lock held (it may call back in here).
template <typename Member>
auto hook(Member member) {
    QMutexLocker lock(&hooksMutex());
    // The plain auto return type makes this a copy, and the copy is finished before the locker
    // goes out of scope and frees the mutex.
    return installedHooks().*member;
}

}  // namespace

void OpenJournalModel::install(Hooks hooks) {
    QMutexLocker lock(&hooksMutex());
    installedHooks() = std::move(hooks);
}

void OpenJournalModel::uninstall() {
    QMutexLocker lock(&hooksMutex());
    installedHooks() = {};
}

bool OpenJournalModel::isInstalled() {
    QMutexLocker lock(&hooksMutex());
    const Hooks& h = installedHooks();
    // One filled hook is enough, so true does not promise that a particular call has something to
    // run.
    return h.loadedGroup || h.selectedIndex || h.isBusy || h.loadEntries || h.unloadEntries || h.refreshAfterOutsideChange || h.createEntry ||
           h.selectEntry || h.deleteEntryWithConfirmation || h.entries;
}

std::optional<QString> OpenJournalModel::loadedGroup() {
    const auto f = hook(&Hooks::loadedGroup);
    return f ? f() : std::nullopt;
}

std::optional<qint64> OpenJournalModel::selectedIndex() {
    const auto f = hook(&Hooks::selectedIndex);
    return f ? f() : std::nullopt;
}

bool OpenJournalModel::isBusy() {
    const auto f = hook(&Hooks::isBusy);
    return f && f();
}

void OpenJournalModel::loadEntries(bool forceReload, std::function<void()> completion) {
    if (const auto f = hook(&Hooks::loadEntries)) f(forceReload, std::move(completion));
}

void OpenJournalModel::unloadEntries() {
    if (const auto f = hook(&Hooks::unloadEntries)) f();
}

void OpenJournalModel::refreshAfterOutsideChange() {
    if (const auto f = hook(&Hooks::refreshAfterOutsideChange)) f();
}

std::optional<qint64> OpenJournalModel::createEntry() {
    const auto f = hook(&Hooks::createEntry);
    return f ? f() : std::nullopt;
}

void OpenJournalModel::selectEntry(std::optional<qint64> index) {
    if (const auto f = hook(&Hooks::selectEntry)) f(index);
}

void OpenJournalModel::deleteEntryWithConfirmation(qint64 index, std::function<void(bool)> completion) {
    if (const auto f = hook(&Hooks::deleteEntryWithConfirmation)) {
        // From here the hook is responsible for calling the completion, which has been moved away.
        f(index, std::move(completion));
    } else if (completion) {
        completion(false);
    }
}

QList<EntryV3::Ptr> OpenJournalModel::entries() {
    const auto f = hook(&Hooks::entries);
    return f ? f() : QList<EntryV3::Ptr>();
}
