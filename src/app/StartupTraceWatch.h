#pragma once

#include "timeline/VCEntryDataSourceDelegate.h"

#include <QObject>

class QWidget;

// Marks the start's visible moments in the start-up trace: the window's first
// frame, and the timeline ready ("Ready" with the open journal loaded and its
// list painted). Made only while the trace is on; main thread.
class StartupTraceWatch : public QObject, public VCEntryDataSourceUiDelegate {
public:
    explicit StartupTraceWatch(QWidget* window);
    ~StartupTraceWatch() override;

    void entryDataSourceStatusDidChange(VCEntryDataSource& ds, const VCEntryDataSourceStatus& status) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    QWidget* m_window;
    bool m_framed = false;
    bool m_ready = false;
};
