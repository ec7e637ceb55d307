#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Log lines a peer can cause, at most a few of each text a second and a few
// more in all: the lines past that are counted and told in one line once the
// second is over, so no peer can push the diagnostics log past its rotation
// size, and a flood of one line does not hide a different one. Main thread.
class RateLimitedLog : public QObject {
public:
    using Sink = std::function<void(const QString& line)>;

    RateLimitedLog(Sink sink, int sameLinePerSecond, int linesPerSecond, QObject* parent = nullptr);

    void write(const QString& line);
    // A new peer starts with a fresh second; what the last one held back is told first.
    void reset();

private:
    void flush();

    Sink m_sink;
    int m_samePerSecond;
    int m_perSecond;
    QElapsedTimer m_second;
    int m_written = 0;
    QHash<QString, int> m_writtenOf;
    int m_heldBack = 0;
    bool m_flushQueued = false;
};
