#pragma once

// A PAM service of the test's own: pam_exec hands the typed password to a
// script that accepts one fixture password, so real PAM runs without any
// system account's password. Installed as the service the device-owner check uses.

#include "platform/DeviceOwnerAuthentication.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// Writes the service into a new folder and points the check at it; returns the folder.
inline QString installPamTestService(const QByteArray& serviceName, const QString& password) {
    const QString configuration = makeTempDir(QStringLiteral("pam"));
    const QString script = configuration + QStringLiteral("/check-password.sh");
    // pam_exec hands the password on standard input, ended by a NUL byte
    // (bash's read -d '' stops there; plain sh has no -d).
    writeFile(script, "IFS= read -r -d '' typed || true\n"
                      "[ \"$typed\" = \"" + password.toUtf8() + "\" ]\n");
    writeFile(configuration + QLatin1Char('/') + QString::fromLatin1(serviceName),
              "auth required pam_exec.so expose_authtok quiet /bin/bash " + script.toUtf8() +
                  "\naccount required pam_permit.so\n");
    DeviceOwnerAuthentication::setPamConfigurationForTesting(serviceName, QFile::encodeName(configuration));
    return configuration;
}

}  // namespace testsupport
