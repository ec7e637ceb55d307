// Printing the export's PDF: its own pages on the chosen paper, to a file
// and to a CUPS-PDF queue of a private print server.
#include "PdfRenderingTestSupport.h"

#include "webmodule/PdfPrinting.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace pdfrendering {

namespace {

// Letter pages, each with its own word.
QString letterPdf(const QString& folder, const QStringList& words) {
    // The name is fixed, so a second call with the same folder replaces the first file.
    const QString path = folder + QStringLiteral("/source.pdf");
    QPdfWriter writer(path);
    // At 72 dots per inch the painter's units are points: (72, 144) is one inch from the left
    // edge, with the baseline two inches down. The position check in the layout test relies on
    // that 72.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0) writer.newPage();
        painter.drawText(QPointF(72, 144), words[i]);
    }
    painter.end();
    return path;
}

// Gives one string for each page, in page order, so a comparison also checks the number of pages
// and their order.
QStringList wordsOf(const QString& path) {
    QStringList words;
    for (const Page& page : readPages(path)) words << page.text();
    return words;
}

}  // namespace

TEST(PdfPrinting, PagesOnTheChosenPaperStayText) {
    QTemporaryDir folder;
    const QString source = letterPdf(folder.path(), {QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")});
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const QSizeF letter = QPageSize(QPageSize::Letter).size(QPageSize::Point);
    struct Case {
        const char* name;
        // The cases show how a layout is read: paper size in points, page numbers counted from 1
        // with an empty list meaning all of them, number of copies, and job name.
        PdfPrinting::Layout layout;
        QStringList words;  // page by page
        QSizeF paper = {};
        QString failure = {};
    };
    // Copies come out as whole sets: pages 2 and 3 twice give bravo, charlie, bravo, charlie, not
    // each page doubled in turn.
    const Case cases[] = {
        {"all pages on A4", {a4, {}, 1, QStringLiteral("Job")}, {"alpha", "bravo", "charlie"}, a4},
        {"pages 2 and 3 twice on Letter", {letter, {2, 3}, 2, QStringLiteral("Job")}, {"bravo", "charlie", "bravo", "charlie"}, letter},
        {"landscape A4", {a4.transposed(), {1}, 1, QStringLiteral("Job")}, {"alpha"}, a4.transposed()},
        {"pages outside the document", {a4, {7, 9}, 1, QStringLiteral("Job")}, {}, {}, QStringLiteral("The chosen pages are not in the PDF.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = folder.filePath(QStringLiteral("printed.pdf"));
        // The cases share one target, so the previous result is removed; otherwise the failing
        // case would find an older file and its check that none exists would mean nothing.
        QFile::remove(target);
        // An empty string means success; anything else is the message for the user.
        EXPECT_EQ(PdfPrinting::layOut(source, target, c.layout), c.failure);
        if (!c.failure.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(target));
            continue;
        }
        EXPECT_EQ(wordsOf(target), c.words);
        const QList<QSizeF> sizes = pageSizes(target);
        // The sizes are counted first, so that a missing page ends the test here and not at the
        // first() calls below.
        ASSERT_EQ(sizes.size(), c.words.size());
        for (const QSizeF& size : sizes) {
            EXPECT_NEAR(size.width(), c.paper.width(), 0.5);
            EXPECT_NEAR(size.height(), c.paper.height(), 0.5);
        }
        // The page is placed whole and centred across the paper's width.
        const QList<Page> pages = readPages(target);
        const Word& word = pages.first().words.first();
        // The smaller ratio makes the whole page fit. On A4 portrait it is 595 / 612 = 0.972, the
        // width fills the paper and left is 0. On A4 landscape it is 595 / 792 = 0.751, so left is
        // (842 - 460) / 2 = 191 and the word starts near 191 + 54 = 245.
        const double scale = std::min(c.paper.width() / letter.width(), c.paper.height() / letter.height());
        const double left = (c.paper.width() - letter.width() * scale) / 2;
        EXPECT_NEAR(word.xMin, left + 72 * scale, 2);
        // A page turned into a picture would show up here as an image.
        EXPECT_EQ(imageWidths(target), QList<int>());
    }
}

// A private print server with a CUPS-PDF queue: the job it writes holds the text.
TEST(PdfPrinting, CupsPdfQueueGetsThePdfItself) {
    // With a folder given, only that folder is searched and not PATH.
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty()) GTEST_SKIP() << "cupsd is not installed (package cups)";
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
        GTEST_SKIP() << "the CUPS-PDF backend is not installed (package printer-driver-cups-pdf)";
    if (::geteuid() != 0) GTEST_SKIP() << "a private cupsd can run the CUPS-PDF backend only as root";

    // The server's files live in this folder. Its path is short because a Unix socket's path may
    // hold only about 108 bytes.
    QTemporaryDir server(QStringLiteral("/tmp/penmoor-cups-XXXXXX"));
    const QString root = server.path();
    for (const char* sub : {"etc/ppd", "spool", "tmp", "cache", "state", "log"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    const QString socket = root + QStringLiteral("/cups.sock");
    // The server listens on the socket alone and opens no network port.
    testsupport::writeFile(root + QStringLiteral("/etc/cupsd.conf"),
                           QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                               .arg(socket)
                               .toUtf8());
    // Spool, state and logs stay under the private folder, so a CUPS already running on the
    // machine is not touched. Only the programs and shared data come from the installed package.
    testsupport::writeFile(root + QStringLiteral("/etc/cups-files.conf"),
                           QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                                          "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                          "PageLog %1/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                          "FileDevice Yes\nSandboxing Relaxed\nUser lp\nGroup lp\n")
                               .arg(root)
                               .toUtf8());
    // The filters run as lp: they reach the folder and write their temporary files.
    ::chmod(QFile::encodeName(root + QStringLiteral("/tmp")).constData(), 01777);
    // A temporary folder is created for its owner alone; without the right to enter it, lp could
    // not reach anything below.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther |
                                    QFile::ReadGroup | QFile::ReadOther);
    QProcess daemon;
    // Merged output lets the skip message below include what cupsd wrote to its error stream.
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground, so this process object stays attached to the server and
    // terminate() reaches it.
    daemon.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/etc/cupsd.conf"),
                         QStringLiteral("-s"), root + QStringLiteral("/etc/cups-files.conf")});
    // Guards run in reverse order of their declaration, so the server stops after the later
    // clean-up and before its folder is deleted.
    const auto stop = qScopeGuard([&] {
        daemon.terminate();
        daemon.waitForFinished(10000);
    });
    // A started process is not yet listening; the socket file shows that it has got that far.
    if (!daemon.waitForStarted(10000) || !QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 15000))
        GTEST_SKIP() << "cupsd could not be started: " << daemon.readAll().toStdString();
    // The CUPS library reads this variable to find its server, so it is set before the printer
    // object is made. Without it the job would go to the system's own server.
    qputenv("CUPS_SERVER", socket.toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("CUPS_SERVER"); });

    const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd");
    QProcess admin;
    // Placed after -p, the option -E enables the queue and makes it accept jobs; before it, the
    // same letter would ask for encryption.
    admin.start(QStringLiteral("lpadmin"), {QStringLiteral("-h"), socket, QStringLiteral("-p"), QStringLiteral("PenmoorPDF"),
                                            QStringLiteral("-v"), QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), ppd,
                                            QStringLiteral("-E")});
    if (!admin.waitForFinished(30000) || admin.exitCode() != 0)
        GTEST_SKIP() << "the CUPS-PDF queue could not be added: " << admin.readAllStandardError().toStdString();

    // CUPS-PDF writes into the job owner's home as the system knows it (root's here), under PDF.
    const QString outFolder = QStringLiteral("/root/PDF");
    // The names already there are noted so that the new job's file can be told from older ones.
    const QStringList before = QDir(outFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    // The home is the person's: a folder the backend made for this job goes with it.
    const bool folderWasThere = QFileInfo::exists(outFolder);
    const auto removeFolder = qScopeGuard([&] {
        // rmdir removes only an empty folder. The guard that deletes the printed file is declared
        // later and so runs first.
        if (!folderWasThere) QDir().rmdir(outFolder);
    });

    QTemporaryDir folder;
    const QString source = letterPdf(folder.path(), {QStringLiteral("queued")});
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QStringLiteral("PenmoorPDF"));
    // The process number gives each run its own job title.
    printer.setDocName(QStringLiteral("Penmoor queue test %1").arg(QCoreApplication::applicationPid()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    ASSERT_EQ(PdfPrinting::printFile(source, printer), QString());

    QString written;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& name : QDir(outFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files))
                if (!before.contains(name)) written = outFolder + QLatin1Char('/') + name;
            return !written.isEmpty();
        },
        60000))
        << "no job came out of the queue";
    const auto remove = qScopeGuard([&] { QFile::remove(written); });
    // The backend writes the file in steps: read it once it stops growing.
    qint64 size = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const qint64 now = QFileInfo(written).size();
            // Settled means two equal readings above zero, at least 300 ms apart. Sizes of 0,
            // 5000, 9000 and 9000 settle at the fourth; an empty file never does.
            const bool settled = now > 0 && now == size;
            size = now;
            QTest::qWait(300);
            return settled;
        },
        60000));
    // CUPS-PDF passes the job through PostScript and Ghostscript, whose text
    // pdftotext cannot map back; what shows the job stayed text: fonts, no picture.
    const QString fonts = runPdfTool(QStringLiteral("pdffonts"), {written});
    // pdffonts prints two heading lines even when there are no fonts, so a third line means at
    // least one font.
    EXPECT_GE(int(fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()), 3) << fonts.toStdString();
    EXPECT_EQ(imageWidths(written), QList<int>());
    const QList<QSizeF> sizes = pageSizes(written);
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_NEAR(sizes[0].width(), 595, 1);
    EXPECT_NEAR(sizes[0].height(), 842, 1);
}

}  // namespace pdfrendering
