#pragma once

#include "entrystore/EntryV3.h"
#include "platform/TestCloudDrive.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace entrytest {

inline const QString kGroup = QStringLiteral("Journal");

// A storage root with real entry folders and a test cloud drive that has no
// account, in a process whose entry store starts from scratch.
class EntryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        drive = std::make_shared<TestCloudDrive>();
        CloudDrive::setCurrent(drive);
        root = testsupport::makeTempDir(QStringLiteral("root"));
        ASSERT_TRUE(QDir().mkpath(groupFolder()));
    }
    void TearDown() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    QString groupFolder(const QString& group = kGroup) const { return root + QStringLiteral("/Penmoor/") + group; }
    QString folder(const QString& id, const QString& group = kGroup) const { return groupFolder(group) + '/' + id; }
    QString file(const QString& id, const QString& name) const { return folder(id) + '/' + name; }

    // Writes the files of an entry folder; a null value writes no such file.
    void writeEntry(const QString& id, const QByteArray& text, const QByteArray& json,
                    const QString& textName = EntryV3::plainTextFileName) const {
        QDir().mkpath(folder(id));
        if (!text.isNull()) testsupport::writeFile(file(id, textName), text);
        if (!json.isNull()) testsupport::writeFile(file(id, EntryV3::metadataFileName), json);
    }

    EntryV3::Ptr entry(const QString& id) const { return std::make_shared<EntryV3>(root, kGroup, id); }

    // An available entry loaded from a folder with the given text and metadata.
    EntryV3::Ptr loadedEntry(const QString& id, const QString& text = QStringLiteral("Hello"),
                             QJsonObject metadata = {}) const {
        if (!metadata.contains(EntryV3::Key::dateSecFrom1970))
            metadata.insert(EntryV3::Key::dateSecFrom1970, 1700000000.5);
        writeEntry(id, text.toUtf8(), QJsonDocument(metadata).toJson());
        EntryV3::Ptr e = entry(id);
        EXPECT_TRUE(e->queryData(false, false));
        EXPECT_TRUE(e->available()) << id.toStdString();
        return e;
    }

    QJsonObject savedMetadata(const QString& id) const {
        return QJsonDocument::fromJson(testsupport::readFile(file(id, EntryV3::metadataFileName))).object();
    }

    std::shared_ptr<TestCloudDrive> drive;
    QString root;
};

// The name of a parameterised case: the letters and digits of its `name`.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

}  // namespace entrytest
