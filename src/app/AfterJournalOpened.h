#pragma once

#include "timeline/VCEntryDataSourceDelegate.h"

#include <QTimer>

#include <functional>
#include <utility>

// Runs work once the journal opened at start has loaded, so the disk work of
// opening it has the processor first; at the latest after a delay, for a start
// that opens no journal (the picker, a passcode, an empty disk). Runs it once,
// and never after being destroyed. Main thread.
class AfterJournalOpened : public VCEntryDataSourceDelegate {
public:
    AfterJournalOpened(std::function<void()> work, int latestMs);
    ~AfterJournalOpened() override;
    AfterJournalOpened(const AfterJournalOpened&) = delete;
    AfterJournalOpened& operator=(const AfterJournalOpened&) = delete;

    void entryDataSourceDidFinishQuery(VCEntryDataSource&, const QList<EntryV3::Ptr>&) override;

private:
    void run();

    std::function<void()> m_work;
    QTimer m_latest;
};
