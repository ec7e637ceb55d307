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

}  // namespace pdfrendering
