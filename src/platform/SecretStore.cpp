#include "platform/SecretStore.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QLibrary>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <qt6keychain/keychain.h>

// GIO names a member "signals", which Qt defines as a word of its own.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace {

// GLib 2.74 deadlocks when one thread first registers a GDBus type while
// another, inside a class's initialisation, waits for the same type: the
// keyring's thread (through libsecret) and the main thread (through the network
// monitor) do just that. Registered while the process has one thread, they are
// a plain lookup for every thread later.
[[maybe_unused]] const bool gdbusTypesRegistered = [] {
    g_type_ensure(G_TYPE_DBUS_CONNECTION);
    g_type_ensure(G_TYPE_DBUS_PROXY);
    return true;
}();

// The one thread that runs keyring jobs, started on first use and stopped when
// the application object goes away.
class Worker {
public:
    static Worker& instance() {
        static Worker worker;
        return worker;
    }

    // The object whose thread runs the jobs; null once the application is gone.
    QObject* context() {
        QMutexLocker lock(&m_mutex);
        if (m_stopped || !QCoreApplication::instance()) return nullptr;
        if (!m_thread) {
            m_thread = new QThread;
            m_thread->setObjectName(QStringLiteral("Keyring"));
            m_context = new QObject;
            m_context->moveToThread(m_thread);
            m_thread->start();
            qAddPostRoutine(&Worker::stopInstance);
        }
        return m_context;
    }

private:
    static void stopInstance() {
        instance().stop();
        // Nothing answers a call once the thread is gone: its caller (a
        // background job the application still waits for) gives up now, not
        // at the end of its wait.
        SecretStore::stopWaiting();
    }

    void stop() {
        QMutexLocker lock(&m_mutex);
        m_stopped = true;
        if (!m_thread) return;
        m_thread->quit();
        if (m_thread->wait(5000)) {
            delete m_context;
            delete m_thread;
        }
        m_context = nullptr;
        m_thread = nullptr;
    }

    QMutex m_mutex;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    bool m_stopped = false;
};

enum class Kind { read, write, writeText, remove };

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;  // its caller no longer waits
    SecretStore::Result result;
    QPointer<QKeychain::Job> job;  // the backend's job under way; keyring thread only
};

std::atomic<int> timeoutInForce{SecretStore::kTimeoutMs};
std::atomic<int> abandonedCount{0};

// The calls waited on now, so that stopWaiting() can wake them.
struct Waiting {
    std::mutex mutex;
    bool stopped = false;
    std::set<std::shared_ptr<Pending>> pending;
    std::function<void()> abandonedEnded;
};

Waiting& waiting() {
    static Waiting* w = new Waiting;  // never destroyed: jobs may end during exit
    return *w;
}

void abandon(Pending& p) {
    // p.mutex held by the caller.
    if (p.finished || p.abandoned) return;
    p.abandoned = true;
    ++abandonedCount;
}

SecretStore::Result failure(const QString& message) {
    SecretStore::Result r;
    r.status = SecretStore::Status::failed;
    r.code = QKeychain::OtherError;
    r.errorMessage = message;
    return r;
}

// The attributes the keyring backend files an item under.
const QString kServiceAttribute = QStringLiteral("server");
const QString kAccountAttribute = QStringLiteral("user");

// A connection of the keyring thread's own, made anew once lost, as the
// backend reaches the bus afresh for each call.
QDBusConnection searchBus() {
    const QString name = QStringLiteral("penmoorKeyringSearch");
    QDBusConnection bus(name);
    if (bus.isConnected()) return bus;
    QDBusConnection::disconnectFromBus(name);
    // The address as it is now: the bus library keeps the first it read.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                             : QDBusConnection::connectToBus(address, name);
}

// The Secret Service's search for the item, which answers the items found
// unlocked and those kept locked.
QDBusMessage searchItems(const QString& service, const QString& account) {
    static const QMetaType attributesType = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributesType);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes;
    attributes.insert(kServiceAttribute, service);
    attributes.insert(kAccountAttribute, account);
    search << QVariant::fromValue(attributes);
    return search;
}

// Whether the Secret Service may hold the item though a read found none: the
// backend answers "no item" for one in a locked collection whose unlock was
// dismissed or could not be shown. Searching needs no unlock. True also when
// the service could not be asked; false only when it answered that no such
// item exists, or when there is no Secret Service on the bus at all (then the
// answer came from another backend).
bool mayExistLocked(const QString& service, const QString& account) {
    const QDBusMessage reply = searchBus().call(searchItems(service, account), QDBus::Block, SecretStore::timeoutMs());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType error = QDBusError(reply).type();
        return error != QDBusError::ServiceUnknown;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return true;
    for (const QVariant& list : reply.arguments()) {
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(list);
        if (!paths.isEmpty()) return true;
    }
    return false;
}

