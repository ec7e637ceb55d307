#pragma once

// A move of a journal between storage locations that an earlier run left
// unfinished, as the flows of the move's return set it up.

#include "AppFlowSupport.h"

#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace appflow {

inline const QString kMovedJournal = QStringLiteral("Trips");

// A transfer of the moved journal from one root to another that stopped
// before its merge: the entries in the temporary journal of the target, the
// record, and the markers of both roots. `temporary` gets the temporary
// journal's name.
inline void recordTransferStoppedBeforeMerge(const QStringList& texts, const QString& from, const QString& to,
                                             QString& temporary) {
    temporary = QStringLiteral("TMP_Transfer_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (const QString& text : texts) {
        const EntryV3::Ptr entry = EntryV3::newEntry(temporary, to);
        entry->setPlainText(text);
        ASSERT_TRUE(entry->save(false, false));
    }
    UserDefaults::standard().set(
        QStringLiteral("pendingJournalTransfers"),
        QVariantMap{{temporary, QVariantMap{{QStringLiteral("journal"), kMovedJournal},
                                            {QStringLiteral("from"), from},
                                            {QStringLiteral("to"), to}}}});
    ASSERT_TRUE(QDir().mkpath(to + QStringLiteral("/.") + temporary + QStringLiteral(".staging")));
    ASSERT_TRUE(QDir().mkpath(from + QStringLiteral("/.") + temporary + QStringLiteral(".releasing")));
}

// The next start opens a local journal of its own while the folder the
// transfers go to is renamed away.
inline void openHomeWhileTheFolderIsAway(const QString& cloud, const QString& away) {
    const EntryV3::Ptr home = EntryV3::newEntry(QStringLiteral("Home"));
    home->setPlainText(QStringLiteral("Quiet day"));
    ASSERT_TRUE(home->save(false, false));
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Home"));
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EntryV3::resetProcessState();
    ASSERT_TRUE(QDir().rename(cloud, away));
}

// Holds the move's worker at its folder steps until released.
class MoveGate {
public:
    // From a folder step of the move: waits until released, 20 s at most.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, std::chrono::seconds(20), [&] { return m_open; });
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace appflow
