#pragma once

#include <QString>

namespace testsupport {

// The private folder that holds this test process's XDG config, data and cache
// homes. Created before QApplication so nothing touches the real user's files.
QString sandboxRoot();

// A fresh, empty folder inside the sandbox.
QString makeTempDir(const QString& prefix = QStringLiteral("tmp"));

// Writes bytes to a file, creating parent folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace testsupport
