#pragma once

#include "core/Log.h"
#include "support/LogMessages.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "platform/TestCloudDrive.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace journaltest {

using testsupport::logMessages;

inline bool sameFileSystem(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev;
}

// The local root (the sandbox's Documents folder) and a cloud root served by
// the test cloud drive with a signed-in account, in a process whose entry
// store and settings start from scratch. The cloud root is the default root.
class TwoRootsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        UserDefaults::standard().removeAll();
        EntryV3::setCurrentDiaryGroup(std::nullopt);
        drive = std::make_shared<TestCloudDrive>();
        drive->setIdentityToken(QStringLiteral("account-1"));
        CloudDrive::setCurrent(drive);
        local = EntryV3::localRootURL();
        QDir(local + QStringLiteral("/Penmoor")).removeRecursively();
        useCloudRoot(testsupport::makeTempDir(QStringLiteral("cloud")));
    }
    void TearDown() override {
        EntryV3::setJournalTransferObserver(nullptr);
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    void useCloudRoot(const QString& path) {
        cloud = path;
        drive->setContainerURL(cloud);
        EntryV3::resetProcessState();
    }
    // A cloud root on another file system than the local root (tmpfs), or
    // false when the machine has none.
    bool useCloudRootOnAnotherFileSystem() {
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/penmoor-cloud-XXXXXX"));
        if (!shm->isValid() || sameFileSystem(shm->path(), local)) return false;
        useCloudRoot(shm->path());
        return true;
    }
    void useLocalDefault() {
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, false);
        EntryV3::refreshDefaultRootURL();
    }

    static QString groupFolder(const QString& root, const QString& group) {
        return root + QStringLiteral("/Penmoor/") + group;
    }

    // Writes a complete entry folder; the text identifies the entry.
    static QString writeEntry(const QString& root, const QString& group, const QString& text,
                              double date = 1700000000.0, QString id = QString()) {
        if (id.isEmpty()) id = EntryV3::generateEntryID();
        const QString folder = groupFolder(root, group) + QLatin1Char('/') + id;
        EXPECT_TRUE(QDir().mkpath(folder));
        testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), text.toUtf8());
        QJsonObject metadata{{QStringLiteral("dateSecFrom1970"), date}, {QStringLiteral("mood"), QStringLiteral("x")}};
        testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"), QJsonDocument(metadata).toJson());
        return id;
    }

    static QStringList entryIDs(const QString& root, const QString& group) {
        QStringList ids = QDir(groupFolder(root, group)).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        ids.sort();
        return ids;
    }

    // The texts of the journal's entry folders, sorted; "<incomplete>" for a
    // folder without its text or metadata file.
    static QStringList entryTexts(const QString& root, const QString& group) {
        QStringList texts;
        for (const QString& id : entryIDs(root, group)) {
            const QString folder = groupFolder(root, group) + QLatin1Char('/') + id;
            if (!QFileInfo::exists(folder + QStringLiteral("/Diary_TEXT.txt")) ||
                !QFileInfo::exists(folder + QStringLiteral("/Diary_INFO.json")))
                texts << QStringLiteral("<incomplete>");
            else
                texts << QString::fromUtf8(testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")));
        }
        texts.sort();
        return texts;
    }

    // Journals of a root whose name begins with "TMP_Transfer_", and staging
    // folders left in the root.
    static QStringList transferLeftovers(const QString& root) {
        QStringList found = QDir(root + QStringLiteral("/Penmoor"))
                                .entryList({QStringLiteral("TMP_Transfer_*")}, QDir::AllEntries | QDir::Hidden);
        found += QDir(root).entryList({QStringLiteral(".TMP_Transfer_*")}, QDir::AllEntries | QDir::Hidden);
        return found;
    }

    std::shared_ptr<TestCloudDrive> drive;
    std::unique_ptr<QTemporaryDir> shm;
    QString local;
    QString cloud;
};

}  // namespace journaltest
