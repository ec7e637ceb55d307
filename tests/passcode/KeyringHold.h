#pragma once

// A keyring that holds its answers, as one waiting on its own unlock prompt
// does, and the longest time the main thread's event loop went without
// turning meanwhile.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

class StallMonitor {
public:
    StallMonitor() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = qMax(m_longest, m_sinceTurn.restart()); });
    }
    void restart() {
        m_longest = 0;
        m_sinceTurn.start();
        m_timer.start();
    }
    qint64 longestMs() const { return qMax(m_longest, m_sinceTurn.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_longest = 0;
};

// The keyring daemon held and released; released for good when the hold
// ends, however the test ends.
class KeyringHold {
public:
    explicit KeyringHold(pid_t pid) : m_pid(pid) {}
    ~KeyringHold() { release(); }
    KeyringHold(const KeyringHold&) = delete;
    KeyringHold& operator=(const KeyringHold&) = delete;
    bool valid() const { return m_pid > 0; }
    void hold() { ::kill(m_pid, SIGSTOP); }
    void release() {
        if (m_pid > 0) ::kill(m_pid, SIGCONT);
    }

private:
    pid_t m_pid;
};