// What a call on an item kept locked gets.
SecretStore::Result keptLocked() {
    SecretStore::Result r = failure(QStringLiteral("The keyring is locked, so the item could not be read."));
    r.code = QKeychain::AccessDenied;
    return r;
}

// The keyring backend (libsecret beneath QtKeychain) keeps one connection to
// the Secret Service, with its session, for the life of the process. Once the
// keyring daemon ended, that session is gone with it, and every call through
// the kept connection fails though a keyring answers again.
void dropKeyringConnection() {
    using Disconnect = void (*)();
    static const auto disconnect = reinterpret_cast<Disconnect>(
        QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (disconnect) disconnect();
}

// Whether a call failed because the connection or session it went through is
// gone, rather than because the keyring refused or is missing: then nothing
// of it reached a keyring. (A daemon that ended during the call may have
// taken it: that call is answered when the daemon leaves the bus.)
bool connectionGone(const SecretStore::Result& result) {
    if (result.status != SecretStore::Status::failed || result.code != QKeychain::OtherError) return false;
    static const char* const signs[] = {
        "session does not exist",  // the session of a keyring daemon that ended
        "NoSession",
        "connection is closed",
        "Connection is closed",
        "Remote peer disconnected",
    };
    for (const char* sign : signs)
        if (result.errorMessage.contains(QLatin1String(sign))) return true;
    return false;
}

SecretStore::Result outcomeOf(QKeychain::Job* job, Kind kind) {
    SecretStore::Result r;
    r.code = int(job->error());
    switch (job->error()) {
    case QKeychain::NoError:
        r.status = SecretStore::Status::success;
        if (kind == Kind::read) r.data = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData();
        break;
    case QKeychain::EntryNotFound:
        r.errorMessage = job->errorString();
        r.status = SecretStore::Status::notFound;
        if (kind == Kind::read && mayExistLocked(job->service(), job->key())) {
            // Never "no item" while it may sit in a locked collection: a
            // passcode would read as none.
            r = keptLocked();
        }
        break;
    default:
        r.status = SecretStore::Status::failed;
        r.errorMessage = job->errorString();
        if (r.errorMessage.isEmpty()) r.errorMessage = QStringLiteral("The keyring reported error %1.").arg(r.code);
        break;
    }
    return r;
}

const QString kStopped = QStringLiteral("The program is ending; the keyring was not waited for.");

// The calls the keyring's thread has taken up and not answered yet. Keyring
// thread only.
std::set<std::shared_ptr<Pending>>& inFlight() {
    static std::set<std::shared_ptr<Pending>> calls;
    return calls;
}

// Hands the call its result; one its caller gave up on ends here at last.
void finish(const std::shared_ptr<Pending>& pending, SecretStore::Result result) {
    inFlight().erase(pending);
    bool wasAbandoned = false;
    {
        std::lock_guard<std::mutex> lock(pending->mutex);
        if (pending->finished) return;
        pending->result = std::move(result);
        pending->finished = true;
        wasAbandoned = pending->abandoned;
        pending->done.notify_all();
    }
    if (!wasAbandoned) return;
    --abandonedCount;
    std::function<void()> ended;
    {
        std::lock_guard lock(waiting().mutex);
        ended = waiting().abandonedEnded;
    }
    if (ended) ended();
}

// The keyring's own unlock prompt, offered once: a call on an item of a
// locked collection waits while that prompt shows, and once it was dismissed
// fails at once as locked, so a person is not asked again and again.
// Keyring thread only.
struct UnlockPrompt {
    enum class State { notOffered, showing, dismissed };
    State state = State::notOffered;
    QList<std::function<void()>> waiting;
    // Counts the keyrings seen to end: the end of a prompt shown by one that
    // has gone says nothing of the one there now.
    quint64 round = 0;
};

UnlockPrompt& unlockPrompt() {
    static UnlockPrompt prompt;
    return prompt;
}

std::atomic<bool> unlockPromptAskedAgain{false};

// The prompting call ended: the calls that waited for it go on.
void unlockPromptEnded(quint64 round, bool unlocked) {
    UnlockPrompt& prompt = unlockPrompt();
    if (round != prompt.round) return;
    prompt.state = unlocked ? UnlockPrompt::State::notOffered : UnlockPrompt::State::dismissed;
    const auto waiting = std::exchange(prompt.waiting, {});
    for (const auto& goOn : waiting) goOn();
}

bool isAbandoned(Pending& p) {
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.abandoned;
}

bool isFinished(Pending& p) {
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.finished;
}

bool isAnswered(Pending& p) {
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.finished || p.abandoned;
}

// The keyring daemon left the bus: no call it took up will be answered (one
// waiting on its unlock prompt would wait out the whole time-out), and none
// of them can land any more. Each is answered now, and its prompt is
// forgotten, so that the next call may show the prompt of the keyring that
// comes back.
void keyringEnded() {
    UnlockPrompt& prompt = unlockPrompt();
    ++prompt.round;
    prompt.state = UnlockPrompt::State::notOffered;
    prompt.waiting.clear();
    const auto calls = inFlight();
    if (!calls.empty()) PlatformLog::write(QStringLiteral("The keyring ended before it answered."));
    for (const std::shared_ptr<Pending>& call : calls) {
        finish(call, failure(QStringLiteral("The keyring ended before it answered.")));
        // The backend runs its jobs one at a time, and one the ended keyring
        // never answers (its unlock prompt) would hold back every job after
        // it: it is let go as done, and kept, since the backend may still
        // call into it. Its handler sees the call answered.
        if (QKeychain::Job* job = call->job) emit job->finished(job);
    }
}

// Watches the keyring's name on the keyring thread's own connection, made
// anew with that connection.
void watchKeyring(QObject* context, const QDBusConnection& bus) {
    static QPointer<QDBusServiceWatcher> watcher;
    static QString watchedThrough;
    if (watcher && watchedThrough == bus.baseService()) return;
    delete watcher;
    watchedThrough = bus.baseService();
    watcher = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.secrets"), bus,
                                      QDBusServiceWatcher::WatchForOwnerChange, context);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, context,
                     [](const QString&, const QString& oldOwner, const QString&) {
                         if (!oldOwner.isEmpty()) keyringEnded();
                     });
}

