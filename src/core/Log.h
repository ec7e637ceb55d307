#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The diagnostics log: "diagnostics.log" in the Documents directory. Lines are
// buffered and appended in batches of 30, at once on forceSave and in safe mode.

// Adds "[yyyy-MM-dd HH:mm:ss +0000] ~ message" to the log. Without a message it
// only flushes what is buffered. With print, the message also goes to stdout.
void writeLog(const std::optional<QString>& message, bool forceSave = false, bool print = true);
inline void writeLog(const QString& message, bool forceSave = false, bool print = true) {
    writeLog(std::optional<QString>(message), forceSave, print);
}
inline void writeLog(const char* message, bool forceSave = false, bool print = true) {
    writeLog(std::optional<QString>(QString::fromUtf8(message)), forceSave, print);
}

// Writes the message to stdout and, when log is true, to the diagnostics log.
void print(const QString& message, bool log = true);

// A process that works for Penmoor (its renderer program) hands every line of
// its log here, to Penmoor's own log, instead of writing stdout and the file.
// Set once, before the first line; called on any thread.
void setLogSink(std::function<void(const QString& message)> sink);

// Qt's debug and info lines of the category (the web engine's report of its
// start-up parameters, say) go to the diagnostics log only, not the console;
// its warnings still go where every other warning goes.
void logOnlyQtCategory(const char* category);

// Writes the message to the system log and the diagnostics log ("NSLog: " + message).
void NSLog(const QString& message);

// Puts "FATAL ERROR: " + message on disk, keeps the message under "crashString"
// for the next launch and stops the process.
[[noreturn]] void fatalError(const QString& message);

// Deletes the log above 10,000,000 allocated bytes, cuts it to "..." plus its
// last 800,000 characters above 1,000,000.
void cleanupLogs();
// The same with the allocated size read by the given function (none: unreadable).
void cleanupLogs(const std::function<std::optional<qint64>(const QString&)>& allocatedSizeOf);

// Where the log lives; worked out once per process.
const QString& logURL();

// Lines dropped because the buffer hit its cap while the file could not be written.
qint64 droppedLogLineCount();

// The process-wide safe-mode flag: off at every start; switching it on stores
// "safe_mode_enabled" and logs it. Readable from any thread.
class SafeModeFlag {
public:
    operator bool() const { return m_value.load(std::memory_order_acquire); }
    SafeModeFlag& operator=(bool value);

private:
    std::atomic<bool> m_value{false};
};
extern SafeModeFlag SAFE_MODE;
