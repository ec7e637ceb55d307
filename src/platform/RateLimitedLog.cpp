/*
 * Passes lines to the sink until the current second's allowance is used up, then counts the rest
 * and tells the count in one summary. A second starts with the first write after the last one ran
 * out, not on a clock tick. Either the next write or the queued timer gives the summary, whichever
 * comes first.
 */
#include "platform/RateLimitedLog.h"

#include <QTimer>

namespace {
constexpr qint64 kSecondMs = 1000;
}

RateLimitedLog::RateLimitedLog(Sink sink, int sameLinePerSecond, int linesPerSecond, QObject* parent)
    : QObject(parent), m_sink(std::move(sink)), m_samePerSecond(sameLinePerSecond), m_perSecond(linesPerSecond) {}

void RateLimitedLog::write(const QString& line) {
    if (!m_second.isValid() || m_second.elapsed() >= kSecondMs) {
        if (m_heldBack > 0) flush();
        m_second.start();
        m_written = 0;
        m_writtenOf.clear();
    }
    int& same = m_writtenOf[line];
    // With limits of 3 and 10, a fourth copy of one line is held back while a different line still
    // passes.
    if (m_written < m_perSecond && same < m_samePerSecond) {
        ++m_written;
        ++same;
        m_sink(line);
        return;
    }
    ++m_heldBack;
    if (m_flushQueued) return;
    m_flushQueued = true;
    QTimer::singleShot(int(qMax<qint64>(0, kSecondMs - m_second.elapsed())), this, [this] {
        m_flushQueued = false;
        // A later write or a reset may have told the count already.
        if (m_heldBack > 0) flush();
    });
}

void RateLimitedLog::reset() {
    if (m_heldBack > 0) flush();
    m_second.invalidate();
    m_written = 0;
    m_writtenOf.clear();
}

void RateLimitedLog::flush() {
    const int count = std::exchange(m_heldBack, 0);
    m_sink(QStringLiteral("%1 more %2 held back in the last second.")
               .arg(count)
               .arg(count == 1 ? QStringLiteral("line") : QStringLiteral("lines")));
    // The summary opens a new second of its own.
    m_second.start();
    // The summary itself uses up one line of the new total.
    m_written = 1;
    m_writtenOf.clear();
}
