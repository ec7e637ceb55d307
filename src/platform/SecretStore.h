#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Generic-password items in the user's keyring (the freedesktop Secret
// Service through QtKeychain), addressed by service and account. Every call is
// synchronous to its caller and may come from any thread: the keyring jobs run
// on one worker thread with its own event loop while the caller waits, so the
// main thread never spins a nested event loop. The plain-file fallback of
// QtKeychain stays off: without a keyring the answer is a failure.
class SecretStore {
public:
    enum class Status {
        success,   // done; for a read, the item's data is in `data`
        notFound,  // the keyring answered that no such item exists
        failed,    // the keyring is absent, locked, refused or did not answer
    };

    struct Result {
        Status status = Status::failed;
        QByteArray data;       // read only
        int code = 0;          // the backend's error code (QKeychain::Error), 0 on success
        QString errorMessage;  // the backend's description; never holds item data
    };

    // How long a caller waits for the keyring, which may be showing its own
    // unlock prompt, before the call counts as failed.
    static constexpr int kTimeoutMs = 120000;
    // The wait in force (kTimeoutMs unless changed); for tests that cannot wait two minutes.
    static int timeoutMs();
    static void setTimeoutMs(int ms);

    // Calls whose caller stopped waiting (time-out, quit) while the keyring
    // still works on them: a write among them may still land.
    static int abandonedInFlight();
    // Runs on the keyring's thread each time such a call ends at last.
    static void setAbandonedCallEnded(std::function<void()> ended);
    // Every caller waiting stops at once with a failure, and every later call
    // fails at once until resumeWaiting(): the program is ending and must not
    // wait on the keyring.
    static void stopWaiting();
    static void resumeWaiting();

    // The keyring's unlock prompt shows once: after it was dismissed, a call
    // on an item kept locked fails at once, without asking again. The next
    // call may show it again, as when the person asks to try again.
    static void askUnlockAgain();

    static Result read(const QString& service, const QString& account);
    // Stores the data, replacing the item with the same service and account.
    // Binary data is kept base64-encoded by the backend.
    static Result write(const QString& service, const QString& account, const QByteArray& data);
    // Stores a text as its UTF-8 bytes, readable as such by other keyring tools.
    static Result writeText(const QString& service, const QString& account, const QString& text);
    // Deletes the item; notFound when there was none.
    static Result remove(const QString& service, const QString& account);
};
