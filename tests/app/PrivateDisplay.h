#pragma once

// A private X server for flows that need Qt's xcb platform: real key events,
// the accessibility bridge.

#include <QProcess>
#include <QStandardPaths>

#include <string>

namespace appflow {

// A private Xvfb on a display number no one else uses, for as long as it lives.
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
