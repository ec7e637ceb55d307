#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace testsupport {

namespace {
QTemporaryDir*& sandboxDir() {
    static QTemporaryDir* dir = nullptr;
    return dir;
}
}  // namespace

void prepareSandbox() {
    // Each test runs in its own process (gtest_discover_tests), so one sandbox per process.
    // A death-test child inherits its parent's sandbox so the parent can inspect what it wrote.
    QString root = qEnvironmentVariable("PENMOOR_TEST_SANDBOX");
    if (root.isEmpty()) {
        auto*& dir = sandboxDir();
        dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/penmoor-test-XXXXXX"));
        root = dir->path();
        qputenv("PENMOOR_TEST_SANDBOX", root.toUtf8());
    }
    for (const char* name : {"config", "data", "cache"}) QDir(root).mkpath(QString::fromLatin1(name));
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    // Without one given, a runtime folder of its own, not the one every
    // process without one would share under the temporary folder.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = root + QStringLiteral("/runtime");
        QDir(root).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void removeSandbox() {
    delete sandboxDir();
    sandboxDir() = nullptr;
}

QString sandboxRoot() { return qEnvironmentVariable("PENMOOR_TEST_SANDBOX"); }

QString makeTempDir(const QString& prefix) {
    const QString path = sandboxRoot() + QStringLiteral("/") + prefix + QStringLiteral("-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace testsupport
