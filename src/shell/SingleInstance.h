#pragma once

#include <QElapsedTimer>
#include <QLockFile>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One Penmoor per user: the first start listens on a local socket in the
// user's runtime folder; a later start hands its request to it and exits.
// A message is one line, "activate" or "new-entry", then the later start's
// launch ID and activation token when it had them ("activate
// startup-id=<id> activation-token=<token>"), at most 600 bytes with its
// newline; the running one needs them to end the desktop's busy feedback of
// that start and to come to the front. Peers of another user are closed
// unread; anything else malformed is dropped. Refusals are logged at most once
// a second, with how many there were, so a flood of connections cannot fill
// the log. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumMessageBytes = 600;
    // A launch ID or token: visible ASCII, no blank, at most this long.
    static constexpr int maximumTokenBytes = 255;
    static const QString activateMessage;  // "activate"
    static const QString newEntryMessage;  // "new-entry"

    // The request of a start and what it was launched with; either may be empty.
    struct Request {
        QString message;
        QString startupId;        // DESKTOP_STARTUP_ID (X11)
        QString activationToken;  // XDG_ACTIVATION_TOKEN (Wayland)
    };

    // The folder is made 0700 when missing; none uses the user's runtime folder
    // ($XDG_RUNTIME_DIR/penmoor, else the runtime location Qt picks).
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    QString folder() const { return m_folder; }
    QString socketPath() const;

    // Under the start-up lock: delivers the message to a running instance
    // (true: this process should exit), or becomes the instance and listens
    // (false). When neither works, this process carries on without listening
    // and errorString() says why.
    bool forwardOrListen(const QString& message, const QString& startupId = QString(),
                         const QString& activationToken = QString());
    bool isListening() const;
    // The program is ending: a later start no longer hands its request to
    // this one (which will show no window again) but starts anew.
    void stopListening();
    QString errorString() const { return m_error; }

    // Sends one message to the instance listening in the folder; true when it
    // was written completely.
    static bool send(const QString& socketPath, const QByteArray& message, int timeoutMs = 2000);

    // The line a later start sends, without its newline; a launch ID or token
    // that is no token is left out.
    static QByteArray compose(const Request& request);
    // A received line without its newline; none when it is malformed.
    static std::optional<Request> parse(const QByteArray& line);

signals:
    void messageReceived(const QString& message, const QString& startupId, const QString& activationToken);

private:
    bool listen();
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    // Logs the refusal now, or counts it into the next line when a line went
    // out less than a second ago.
    void logRefusal(const QString& line);
    void flushRefusals();

    QString m_folder;
    QString m_error;
    QLocalServer* m_server = nullptr;
    QElapsedTimer m_lastRefusalLine;
    QMap<QString, int> m_unloggedRefusals;  // line → count since the last line
    bool m_refusalFlushQueued = false;
};
