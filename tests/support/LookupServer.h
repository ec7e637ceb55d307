/*
 * Stands in for a web service in tests: it listens on a local port, keeps the request line it
 * received and sends back a fixed JSON reply or stays silent.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

// A one-page HTTP server on 127.0.0.1 answering every request with one status and body,
// or never answering at all.
class LookupServer : public QObject {
public:
    LookupServer(int status, QByteArray body, bool answer = true)
        : m_status(status), m_body(std::move(body)), m_answer(answer) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        // No port is given, so the system picks a free one; baseURL() reads it back.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }

    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QByteArray requestLine() const { return m_requestLine; }

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_received += socket->readAll();
                // A request may arrive in pieces, so nothing happens until the blank line that
                // ends the headers is in.
                if (!m_received.contains("\r\n\r\n")) return;
                m_requestLine = m_received.left(m_received.indexOf("\r\n"));
                // The request line is already kept, but the socket stays open without a reply, so
                // the client is left waiting.
                if (!m_answer) return;
                socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Type: application/json\r\n" +
                              "Content-Length: " + QByteArray::number(m_body.size()) +
                              "\r\nConnection: close\r\n\r\n" + m_body);
                // Closes only after the pending reply has been written.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    bool m_answer;
    QByteArray m_received;
    QByteArray m_requestLine;
};
