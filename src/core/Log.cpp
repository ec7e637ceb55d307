/*
 * Gathers timestamped lines in a memory buffer and appends them to the log file in batches.
 * writeLog fills the buffer, and flushLocked empties it once enough lines are pending or a flush
 * is forced. While the file cannot be written the lines stay, up to a cap, and those dropped are
 * counted for a note in the next flush that succeeds. One mutex guards the buffer, the counters
 * and the file's rewriting, and functions with Locked in their name expect it to be held. A sink,
 * when set, receives messages in place of stdout and the buffer.
 */
#include "core/Log.h"

#include "core/FileManager.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QtGlobal>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextBoundaryFinder>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

SafeModeFlag SAFE_MODE;

namespace {

// While the file cannot be written the buffer keeps at most this much, newest lines first.
constexpr qsizetype kMaxBufferedChars = 4 * 1024 * 1024;
constexpr qint64 kFlushAtPendingLines = 30;
constexpr int kKeptCharacters = 800000;

struct LogState {
    QMutex mutex;
    QString buffer;
    qint64 pending = 0;
    qint64 dropped = 0;
};

std::function<void(const QString&)>& logSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

LogState& state() {
    // Built on first use, so a static initialiser in another source file can already log.
    static LogState s;
    return s;
}

QString moment() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

struct QuietCategories {
    QMutex mutex;
    QSet<QByteArray> names;
    QtMessageHandler previous = nullptr;
};

QuietCategories& quietCategories() {
    static QuietCategories quiet;
    return quiet;
}

// Qt's messages come from any thread.
void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QuietCategories& quiet = quietCategories();
    QtMessageHandler previous = nullptr;
    bool logOnly = false;
    {
        // Held for the lookup only. Writing the line or calling the previous handler may raise
        // another Qt message, which would block here if the lock were still held.
        QMutexLocker lock(&quiet.mutex);
        previous = quiet.previous;
        logOnly = (type == QtDebugMsg || type == QtInfoMsg) && context.category &&
                  quiet.names.contains(QByteArray(context.category));
    }
    if (logOnly)
        writeLog(QString::fromUtf8(context.category) + QStringLiteral(": ") + message.trimmed(), false, false);
    else if (previous)
        previous(type, context, message);
}

void writeStdout(const QString& message) {
    const QByteArray bytes = message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Drops the oldest whole lines so the buffer stays under its cap.
void capBufferLocked(LogState& s) {
    if (s.buffer.size() <= kMaxBufferedChars) return;
    // The search starts at cut - 1 so that a line beginning exactly at cut survives: with a cut of
    // 3 and a newline at index 2, removal ends at 3. The size test above keeps cut at 1 or more.
    // With no newline from there on, the whole buffer goes.
    qsizetype cut = s.buffer.size() - kMaxBufferedChars;
    const qsizetype newline = s.buffer.indexOf(QLatin1Char('\n'), cut - 1);
    cut = newline < 0 ? s.buffer.size() : newline + 1;
    s.dropped += s.buffer.left(cut).count(QLatin1Char('\n'));
    s.buffer.remove(0, cut);
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    // write() may accept only part of the bytes, so the loop goes on from where it stopped; an
    // interrupting signal just means another try.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

void flushLocked(LogState& s) {
    const QByteArray path = QFile::encodeName(logURL());
    // Opened anew for each flush, because cleanupLogs may have deleted or replaced the file, and a
    // descriptor kept open would still write to the old one.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // keep the lines for the next call

    // The note about dropped lines goes into a copy, so a failed write does not leave it in the
    // buffer to be added again.
    QString text = s.buffer;
    if (s.dropped > 0) {
        text.prepend(QStringLiteral("[") + moment() + QStringLiteral("] ~ ") + QString::number(s.dropped) +
                     QStringLiteral(" log lines were dropped while the log file could not be written.\n"));
    }
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) bytes = QByteArrayLiteral("(encoding error)\n");

    const bool ok = writeAll(fd, bytes);
    ::close(fd);
    if (!ok) return;
    s.buffer.clear();
    s.pending = 0;
    s.dropped = 0;
}

}  // namespace

const QString& logURL() {
    static const QString url = Paths::documentsDirectory() + QStringLiteral("/diagnostics.log");
    return url;
}

qint64 droppedLogLineCount() {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.dropped;
}

void setLogSink(std::function<void(const QString& message)> sink) { logSink() = std::move(sink); }

