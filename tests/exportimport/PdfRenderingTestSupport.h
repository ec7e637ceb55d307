#pragma once

// Exports run for real: the rendering page prints offscreen, and the files are
// read back with poppler's tools as a reader's program would.

#include "ExportTestSupport.h"
#include "exportimport/PDFGenerator.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <optional>

#include <zlib.h>

namespace pdfrendering {

// The working folder and a result wait on disk work; exports of a few pages
// take seconds, a loaded 2-core machine may take many more.
inline constexpr int kExportTimeoutMs = 180000;

inline QString runPdfTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Word {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points, from the top left
    double centreX() const { return (xMin + xMax) / 2; }
    double centreY() const { return (yMin + yMax) / 2; }
};

struct Page {
    double width = 0, height = 0;
    QList<Word> words;
    QString text() const {
        QStringList all;
        for (const Word& w : words) all << w.text;
        return all.join(QLatin1Char(' '));
    }
};

// Every page with its words and their boxes, as `pdftotext -bbox` reads them.
inline QList<Page> readPages(const QString& path) {
    const QString xml = runPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">(.*?)</page>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([\\d.-]+)\" yMin=\"([\\d.-]+)\" xMax=\"([\\d.-]+)\" yMax=\"([\\d.-]+)\">(.*?)</word>"));
    QList<Page> pages;
    for (auto pm = pageRe.globalMatch(xml); pm.hasNext();) {
        const auto p = pm.next();
        Page page{p.captured(1).toDouble(), p.captured(2).toDouble(), {}};
        for (auto wm = wordRe.globalMatch(p.captured(3)); wm.hasNext();) {
            const auto w = wm.next();
            QString text = w.captured(5);
            text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            page.words.append({text, w.captured(1).toDouble(), w.captured(2).toDouble(), w.captured(3).toDouble(),
                               w.captured(4).toDouble()});
        }
        pages.append(page);
    }
    return pages;
}

// The page sizes pdfinfo reports, in points.
inline QList<QSizeF> pageSizes(const QString& path) {
    const QString info = runPdfTool(QStringLiteral("pdfinfo"),
                                    {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                     QStringLiteral("100000"), path});
    static const QRegularExpression sizeRe(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    QList<QSizeF> sizes;
    for (auto m = sizeRe.globalMatch(info); m.hasNext();) {
        const auto s = m.next();
        sizes.append(QSizeF(s.captured(1).toDouble(), s.captured(2).toDouble()));
    }
    return sizes;
}

// Renders page `page` (from 1) to a PNG among the test artifacts, for people to look at.
inline void savePagePicture(const QString& pdf, int page, const QString& name) {
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/pdf");
    QDir().mkpath(dir);
    runPdfTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                            QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                            QString::number(page), QStringLiteral("-singlefile"), pdf,
                                            dir + QLatin1Char('/') + name});
}

// Every file and folder under the folder, with its bytes and modification time.
inline QMap<QString, QPair<QByteArray, qint64>> snapshot(const QString& folder) {
    QMap<QString, QPair<QByteArray, qint64>> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray bytes;
        if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
        }
        items.insert(path, {bytes, info.lastModified().toMSecsSinceEpoch()});
    }
    return items;
}

// The names in Documents, apart from the diagnostics log.
inline QStringList documentsItems() {
    QStringList names = QDir(Paths::documentsDirectory())
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.removeAll(QFileInfo(logURL()).fileName());
    return names;
}

// A photo-like JPEG of the given size, different at every pixel row.
inline QByteArray jpegPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// A white greyscale PNG of the given size with a black square in its middle,
// written row by row: a huge one stays small on disk and in memory.
inline QByteArray bigEndian32(quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

inline QByteArray blankPng(int width, int height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char* type, const QByteArray& data) {
        const auto be32 = bigEndian32;
        png += be32(quint32(data.size()));
        const QByteArray typed = QByteArray(type, 4) + data;
        png += typed;
        png += be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    };
    QByteArray header;
    for (quint32 v : {quint32(width), quint32(height)})
        header += bigEndian32(v);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    chunk("IHDR", header);

    z_stream z{};
    deflateInit(&z, 9);
    QByteArray compressed;
    QByteArray row(width + 1, char(0xff));
    row[0] = 0;  // no filter
    char out[65536];
    for (int y = 0; y < height; ++y) {
        const bool inSquare = y > height * 2 / 5 && y < height * 3 / 5;
        for (int x = width * 2 / 5; x < width * 3 / 5; ++x) row[x + 1] = inSquare ? char(0) : char(0xff);
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            compressed.append(out, qsizetype(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

// The fonts pdffonts lists as not embedded, by name.
inline QStringList unembeddedFonts(const QString& path) {
    QStringList names;
    const QStringList lines = runPdfTool(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n'));
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // name type... encoding emb sub uni object-number generation
        if (cells.size() >= 6 && cells[cells.size() - 5] == QLatin1String("no")) names << cells.first();
    }
    return names;
}

// The widths of the pictures in the PDF, as pdfimages lists them.
inline QList<int> imageWidths(const QString& path) {
    QList<int> widths;
    const QStringList lines = runPdfTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(QLatin1Char('\n'));
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cells.size() > 4) widths << cells[3].toInt();
    }
    return widths;
}

// What one export told its caller.
struct ExportOutcome {
    int completions = 0;
    std::optional<QString> result;
    QList<PDFGenerator::Progress> reports;
};

// Waits until the export completed, then a little longer for a second completion that must not come.
inline bool waitForCompletion(const ExportOutcome& outcome, int timeoutMs = kExportTimeoutMs) {
    const bool done = QTest::qWaitFor([&] { return outcome.completions > 0; }, timeoutMs);
    QTest::qWait(300);
    return done;
}

// Starts the export of the generator's one entry.
inline void startEntryExport(PDFGenerator& generator, ExportOutcome& outcome) {
    generator.generatePDFfileFromEntryAndGetURL([&outcome](const std::optional<QString>& result) {
        ++outcome.completions;
        outcome.result = result;
    });
}

// The export of the generator's one entry ends once, without a file, for the reason.
inline void expectEntryExportFails(PDFGenerator& generator, PDFGenerator::FailureReason reason) {
    ExportOutcome outcome;
    startEntryExport(generator, outcome);
    ASSERT_TRUE(waitForCompletion(outcome));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(generator.failureReason(), reason);
}

}  // namespace pdfrendering
