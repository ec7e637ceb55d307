#include "app/EarlyJournalLoad.h"

#include "core/KeychainService.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/LegacyDataConversion.h"
#include "platform/GlobalQueue.h"
#include "platform/StartupTrace.h"
#include "shell/LaunchChecks.h"
#include "shell/ui/LegacyFunctions.h"
#include "shell/ui/VCManager.h"
#include "timeline/VCEntryDataSource.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const EntryV3::Ptr&)>& entryHook() {
    static std::function<void(const EntryV3::Ptr&)> hook;
    return hook;
}

bool isJournalFolder(const QString& journal) {
    return QFileInfo(EntryV3::getEntryGroupURL(std::nullopt, journal)).isDir();
}

// "None" only when the keyring answered that it holds no passcode and no
// passcode of the oldest version is left: a keyring that fails may hide one.
bool passcodeMayBeSet() {
    const std::optional<QString> legacy = LegacyFunctions::legacyPasscode();
    if (legacy && !legacy->isEmpty()) return true;
    return !KeychainService::loadPasswordHash().notFound();
}

}  // namespace

struct EarlyJournalLoad::Shared {
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
    mutable std::mutex mutex;
    std::condition_variable proceeded;
    bool mayProceed = false;
    std::optional<bool> passcodeMayBeSet;
    std::optional<QString> journal;

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        proceeded.notify_all();
    }
    // False when stopped first.
    bool waitToProceed() {
        std::unique_lock lock(mutex);
        proceeded.wait(lock, [this] { return mayProceed || stopped; });
        return !stopped;
    }
    void answer(bool mayBeSet) {
        {
            std::lock_guard lock(mutex);
            passcodeMayBeSet = mayBeSet;
        }
        proceeded.notify_all();
    }
    // True once the keyring answered that no passcode is set; false when one
    // may be set or when stopped first.
    bool waitForNoPasscode() {
        std::unique_lock lock(mutex);
        proceeded.wait(lock, [this] { return passcodeMayBeSet.has_value() || stopped; });
        return !stopped && !*passcodeMayBeSet;
    }
};

class EarlyJournalLoad::ModelWatch : public VCEntryDataSourceDelegate {
public:
    explicit ModelWatch(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {
        VCEntryDataSource::shared().addDelegate(this);
    }
    ~ModelWatch() override { VCEntryDataSource::shared().removeDelegate(this); }

    void entryDataSourceDidReload(VCEntryDataSource& model, const QList<EntryV3::Ptr>&) override {
        m_shared->stop();
        model.removeDelegate(this);
    }

private:
    std::shared_ptr<Shared> m_shared;
};

std::optional<QString> EarlyJournalLoad::journalToOpen() {
    if (passcodeMayBeSet()) return std::nullopt;
    return journalToOpenWithoutPasscode();
}

std::optional<QString> EarlyJournalLoad::journalToOpenWithoutPasscode() {
    // The launch road stops at the crash prompt, and a conversion changes the journals.
    if (crashPromptPending() || legacyDataPending()) return std::nullopt;
    // A first start makes its journal: nothing to list. Checked first, as
    // listing the journals would make the base folder.
    if (!QFileInfo(EntryV3::diaryBaseURL()).isDir()) return std::nullopt;
    if (!SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal)) {
        // The only journal is opened whatever was chosen before.
        const QStringList journals = EntryV3::listGroups();
        if (journals.isEmpty()) return std::nullopt;
        if (journals.size() == 1)
            return EntryV3::isValidGroupName(journals.first()) ? std::optional(journals.first()) : std::nullopt;
    }
    const std::optional<QString> chosen = SettingsV3::boolValue(SettingsV3::Key::autoReopenMostRecentDiaryGroup)
                                              ? EntryV3::currentDiaryGroup()
                                              : EntryV3::preferredDiaryGroup();
    if (chosen && isJournalFolder(*chosen)) return chosen;
    return std::nullopt;
}

EarlyJournalLoad::EarlyJournalLoad()
    : m_shared(std::make_shared<Shared>()), m_watch(std::make_unique<ModelWatch>(m_shared)) {
    // The keyring's answer takes a while: the question the program asks as
    // it starts is waited for beside the listing, and asked here only
    // without one.
    GlobalQueue::async(QualityOfService::userInitiated, [shared = m_shared] {
        const std::optional<VCManager::StoredPasswordHash> ahead = VCManager::storedPasswordHashAskedAheadUntaken();
        shared->answer(ahead ? !ahead->none() : passcodeMayBeSet());
    });
    GlobalQueue::async(QualityOfService::userInitiated, [shared = m_shared] {
        const auto finish = [&shared] { shared->finished = true; };
        if (!shared->waitToProceed()) return finish();
        const std::optional<QString> journal = journalToOpenWithoutPasscode();
        if (!journal || shared->stopped) return finish();
        QList<EntryV3::Ptr> entries;
        try {
            // The same listing the model asks for, so it is the one the model
            // finds. Folder names and dates only: no entry is read here.
            entries = EntryV3::retrieveEntries(*journal, true, EntryV3::defaultRootURL());
        } catch (const std::exception& error) {
            // The model lists it again and reports the failure.
            print(QStringLiteral("Early listing of '%1' failed: %2").arg(*journal, QString::fromUtf8(error.what())));
            return finish();
        }
        if (!shared->waitForNoPasscode()) return finish();
        {
            std::lock_guard lock(shared->mutex);
            shared->journal = journal;
        }
        // Latest first: the rows the timeline shows first.
        std::reverse(entries.begin(), entries.end());
        StartupTrace::mark("load-begun");
        EntryV3::performBulkAction(
            [shared](const EntryV3::Ptr& entry) {
                if (shared->stopped) return;
                std::function<void(const EntryV3::Ptr&)> hook;
                {
                    std::lock_guard lock(hookMutex());
                    hook = entryHook();
                }
                if (hook) hook(entry);
                if (shared->stopped) return;
                // As the model's query loads it, so that query skips it.
                EntryV3::queryDataBulkAction(entry, false, false);
            },
            std::move(entries), QualityOfService::userInitiated, nullptr, [shared] { shared->finished = true; },
            EntryV3::bulkLoadConcurrency());
    });
}

EarlyJournalLoad::~EarlyJournalLoad() { stop(); }

void EarlyJournalLoad::proceed() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->mayProceed = true;
    }
    m_shared->proceeded.notify_all();
}

void EarlyJournalLoad::stop() { m_shared->stop(); }

bool EarlyJournalLoad::isFinished() const { return m_shared->finished; }

std::optional<QString> EarlyJournalLoad::journal() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->journal;
}

void EarlyJournalLoad::setEntryHook(std::function<void(const EntryV3::Ptr&)> hook) {
    std::lock_guard lock(hookMutex());
    entryHook() = std::move(hook);
}
