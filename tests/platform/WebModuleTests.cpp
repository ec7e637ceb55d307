// Loading the web module: what the user is told when it cannot be loaded.

#include "platform/WebModule.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct WebModuleFailureCase {
    const char* name;
    // What is put at each searched path: "" nothing, "garbage" bytes that are
    // no library, "other" a real library that is not the module.
    std::vector<const char*> files;
    const char* reasonContains;
};

TEST(WebModuleLoad, ModulesThatCannotBeLoadedGiveTheReason) {
    const WebModuleFailureCase cases[] = {
        {"nothing anywhere", {"", ""}, "is not in"},
        {"not a library", {"garbage"}, "could not be loaded"},
        {"another library", {"other"}, "is not Penmoor's web module"},
        // The first failure is not hidden by a later folder that has nothing.
        {"garbage then nothing", {"garbage", ""}, "could not be loaded"},
    };
    for (const WebModuleFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QStringList paths;
        for (size_t i = 0; i < c.files.size(); ++i) {
            const QString folder = dir.filePath(QString::number(i));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = folder + QLatin1Char('/') + WebModule::kFileName;
            paths << path;
            const QByteArray kind(c.files[i]);
            if (kind == "garbage") {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("not a shared object at all\n");
            } else if (kind == "other") {
                ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1"), path));
            }
        }
        const QString reason = WebModule::loadFrom(paths);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonContains))) << reason.toStdString();
        if (QByteArray(c.name) == "nothing anywhere") {
            for (const QString& path : paths) EXPECT_TRUE(reason.contains(QFileInfo(path).path())) << reason.toStdString();
        }
    }
}

TEST(WebModuleLoad, LooksBesideTheProgramFirst) {
    const QStringList paths = WebModule::searchPaths();
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QCoreApplication::applicationDirPath() + QLatin1Char('/') + WebModule::kFileName);
    for (const QString& path : paths) EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
}

}  // namespace
