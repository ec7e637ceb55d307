#pragma once

// A private Xvfb for the flows that need a real X display (keys from the X
// server, the window manager's messages), for as long as it lives.

#include <QProcess>
#include <QProcessEnvironment>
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
    // A window manager on the display (openbox), as on a person's desktop:
    // it gives the keyboard to what it maps and stacks dialogs over their window.
    bool startWindowManager(std::string* whyNot) {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            *whyNot = "openbox is not installed";
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted(10000)) *whyNot = m_windowManager.errorString().toStdString();
        return m_windowManager.state() == QProcess::Running;
    }
    ~PrivateDisplay() {
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            if (!m_windowManager.waitForFinished(10000)) m_windowManager.kill();
            m_windowManager.waitForFinished(10000);
        }
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) m_server.kill();
        m_server.waitForFinished(10000);
    }
    QString name() const { return m_name; }
    qint64 windowManagerPid() const { return m_windowManager.processId(); }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
};

}  // namespace appflow
