#pragma once

// The desktop's mail tools as scripts on a PATH of the test's own: xdg-email
// records its arguments, xdg-mime answers as a test says. PATH comes back
// when the object goes.

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QString>
#include <QStringList>

class RecordingMailTools {
public:
    RecordingMailTools() : m_savedPath(qgetenv("PATH")) {
        m_bin = testsupport::makeTempDir(QStringLiteral("bin"));
        m_recorded = m_bin + QStringLiteral("/xdg-email.args");
        qputenv("PATH", QFile::encodeName(m_bin));
    }
    ~RecordingMailTools() { qputenv("PATH", m_savedPath); }

    void script(const QString& name, const QByteArray& body) const {
        const QString path = m_bin + QLatin1Char('/') + name;
        testsupport::writeFile(path, "#!/bin/bash\n" + body);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // xdg-email writes its arguments, each ended by a NUL byte, and succeeds;
    // the record appears whole (renamed into place) or not at all.
    void recordingXdgEmail() const {
        const QByteArray target = m_recorded.toUtf8();
        script(QStringLiteral("xdg-email"),
               "printf '%s\\0' \"$@\" > '" + target + ".part' && /bin/mv '" + target + ".part' '" + target + "'\n");
    }
    QStringList recordedArguments() const {
        QStringList arguments = QString::fromUtf8(testsupport::readFile(m_recorded)).split(QChar(0));
        if (!arguments.isEmpty() && arguments.last().isEmpty()) arguments.removeLast();
        return arguments;
    }
    void forgetRecorded() const { QFile::remove(m_recorded); }
    bool recorded() const { return QFile::exists(m_recorded) && !recordedArguments().isEmpty(); }

private:
    QByteArray m_savedPath;
    QString m_bin;
    QString m_recorded;
};
