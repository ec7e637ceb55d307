#pragma once

// Entries with real attachment files on disk, made for the attachment screens,
// and small waits for the event loop.

#include "entrystore/EntryV3.h"
#include "platform/UiTestHelpers.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace entrypagestest {

// Web views take their time, above all the first one of a process.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

inline QByteArray imageBytes(const QColor& colour, const char* format, QSize size = QSize(320, 200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), Qt::white);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray pdfBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(28);
        painter.setFont(font);
        painter.drawText(QRect(300, 300, 8000, 2000), QStringLiteral("Ticket to the lighthouse"));
    }
    return bytes;
}

// An entry of the journal "Trips" in a private storage root, with the given
// attachments copied in, in this order.
struct EntryWithAttachments {
    QString root = testsupport::makeTempDir(QStringLiteral("root"));
    QString sources = testsupport::makeTempDir(QStringLiteral("picked"));
    EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Trips"), root);

    explicit EntryWithAttachments(const QList<QPair<QString, QByteArray>>& files) {
        for (const auto& [name, bytes] : files) {
            const QString path = sources + QLatin1Char('/') + name;
            testsupport::writeFile(path, bytes);
            EXPECT_TRUE(entry->saveAttachment(path).has_value()) << name.toStdString();
        }
        EXPECT_EQ(entry->attachmentNames().size(), files.size());
    }
    QString folder() const { return *entry->entryGroupURL() + QLatin1Char('/') + *entry->entryID(); }
    QString pathOf(const QString& name) const { return folder() + QLatin1Char('/') + name; }
};

// Every file below a folder with its bytes and modification time.
inline QMap<QString, QPair<QByteArray, QDateTime>> snapshotOf(const QString& folder) {
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, {testsupport::readFile(path), QFileInfo(path).lastModified()});
    }
    return files;
}

inline QStringList imageViewerFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("IV-*")}, QDir::Files, QDir::Name);
}

}  // namespace entrypagestest
