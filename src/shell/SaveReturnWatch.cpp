/*
 * Polls while saves wait for their location to return. A notice from EntryV3 starts the timer;
 * each tick stops it when nothing waits any more, and otherwise retries the saves on a background
 * queue, then tells the open editors on the main thread.
 */
#include "shell/SaveReturnWatch.h"

#include "entrystore/EntryV3.h"
#include "platform/GlobalQueue.h"
#include "shell/OpenEntryEditors.h"

#include <QPointer>

SaveReturnWatch::SaveReturnWatch(QObject* parent) : QObject(parent) {
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &SaveReturnWatch::check);
    QPointer<SaveReturnWatch> self(this);
    EntryV3::setSaveWaitsForLocationNotice([self] {
        if (!self) return;
        // Queued, so the timer is started in its own thread, as a QTimer requires, wherever the
        // notice comes from.
        QMetaObject::invokeMethod(self.data(), [self] {
            if (self && !self->m_poll.isActive()) self->m_poll.start();
        }, Qt::QueuedConnection);
    });
    // Saves that were waiting before the notice was set are picked up here.
    if (EntryV3::hasSavesWaitingForTheirLocation()) m_poll.start();
}

SaveReturnWatch::~SaveReturnWatch() { EntryV3::setSaveWaitsForLocationNotice(nullptr); }

void SaveReturnWatch::check() {
    // A pass can outlast the poll interval; this keeps a second from starting beside it.
    if (m_checking) return;
    if (!EntryV3::hasSavesWaitingForTheirLocation()) {
        m_poll.stop();
        return;
    }
    // Whether a location is back, and the saves, touch the disk: off the main thread.
    m_checking = true;
    QPointer<SaveReturnWatch> self(this);
    GlobalQueue::async(QualityOfService::userInitiated, [self] {
        const QList<EntryV3::Ptr> landed = EntryV3::saveEntriesBackInPlace();
        GlobalQueue::mainAsync([self, landed] {
            if (!self) return;
            self->m_checking = false;
            for (const EntryV3::Ptr& entry : landed) OpenEntryEditors::savedElsewhere(entry);
        });
    });
}
