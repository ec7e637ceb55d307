/*
 * Answers HTTP requests from a table keyed by path and remembers their targets in order. A
 * connection is read up to the blank line after the headers, its target is recorded, and then one
 * answer goes out and the socket closes. Everything runs on signals, so a test must keep the event
 * loop turning.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback HTTP server that stands in for the weather and IP-geolocation
// services. Answers are set per path; every request target is recorded.
class WeatherTestServer {
public:
    // Filled by position in the tests. With hang or close set, status and body are not used.
    struct Answer {
        int status = 200;
        QByteArray body;
        bool hang = false;   // read the request, never answer
        bool close = false;  // read the request, close without answering
    };

    WeatherTestServer() {
        // One signal can stand for several waiting connections, hence the loop.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) serve(socket);
        });
        // Port 0 lets the system choose a free port, which baseURL() then reports.
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_listening; }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    void setAnswer(const QString& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    // Request targets ("/geo?token=…") in arrival order.
    const QList<QString>& requests() const { return m_requests; }
    qsizetype requestCount(const QString& path) const {
        qsizetype n = 0;
        for (const QString& target : m_requests)
            if (target.section(QLatin1Char('?'), 0, 0) == path) ++n;
        return n;
    }

private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        // The socket is still emitting here, so deletion waits for the event loop.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Headers may arrive in pieces; request bodies are not read.
            if (!buffer->contains("\r\n\r\n")) return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QString target = requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString();
            // Recorded before the answer is chosen, so hung and dropped requests count too.
            m_requests.append(target);
            const Answer answer = m_answers.value(target.section(QLatin1Char('?'), 0, 0), Answer{404, "{}", false, false});
            if (answer.hang) return;
            if (answer.close) {
                socket->abort();
                return;
            }
            QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
            response += "Content-Type: application/json\r\n";
            response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            response += "Connection: close\r\n\r\n";
            response += answer.body;
            socket->write(response);
            // Closes only after the pending response is written, unlike abort() above.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    bool m_listening = false;
    QHash<QString, Answer> m_answers;
    QList<QString> m_requests;
};