// Runs `start` (told whether the call may show the unlock prompt) unless
// the prompt was dismissed and the call's item is still kept locked.
// Keyring thread.
void startUnlessPromptDismissed(QObject* context, const QString& service, const QString& account,
                                const std::shared_ptr<Pending>& pending, std::function<void(bool prompts)> start) {
    UnlockPrompt& prompt = unlockPrompt();
    if (unlockPromptAskedAgain.exchange(false) && prompt.state == UnlockPrompt::State::dismissed)
        prompt.state = UnlockPrompt::State::notOffered;
    // Without a bus the backend answers as it can, with no prompt to show.
    QDBusConnection bus = searchBus();
    if (!bus.isConnected()) return start(false);
    watchKeyring(context, bus);
    // Searching needs no unlock; it waits as long as the backend's own calls.
    auto* search = new QDBusPendingCallWatcher(bus.asyncCall(searchItems(service, account)), context);
    QObject::connect(search, &QDBusPendingCallWatcher::finished, context, [=](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Its caller gave up meanwhile: nothing is sent that could land later.
        if (isAbandoned(*pending)) return finish(pending, failure(QStringLiteral("The call was given up.")));
        const QDBusMessage reply = call->reply();
        const QDBusError::ErrorType error =
            reply.type() == QDBusMessage::ErrorMessage ? QDBusError(reply).type() : QDBusError::NoError;
        if (error == QDBusError::NoReply || error == QDBusError::Timeout)
            return finish(pending, failure(QStringLiteral("The keyring did not answer in time.")));
        const bool locked = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2 &&
                            !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
        if (!locked) return start(false);
        switch (unlockPrompt().state) {
        case UnlockPrompt::State::dismissed: return finish(pending, keptLocked());
        case UnlockPrompt::State::showing:
            unlockPrompt().waiting.append(
                [=] { startUnlessPromptDismissed(context, service, account, pending, start); });
            return;
        case UnlockPrompt::State::notOffered:
            unlockPrompt().state = UnlockPrompt::State::showing;
            return start(true);
        }
    });
}

