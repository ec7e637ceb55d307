#pragma once

#include "ExportTestSupport.h"
#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "entrystore/FolderOperations.h"
#include "exportimport/DataExporter.h"
#include "platform/Paths.h"
#include "platform/TestCloudDrive.h"
#include "platform/UiTestHelpers.h"
#include "support/IcuLocaleScope.h"
#include "support/LogMessages.h"
#include "support/TestEnvironment.h"
#include "support/ZipTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace exportertest {

inline const QString kTravel = QStringLiteral("Travel");

using exporttest::logCount;

// The journal "Travel" in the default storage root (the Documents folder),
// empty, with no export file around; ICU in en_US with the device in
// Europe/Berlin; a roomy disk unless a test measures it.
class DataExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        drive = std::make_shared<TestCloudDrive>();
        CloudDrive::setCurrent(drive);
        locale = std::make_unique<IcuLocaleScope>("en_US", "Europe/Berlin");
        documents = QDir(Paths::documentsDirectory()).absolutePath();
        clean();
        ASSERT_TRUE(QDir().mkpath(journalFolder()));
        DataExporter::setSpaceProbe({[] { return std::optional<qint64>(qint64(1) << 50); }, {}});
    }
    void TearDown() override {
        DataExporter::setSpaceProbe({});
        clean();
        locale.reset();
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    void clean() {
        DataExporter::setLastExportURL(std::nullopt);
        DataExporter::discardExportPreparations();
        for (const QString& group : EntryV3::listGroups())
            QDir(EntryV3::getEntryGroupURL(std::nullopt, group)).removeRecursively();
        QFile::remove(journalFolder());  // a test may put a file in its place
        EntryV3::resetProcessState();
    }

    QString journalFolder(const QString& group = kTravel) const {
        return EntryV3::getEntryGroupURL(std::nullopt, group);
    }
    QString entryFolder(const QString& id) const { return journalFolder() + QLatin1Char('/') + id; }
    QString archive(const QString& group = kTravel) const {
        return documents + QStringLiteral("/Penmoor Export ") + group + QStringLiteral(".zip");
    }

    // An entry folder with a text file (none when text is null) and, unless
    // metadata is null, "Diary_INFO.json".
    void writeEntry(const QString& id, const std::optional<QJsonObject>& metadata, const QByteArray& text = "Hello",
                    const QString& textName = EntryV3::plainTextFileName) const {
        ASSERT_TRUE(QDir().mkpath(entryFolder(id)));
        if (!text.isNull()) testsupport::writeFile(entryFolder(id) + QLatin1Char('/') + textName, text);
        if (metadata) {
            testsupport::writeFile(entryFolder(id) + QLatin1Char('/') + EntryV3::metadataFileName,
                                   QJsonDocument(*metadata).toJson());
        }
    }
    static QJsonObject dated(double seconds) { return QJsonObject{{EntryV3::Key::dateSecFrom1970, seconds}}; }

    std::shared_ptr<TestCloudDrive> drive;
    std::unique_ptr<IcuLocaleScope> locale;
    QString documents;
};

}  // namespace exportertest
