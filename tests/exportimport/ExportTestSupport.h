#pragma once

#include "entrystore/EntryTestSupport.h"
#include "exportimport/PDFGenerator.h"
#include "support/IcuLocaleScope.h"
#include "support/LogMessages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <utility>

namespace exporttest {

// 2024-01-15 10:00 UTC.
constexpr double kJanuary15 = 1705312800;

struct Attachment {
    QString name;
    QByteArray bytes;
};

// Real entry folders in a fresh storage root, in en_US with the device in
// Europe/Berlin unless a test pins another locale.
class ExportTest : public entrytest::EntryStoreTest {
protected:
    void SetUp() override {
        EntryStoreTest::SetUp();
        locale = std::make_unique<IcuLocaleScope>("en_US", "Europe/Berlin");
    }
    void TearDown() override {
        locale.reset();
        EntryStoreTest::TearDown();
    }

    // Writes an entry folder (text as "Diary_TEXT.txt", or ".rtf" when
    // rtf), its attachments in the given order, and loads it.
    EntryV3::Ptr writeEntryFolder(const QString& id, QJsonObject metadata, const QByteArray& text = "Hello",
                                  const QList<Attachment>& attachments = {}, bool rtf = false) const {
        QJsonArray order;
        for (const Attachment& a : attachments) {
            testsupport::writeFile(file(id, a.name), a.bytes);
            order.append(a.name);
        }
        if (!attachments.isEmpty()) metadata.insert(EntryV3::Key::attachmentOrder, order);
        writeEntry(id, text, QJsonDocument(metadata).toJson(),
                   rtf ? EntryV3::attributedTextFileName : EntryV3::plainTextFileName);
        return entry(id);
    }

    EntryV3::Ptr loaded(const QString& id, const QJsonObject& metadata, const QByteArray& text = "Hello",
                        const QList<Attachment>& attachments = {}, bool rtf = false) const {
        EntryV3::Ptr e = writeEntryFolder(id, metadata, text, attachments, rtf);
        EXPECT_TRUE(e->queryData(false, false));
        EXPECT_TRUE(e->available()) << id.toStdString();
        return e;
    }

    static QJsonObject dated(double seconds, const QString& zone = QString()) {
        QJsonObject metadata{{EntryV3::Key::dateSecFrom1970, seconds}};
        if (!zone.isEmpty()) metadata.insert(EntryV3::Key::timezoneIdentifier, zone);
        return metadata;
    }

    std::unique_ptr<IcuLocaleScope> locale;
};

inline int countOf(const QString& haystack, const QString& needle) { return int(haystack.count(needle)); }

// How many lines of the diagnostics log carry the message so far.
inline int logCount(const QString& message) { return int(testsupport::logMessages().count(message)); }

}  // namespace exporttest