void startJob(const std::shared_ptr<Pending>& pending, Kind kind, const QString& service, const QString& account,
              const QByteArray& data, bool prompts, bool afresh = false) {
    QKeychain::Job* job = nullptr;
    switch (kind) {
    case Kind::read: job = new QKeychain::ReadPasswordJob(service); break;
    case Kind::write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setBinaryData(data);
        job = write;
        break;
    }
    case Kind::writeText: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(QString::fromUtf8(data));
        job = write;
        break;
    }
    case Kind::remove: job = new QKeychain::DeletePasswordJob(service); break;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    pending->job = job;
    const quint64 promptRound = unlockPrompt().round;
    QObject::connect(job, &QKeychain::Job::finished, job, [=](QKeychain::Job* finishedJob) {
        // Answered already, as the keyring ended under it: nothing more to tell.
        if (isFinished(*pending)) return;
        SecretStore::Result result = outcomeOf(finishedJob, kind);
        // Once through a fresh connection, unless the call was answered
        // meanwhile (then nothing may land later); a second failure is the answer.
        if (!afresh && connectionGone(result) && !isAnswered(*pending)) {
            PlatformLog::write(QStringLiteral("The keyring connection was lost; connecting afresh."));
            dropKeyringConnection();
            return startJob(pending, kind, service, account, data, prompts, true);
        }
        const bool unlocked = result.status != SecretStore::Status::failed;
        finish(pending, std::move(result));
        if (prompts) unlockPromptEnded(promptRound, unlocked);
    });
    job->start();
}

SecretStore::Result run(Kind kind, const QString& service, const QString& account, const QByteArray& data) {
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(waiting().mutex);
        if (waiting().stopped) return failure(kStopped);
        waiting().pending.insert(pending);
    }
    struct Forget {
        std::shared_ptr<Pending> pending;
        ~Forget() {
            std::lock_guard lock(waiting().mutex);
            waiting().pending.erase(pending);
        }
    } forget{pending};

    QObject* context = Worker::instance().context();
    if (!context) return failure(QStringLiteral("The keyring cannot be reached without a running application."));

    const bool posted = QMetaObject::invokeMethod(
        context,
        [context, pending, kind, service, account, data] {
            inFlight().insert(pending);
            startUnlessPromptDismissed(context, service, account, pending, [=](bool prompts) {
                startJob(pending, kind, service, account, data, prompts);
            });
        },
        Qt::QueuedConnection);
    if (!posted) return failure(QStringLiteral("The keyring request could not be started."));

    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->done.wait_for(lock, std::chrono::milliseconds(timeoutInForce.load()),
                           [&] { return pending->finished || pending->abandoned; });
    if (pending->finished) return pending->result;
    const bool stopped = pending->abandoned;
    abandon(*pending);
    return failure(stopped ? kStopped : QStringLiteral("The keyring did not answer in time."));
}

}  // namespace

int SecretStore::timeoutMs() { return timeoutInForce.load(); }

void SecretStore::setTimeoutMs(int ms) { timeoutInForce.store(ms); }

int SecretStore::abandonedInFlight() { return abandonedCount.load(); }

void SecretStore::setAbandonedCallEnded(std::function<void()> ended) {
    std::lock_guard lock(waiting().mutex);
    waiting().abandonedEnded = std::move(ended);
}

void SecretStore::stopWaiting() {
    std::lock_guard lock(waiting().mutex);
    waiting().stopped = true;
    for (const std::shared_ptr<Pending>& p : waiting().pending) {
        std::lock_guard pendingLock(p->mutex);
        abandon(*p);
        p->done.notify_all();
    }
}

void SecretStore::askUnlockAgain() { unlockPromptAskedAgain = true; }

void SecretStore::resumeWaiting() {
    std::lock_guard lock(waiting().mutex);
    waiting().stopped = false;
}

SecretStore::Result SecretStore::read(const QString& service, const QString& account) {
    return run(Kind::read, service, account, {});
}

SecretStore::Result SecretStore::write(const QString& service, const QString& account, const QByteArray& data) {
    return run(Kind::write, service, account, data);
}

SecretStore::Result SecretStore::writeText(const QString& service, const QString& account, const QString& text) {
    return run(Kind::writeText, service, account, text.toUtf8());
}

SecretStore::Result SecretStore::remove(const QString& service, const QString& account) {
    // The backends report success for deleting nothing; ask first so that a
    // missing item is told apart from a deleted one.
    const Result existing = read(service, account);
    if (existing.status != Status::success) {
        Result r = existing;
        r.data.clear();
        return r;
    }
    Result removed = run(Kind::remove, service, account, {});
    removed.data.clear();
    return removed;
}
