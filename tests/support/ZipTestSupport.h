/*
 * Parses a ZIP archive's central directory by hand and runs unzip on the same archive, so a test
 * can check both the stored fields and the extracted contents. The directory reader and the folder
 * walker load whole files through testsupport::readFile, so a file that can't be opened shows up
 * as no entries or as empty bytes. Extraction and validation share one process runner and report a
 * bad exit code as a non-fatal failure with the program's output.
 */
#pragma once

// Reading back the archives the program writes: the raw central directory
// (what unzip does not show), unzip's own test and extraction, and a folder's
// files to compare them with.

#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ziptest {

struct ZipTestEntry {
    QByteArray name;  // raw bytes as stored
    quint16 madeBy = 0;
    quint16 flags = 0;
    quint32 externalAttributes = 0;
    quint32 size = 0;
};

// Just enough of a central-directory reader to see what unzip does not show:
// raw names, flags and attributes. Archives under 4 GiB only.
inline std::vector<ZipTestEntry> zipTestCentralDirectory(const QString& archive) {
    const QByteArray bytes = testsupport::readFile(archive);
    std::vector<ZipTestEntry> entries;
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // The fixed part of the end record is 22 bytes; with less than that left, the reads at offsets
    // 10 and 16 could run past the buffer.
    if (end < 0 || end + 22 > bytes.size()) return entries;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const quint16 count = qFromLittleEndian<quint16>(data + end + 10);
    qsizetype at = qFromLittleEndian<quint32>(data + end + 16);
    // An entry header has 46 fixed bytes, so this bound covers every field read below. A truncated
    // or unexpected header ends the loop, and the entries read so far are returned.
    for (quint16 i = 0; i < count && at + 46 <= bytes.size(); ++i) {
        if (qFromLittleEndian<quint32>(data + at) != 0x02014b50) break;
        ZipTestEntry entry;
        entry.madeBy = qFromLittleEndian<quint16>(data + at + 4);
        entry.flags = qFromLittleEndian<quint16>(data + at + 8);
        entry.size = qFromLittleEndian<quint32>(data + at + 24);
        const quint16 nameLength = qFromLittleEndian<quint16>(data + at + 28);
        const quint16 extraLength = qFromLittleEndian<quint16>(data + at + 30);
        const quint16 commentLength = qFromLittleEndian<quint16>(data + at + 32);
        entry.externalAttributes = qFromLittleEndian<quint32>(data + at + 38);
        entry.name = bytes.mid(at + 46, nameLength);
        entries.push_back(entry);
        // The variable parts follow the fixed ones: a 5-byte name with no extra field or comment
        // puts the next header 51 bytes further on.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

struct ZipTestRun {
    // Stays -1 when the program could not be started, and is set to -1 when it crashed, so neither
    // passes for exit code 0.
    int exitCode = -1;
    QByteArray output;
};

inline ZipTestRun zipTestRun(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) return {};
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

// Every file below the folder (relative path → bytes), folders as "name/".
inline std::map<QString, QByteArray> zipTestTree(const QString& folder) {
    std::map<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        if (info.isDir()) {
            // The slash keeps an empty folder apart from an empty file, as both map to empty
            // bytes.
            tree[relative + QLatin1Char('/')] = QByteArray();
        } else {
            tree[relative] = testsupport::readFile(path);
        }
    }
    return tree;
}

inline std::map<QString, QByteArray> zipTestExtract(const QString& archive) {
    const QString out = testsupport::makeTempDir(QStringLiteral("unzipped"));
    const ZipTestRun run = zipTestRun(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), out});
    // A failed run doesn't stop here: the caller still gets whatever was extracted.
    EXPECT_EQ(run.exitCode, 0) << run.output.constData();
    return zipTestTree(out);
}

inline void zipTestExpectValid(const QString& archive) {
    const ZipTestRun run = zipTestRun(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
    EXPECT_EQ(run.exitCode, 0) << run.output.constData();
}

}  // namespace ziptest
