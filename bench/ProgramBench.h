// What the benchmarks of the whole program share: waiting on its event loop,
// noting the first paint of a widget, finding the timeline, and starting a
// process under a private D-Bus session with a throwaway keyring.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QThread>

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
