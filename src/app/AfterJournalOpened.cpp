/*
 * A finished query and a single-shot timer both lead to run(), and whichever comes first disarms
 * the other.
 */
#include "app/AfterJournalOpened.h"

#include "timeline/VCEntryDataSource.h"

AfterJournalOpened::AfterJournalOpened(std::function<void()> work, int latestMs) : m_work(std::move(work)) {
    VCEntryDataSource::shared().addDelegate(this);
    m_latest.setSingleShot(true);
    QObject::connect(&m_latest, &QTimer::timeout, [this] { run(); });
    m_latest.start(latestMs);
}

AfterJournalOpened::~AfterJournalOpened() { VCEntryDataSource::shared().removeDelegate(this); }

void AfterJournalOpened::entryDataSourceDidFinishQuery(VCEntryDataSource&, const QList<EntryV3::Ptr>&) { run(); }

void AfterJournalOpened::run() {
    m_latest.stop();
    VCEntryDataSource::shared().removeDelegate(this);
    // The work leaves m_work before it is called, so a second run() finds it empty and calls
    // nothing.
    if (const std::function<void()> work = std::exchange(m_work, {})) work();
}