// Without a message this only flushes what is buffered. An empty message becomes a bare newline
// with no timestamp.
void writeLog(const std::optional<QString>& message, bool forceSave, bool print) {
    if (logSink()) {
        if (message) logSink()(*message);
        return;
    }
    if (print && message) writeStdout(*message);
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (message) {
        if (message->isEmpty())
            s.buffer += QLatin1Char('\n');
        else
            s.buffer += QStringLiteral("[") + moment() + QStringLiteral("] ~ ") + *message + QLatin1Char('\n');
        s.pending += 1;
        capBufferLocked(s);
        // pending is reset only by a successful flush, so once it has reached 30 each further
        // message tries the file again.
        if (!(s.pending >= kFlushAtPendingLines || forceSave || SAFE_MODE)) return;
    }
    flushLocked(s);
}

void print(const QString& message, bool log) {
    if (logSink()) {
        logSink()(message);
        return;
    }
    writeStdout(message);
    // Already on stdout, so the second flag keeps writeLog from printing it twice.
    if (log) writeLog(message, false, false);
}

void logOnlyQtCategory(const char* category) {
    QuietCategories& quiet = quietCategories();
    QMutexLocker lock(&quiet.mutex);
    quiet.names.insert(QByteArray(category));
    // Installed once: a second install would return handleQtMessage itself as the previous
    // handler, and forwarding would never end.
    if (!quiet.previous) quiet.previous = qInstallMessageHandler(handleQtMessage);
}

void NSLog(const QString& message) {
    SystemLog::write(message);
    writeLog(QStringLiteral("NSLog: ") + message, false, false);
}

void fatalError(const QString& message) {
    // abort() runs no destructors or exit handlers, so the log line and the stored message must be
    // written out before it.
    writeLog(QStringLiteral("FATAL ERROR: ") + message, true, false);
    UserDefaults::standard().set(QStringLiteral("crashString"), message);
    UserDefaults::standard().synchronize();
    std::fprintf(stderr, "Fatal error: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

void cleanupLogs() {
    cleanupLogs([](const QString& path) -> std::optional<qint64> {
        try {
            return FileManager::allocatedSizeOfFile(path);
        } catch (const FileManager::Error&) {
            return std::nullopt;
        }
    });
}

void cleanupLogs(const std::function<std::optional<qint64>(const QString&)>& allocatedSizeOf) {
    const QString path = logURL();
    if (!QFile::exists(path)) return;
    print(QStringLiteral("Cleaning up logs if necessary."));

    QString outcome;
    {
        // Held throughout, so a flush cannot append lines between the read and the rewrite.
        LogState& s = state();
        QMutexLocker lock(&s.mutex);
        // The callback runs with the log mutex held, so it must not log. Without a size the file
        // is left alone.
        const std::optional<qint64> size = allocatedSizeOf(path);
        if (!size) return;
        // A file of 12,000,000 bytes is deleted, one of 3,000,000 is cut to its newest text, and
        // one of 1,000,000 or less stays.
        if (*size > 10000000) {
            outcome = QFile::remove(path) ? QStringLiteral("Log Cleanup succeeded, deleted data.")
                                          : QStringLiteral("Log Cleanup has failed.");
        } else if (*size > 1000000) {
            // Replaced only after the commit, so a failed read, decode or write is reported as a
            // failure.
            outcome = QStringLiteral("Log Cleanup has failed.");
            QFile in(path);
            if (in.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = in.readAll();
                in.close();
                QStringDecoder decoder(QStringDecoder::Utf8);
                const QString text = decoder.decode(bytes);
                if (!decoder.hasError()) {
                    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
                    finder.toEnd();
                    qsizetype start = 0;
                    // Steps back from the end one whole grapheme at a time, so no combined
                    // character is split. Text with fewer graphemes than the limit reaches 0 and
                    // is kept entire.
                    for (int kept = 0; kept < kKeptCharacters; ++kept) {
                        const qsizetype previous = finder.toPreviousBoundary();
                        if (previous <= 0) {
                            start = 0;
                            break;
                        }
                        start = previous;
                    }
                    // QSaveFile replaces the log only at commit(), so a failure before that leaves
                    // the old one intact.
                    QSaveFile out(path);
                    if (out.open(QIODevice::WriteOnly)) {
                        out.write(QStringLiteral("...").toUtf8() + text.mid(start).toUtf8());
                        if (out.commit())
                            outcome = QStringLiteral("Log Cleanup succeeded, truncated till under 800kB data left.");
                    }
                }
            }
        }
    }
    // Printed after the lock is released: print can reach writeLog, which takes the same
    // non-recursive mutex and would deadlock.
    if (!outcome.isEmpty()) print(outcome);
}

SafeModeFlag& SafeModeFlag::operator=(bool value) {
    m_value.store(value, std::memory_order_release);
    UserDefaults::standard().set(QStringLiteral("safe_mode_enabled"), value);
    UserDefaults::standard().synchronize();
    print(QStringLiteral("safe mode enabled: ") + (value ? QStringLiteral("true") : QStringLiteral("false")));
    return *this;
}
