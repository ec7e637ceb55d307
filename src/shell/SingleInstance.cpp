/*
 * Lets a later start of the program hand its request over a local socket to the one already
 * running. Under a lock file, forwardOrListen first tries to send and listens itself only when
 * nobody answers. On the listening side each accepted socket goes through readFrom, which waits
 * for one whole line, has parse check it and emits messageReceived. A "done" property on the
 * socket, shared by the read handlers and the timeout, lets a connection be settled once. Refusals
 * pass through logRefusal and flushRefusals, which space out the log lines.
 */
#include "shell/SingleInstance.h"

#include "core/Log.h"
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

// Sent as is and compared word for word by parse, which splits at blanks, so these texts must hold
// no blank.
const QString SingleInstance::activateMessage = QStringLiteral("activate");
const QString SingleInstance::newEntryMessage = QStringLiteral("new-entry");

namespace {

constexpr int kReadTimeoutMs = 2000;
constexpr qint64 kRefusalLogIntervalMs = 1000;

}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder.isEmpty() ? RuntimeFolder::defaultPath() : folder) {}

// Prints refusals still counted for a queued line, which would otherwise be lost with the timer.
SingleInstance::~SingleInstance() { flushRefusals(); }

QString SingleInstance::socketPath() const { return QDir(m_folder).filePath(QStringLiteral("instance")); }

// The pointer stays set after a failed listen or after stopListening, so it alone does not tell.
bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

void SingleInstance::stopListening() {
    if (m_server) m_server->close();
}

