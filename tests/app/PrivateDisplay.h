#pragma once

// A private Xvfb for the flows that need a real X display (keys from the X
// server, the window manager's messages), for as long as it lives.

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <string>

namespace appflow {

// On a display number no one else uses.
class PrivateDisplay {
public:
    bool start(std::string* whyNot) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            *whyNot = "Xvfb is not installed";
            return false;
        }
        // -displayfd: the server picks a free number and writes it when ready.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(20000)) number += m_server.readAllStandardOutput();
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        if (!number.contains('\n')) *whyNot = "Xvfb never reported its display: " + m_server.readAllStandardError().toStdString();
        return number.contains('\n');
    }
    ~PrivateDisplay() {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) m_server.kill();
        m_server.waitForFinished(10000);
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

}  // namespace appflow
