/*
 * Marks two moments in the start-up trace by filtering the application's paint events down to one
 * window. The window's first paint leads to "first-frame", and the first paint of a timeline
 * list's viewport while the model is ready leads to "ready". A status change only requests that
 * second paint, so the mark still waits for the list to be drawn.
 */
#include "app/StartupTraceWatch.h"

#include "platform/StartupTrace.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineListView.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

bool modelIsReady(VCEntryDataSource& ds) {
    return ds.group() && !ds.isLoadingData() && !ds.isQueryingData() &&
           ds.status() == VCEntryDataSourceStatus::ready();
}

TimelineListView* listOfViewport(QObject* watched) {
    auto* list = qobject_cast<TimelineListView*>(watched->parent());
    // A scroll area draws its content in its viewport, so another child of the list gives null.
    return list && list->viewport() == watched ? list : nullptr;
}

}  // namespace

StartupTraceWatch::StartupTraceWatch(QWidget* window) : m_window(window) {
    qApp->installEventFilter(this);
    VCEntryDataSource::shared().addUiDelegate(this);
}

StartupTraceWatch::~StartupTraceWatch() { finish(); }

void StartupTraceWatch::finish() {
    // The destructor comes here too, even when "ready" has already done so.
    if (!qApp) return;
    qApp->removeEventFilter(this);
    VCEntryDataSource::shared().removeUiDelegate(this);
}

void StartupTraceWatch::entryDataSourceStatusDidChange(VCEntryDataSource& ds, const VCEntryDataSourceStatus&) {
    if (m_ready || !modelIsReady(ds)) return;
    // The list's next paint shows the loaded journal.
    for (TimelineListView* list : m_window->findChildren<TimelineListView*>())
        if (list->isVisible()) list->viewport()->update();
}

bool StartupTraceWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != m_window) return false;
    if (!m_framed) {
        m_framed = true;
        // After this pass of the event loop the frame is on the display.
        QTimer::singleShot(0, this, [] { StartupTrace::mark("first-frame"); });
    }
    if (!m_ready && listOfViewport(watched) && modelIsReady(VCEntryDataSource::shared())) {
        // Set before the timer fires, so another paint in between cannot mark "ready" twice.
        m_ready = true;
        QTimer::singleShot(0, this, [this] {
            StartupTrace::mark("ready");
            finish();
        });
    }
    return false;
}
