// What the benchmarks of the whole program share: waiting on its event loop,
// noting the first paint of a widget, finding the timeline, and starting a
// process under a private D-Bus session with a throwaway keyring.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QThread>

#include <ctime>
#include <functional>

#include "BenchSupport.h"
#include "app/PenmoorProgram.h"
#include "timeline/ui/TimelineListView.h"

namespace bench {

// The moment of the first paint of a widget that passes the test, from a clock.
class PaintWatch : public QObject {
public:
    PaintWatch(const QElapsedTimer& clock, std::function<bool(QObject*)> test) : m_clock(clock), m_test(std::move(test)) {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    void reset() { paintedMs = -1; }
    double paintedMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintedMs < 0 && m_test(watched))
            paintedMs = double(m_clock.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    std::function<bool(QObject*)> m_test;
};

// The calling thread's CPU time in milliseconds: the time it spent working,
// not the time it waited for timers or slept.
inline double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The main thread's CPU time (threadCpuMs) at the end of the first paint of a
// widget that passes the test: the watch delivers that paint itself, so the
// reading includes the painting.
class PaintEndWatch : public QObject {
public:
    explicit PaintEndWatch(std::function<bool(QObject*)> test) : m_test(std::move(test)) { qApp->installEventFilter(this); }
    ~PaintEndWatch() override { qApp->removeEventFilter(this); }
    void reset() { paintedCpuMs = -1; }
    double paintedCpuMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_inside || event->type() != QEvent::Paint || paintedCpuMs >= 0 || !m_test(watched)) return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        paintedCpuMs = threadCpuMs();
        return true;
    }

private:
    std::function<bool(QObject*)> m_test;
    bool m_inside = false;
};

// Runs the event loop until done; false when the time runs out first.
inline bool runEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A short nap between rounds: spinning would take a whole core from
        // the threads the program is measured on.
        QThread::usleep(200);
    }
    return true;
}

inline TimelineListView* shownTimelineList() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (TimelineListView* list : top->findChildren<TimelineListView*>())
            if (list->isVisible()) return list;
    return nullptr;
}

// Starts `program` with `arguments` under a private D-Bus session with an
// unlocked throwaway keyring, as the test script does.
inline void startUnderPrivateSession(QProcess& child, const QString& program, const QStringList& arguments) {
    const QString script = QStringLiteral(
        "eval \"$(printf penmoor-bench | gnome-keyring-daemon --unlock --components=secrets --daemonize)\"; "
        "export GNOME_KEYRING_CONTROL; exec \"$@\"");
    child.start(QStringLiteral("dbus-run-session"),
                QStringList{QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                            QStringLiteral("bench"), program} +
                    arguments);
}

// The child process that runs the whole program (its folders and session come
// from the parent): quiet library output, the program's process settings, an
// application object, then `run`.
inline int runAsProgramChild(int& argc, char** argv, const std::function<int()>& run) {
    routeLibraryOutputAway();
    PenmoorProgram::prepareProcess();
    QApplication app(argc, argv);
    return run();
}

}  // namespace bench