namespace {

const QByteArray kStartupIdKey = QByteArrayLiteral("startup-id=");
const QByteArray kActivationTokenKey = QByteArrayLiteral("activation-token=");

// Blanks are excluded because they separate the words of a line. Bytes from 0x80 up fail whether
// char is signed or not.
bool isToken(const QByteArray& value) {
    if (value.isEmpty() || value.size() > SingleInstance::maximumTokenBytes) return false;
    for (const char c : value)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

}  // namespace

// The longest line with a known message is "new-entry" with two full tokens: 9 + 1 + 11 + 255 + 1
// + 17 + 255 = 549 bytes, 550 with the newline, within maximumMessageBytes.
QByteArray SingleInstance::compose(const Request& request) {
    QByteArray line = request.message.toLatin1();
    const QByteArray startupId = request.startupId.toLatin1();
    const QByteArray activationToken = request.activationToken.toLatin1();
    if (request.startupId.size() == startupId.size() && isToken(startupId)) line += ' ' + kStartupIdKey + startupId;
    if (request.activationToken.size() == activationToken.size() && isToken(activationToken))
        line += ' ' + kActivationTokenKey + activationToken;
    return line;
}

// The two keys may come in either order, but a repeated key, an unknown word or a doubled blank
// (which gives an empty word) rejects the whole line.
std::optional<SingleInstance::Request> SingleInstance::parse(const QByteArray& line) {
    const QList<QByteArray> words = line.split(' ');
    Request request;
    if (words.first() == activateMessage.toLatin1()) {
        request.message = activateMessage;
    } else if (words.first() == newEntryMessage.toLatin1()) {
        request.message = newEntryMessage;
    } else {
        return std::nullopt;
    }
    bool haveStartupId = false;
    bool haveActivationToken = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QByteArray& word = words.at(i);
        if (word.startsWith(kStartupIdKey) && !haveStartupId && isToken(word.mid(kStartupIdKey.size()))) {
            request.startupId = QString::fromLatin1(word.mid(kStartupIdKey.size()));
            haveStartupId = true;
        } else if (word.startsWith(kActivationTokenKey) && !haveActivationToken &&
                   isToken(word.mid(kActivationTokenKey.size()))) {
            request.activationToken = QString::fromLatin1(word.mid(kActivationTokenKey.size()));
            haveActivationToken = true;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

// Blocks without an event loop. The timeout applies to each wait, not to the whole call.
bool SingleInstance::send(const QString& socketPath, const QByteArray& message, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::forwardOrListen(const QString& message, const QString& startupId,
                                     const QString& activationToken) {
    if (!RuntimeFolder::preparePrivate(m_folder, m_error)) {
        print(QStringLiteral("Single instance unavailable: ") + m_error);
        return false;
    }
    // Two starts at once: the lock decides which one listens.
    QLockFile lock(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    // A lock file older than ten seconds counts as left behind, so a crashed start does not block
    // later ones for good.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000)) {
        m_error = QStringLiteral("Another start holds the start-up lock.");
        print(QStringLiteral("Single instance unavailable: ") + m_error);
        return false;
    }
    // The lock is held until this method returns, through listen() too, so a second start waiting
    // for it finds the server already up.
    if (send(socketPath(), compose({message, startupId, activationToken}) + '\n')) {
        print(QStringLiteral("Handed \"%1\" to the running Penmoor.").arg(message));
        return true;
    }
    listen();
    return false;
}

bool SingleInstance::listen() {
    // Nobody answered under the lock, so a socket file left there is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // Must be set before listen(), which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        print(QStringLiteral("Single instance unavailable: ") + m_error);
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    // One newConnection signal may stand for several waiting peers, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!RuntimeFolder::peerIsSameUser(socket->socketDescriptor())) {
            logRefusal(QStringLiteral("Refused a connection from another user."));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that never finishes its line is cut off.
        QTimer::singleShot(kReadTimeoutMs, socket, [this, socket] {
            if (socket->property("done").toBool()) return;
            // Set before abort(), whose signals can lead back into readFrom.
            socket->setProperty("done", true);
            logRefusal(QStringLiteral("Dropped an incomplete message."));
            socket->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] { readFrom(socket); });
        // Bytes that came before the signals were connected may raise no further readyRead.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    if (socket->property("done").toBool()) return;
    const bool ended = socket->state() != QLocalSocket::ConnectedState;
    const qint64 available = socket->bytesAvailable();
    if (available == 0 && !ended) return;
    // Peeking leaves the bytes buffered, so each call sees the line from its start. The one extra
    // byte tells a full message from one too long.
    const QByteArray pending = socket->peek(maximumMessageBytes + 1);
    const qsizetype newline = pending.indexOf('\n');
    if (newline < 0 && pending.size() <= maximumMessageBytes && !ended) return;  // wait for the rest

    socket->setProperty("done", true);
    const auto drop = [this, socket](const QString& why) {
        logRefusal(QStringLiteral("Dropped a message: ") + why);
        socket->abort();
    };
    // A newline at index 599 makes exactly 600 bytes and passes; at index 600 it is too late.
    if ((newline < 0 && pending.size() > maximumMessageBytes) || newline >= maximumMessageBytes) {
        drop(QStringLiteral("longer than %1 bytes.").arg(maximumMessageBytes));
        return;
    }
    // A line without a newline gets here only when the peer has closed, which then ends it.
    const QByteArray line = newline < 0 ? pending : pending.left(newline);
    // For "activate" the newline is at index 8, so 9 bytes are available; a tenth means something
    // follows.
    if (newline >= 0 && available > newline + 1) {
        drop(QStringLiteral("more than one line."));
        return;
    }
    const std::optional<Request> request = parse(line);
    if (!request) {
        drop(QStringLiteral("unknown message."));
        return;
    }
    socket->disconnectFromServer();
    emit messageReceived(request->message, request->startupId, request->activationToken);
}

// With a refusal printed at 0 ms, others at 300 and 500 ms are counted, and the timer set at 300
// for 700 ms prints both as one line at 1000 ms.
void SingleInstance::logRefusal(const QString& line) {
    if (!m_refusalFlushQueued &&
        (!m_lastRefusalLine.isValid() || m_lastRefusalLine.elapsed() >= kRefusalLogIntervalMs)) {
        m_lastRefusalLine.start();
        print(line);
        return;
    }
    ++m_unloggedRefusals[line];
    if (m_refusalFlushQueued) return;
    m_refusalFlushQueued = true;
    // Time may pass between the check above and this second reading, so the wait is kept from
    // going negative.
    const qint64 wait = qMax<qint64>(0, kRefusalLogIntervalMs - m_lastRefusalLine.elapsed());
    QTimer::singleShot(int(wait), this, &SingleInstance::flushRefusals);
}

void SingleInstance::flushRefusals() {
    m_refusalFlushQueued = false;
    if (m_unloggedRefusals.isEmpty()) return;
    int total = 0;
    QStringList parts;
    for (auto it = m_unloggedRefusals.cbegin(); it != m_unloggedRefusals.cend(); ++it) {
        total += it.value();
        parts << QStringLiteral("\"%1\" ×%2").arg(it.key()).arg(it.value());
    }
    m_unloggedRefusals.clear();
    // The summary counts as a line too, so the next refusal waits its full interval after it.
    m_lastRefusalLine.start();
    print(QStringLiteral("Refused %1 more %2 in the last second: %3")
              .arg(total)
              .arg(total == 1 ? QStringLiteral("connection") : QStringLiteral("connections"))
              .arg(parts.join(QStringLiteral(", "))));
}
