// The rendering page stays with local content: no page script, nothing remote.
#include "PdfRenderingTestSupport.h"

#include "exportimport/CustomPrintPageRenderer.h"
#include "webmodule/PDFRenderingPage.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace pdfrendering {

using namespace exporttest;

namespace {

// Prints a page of the test's own in place of the entry's.
class PageInPlaceOfEntry : public PDFGenerator {
public:
    // The entry goes to the base class as usual; only the file that gets loaded differs.
    PageInPlaceOfEntry(EntryV3::Ptr entry, QString page) : PDFGenerator(std::move(entry)), m_page(std::move(page)) {}

protected:
    // The address of the entry's own file is ignored and the test's page goes to the base method
    // in its place, so that the rest of the export runs as it does for an entry.
    void loadWorkingFile(const QUrl&) override { PDFGenerator::loadWorkingFile(QUrl::fromLocalFile(m_page)); }

private:
    QString m_page;
};

}  // namespace

class PdfRenderingPage : public ExportTest {};

TEST_F(PdfRenderingPage, NoPageScriptAndNoRemoteRequest) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One signal can stand for several waiting connections, so all are taken. They are counted
        // and closed without an answer, since the attempt alone is what matters.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    // The server takes connections: the control one arrives.
    QTcpSocket control;
    // Without this connection a server that never counted anything would let the test pass. It
    // also sets the count to 1, the value expected at the end.
    control.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connections == 1; }, 10000));

    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QString page = testsupport::makeTempDir(QStringLiteral("page")) + QStringLiteral("/page.html");
    // The page holds three probes: a remote stylesheet, a remote picture, and a script that would
    // add a word to the printed text. The plain paragraph shows that the page itself was printed.
    testsupport::writeFile(page, QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                                "<link rel=\"stylesheet\" href=\"%1/style.css\"></head><body>"
                                                "<p>plainwords here</p><img src=\"%1/picture.png\">"
                                                "<script>document.body.insertAdjacentText('beforeend', "
                                                "'scriptran');</script></body></html>")
                                     .arg(remote)
                                     .toUtf8());

    const EntryV3::Ptr entry = loaded(QStringLiteral("ENTRY_PAGE"), dated(kJanuary15), "Entry");
    PageInPlaceOfEntry generator(entry, page);
    ExportOutcome outcome;
    generator.generatePDFfileFromEntryAndGetURL([&](const std::optional<QString>& result) {
        ++outcome.completions;
        outcome.result = result;
    });
    ASSERT_TRUE(waitForCompletion(outcome));
    // The image check answered (the blocked image counts as complete) and the page printed.
    ASSERT_TRUE(outcome.result) << int(generator.failureReason().value_or(PDFGenerator::FailureReason::busy));
    QString text;
    for (const Page& p : readPages(*outcome.result)) text += p.text();
    EXPECT_TRUE(text.contains(QStringLiteral("plainwords")));
    EXPECT_FALSE(text.contains(QStringLiteral("scriptran")));
    // A connection made late still has time to be counted before the check.
    QTest::qWait(500);
    EXPECT_EQ(connections, 1) << "the page reached the network";
}

// The web engine ends the program when a page goes, or the program ends,
// while the page prints: a page released or left printing is kept until its
// print is done, and the program's end waits for that.
class PdfPrintInFlight : public ExportTest {
protected:
    // Shared between the test and the print callback, so a late callback still has somewhere to
    // write. The QPointer turns null when the page is deleted, which is how the tests see it go.
    struct Printing {
        QPointer<PDFRenderingPage> page;
        int completions = 0;
        QByteArray pdf;
    };

    // A loaded page of many pages whose print has just begun.
    std::shared_ptr<Printing> startPrinting() {
        const QString file = testsupport::makeTempDir(QStringLiteral("printing")) + QStringLiteral("/long.html");
        QByteArray html = "<!DOCTYPE html><html><body>";
        // The length keeps the print running long enough for a test to act while it is under way.
        for (int i = 0; i < 4000; ++i) html += "<p>a paragraph of words that fills the pages of the print</p>";
        testsupport::writeFile(file, html + "</body></html>");
        auto printing = std::make_shared<Printing>();
        printing->page = new PDFRenderingPage;
        bool loaded = false;
        QObject::connect(printing->page, &QWebEnginePage::loadFinished, printing->page, [&loaded](bool ok) { loaded = ok; });
        printing->page->setAllowedUrl(QUrl::fromLocalFile(file));
        printing->page->load(QUrl::fromLocalFile(file));
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, kExportTimeoutMs));
        // The callback holds its own copy of the shared pointer, which keeps the record alive even
        // if the test has returned.
        PDFRenderingPage::printPage(*printing->page, CustomPrintPageRenderer::pageLayout(),
                                    [printing](const QByteArray& pdf) {
                                        ++printing->completions;
                                        printing->pdf = pdf;
                                    });
        // Checked before the event loop turns again, so callers start with a print under way.
        EXPECT_TRUE(PDFRenderingPage::isPrinting(*printing->page));
        return printing;
    }
};

TEST_F(PdfPrintInFlight, APageReleasedWhilePrintingGoesOnceItsPrintIsDone) {
    const std::shared_ptr<Printing> printing = startPrinting();
    PDFRenderingPage::dispose(printing->page);
    // Even a wait of 0 handles pending events and deferred deletions, so a page that was simply
    // scheduled for deletion would be gone by the next check.
    QTest::qWait(0);
    EXPECT_TRUE(printing->page) << "the page went while it printed";

    ASSERT_TRUE(QTest::qWaitFor([&] { return printing->completions > 0; }, kExportTimeoutMs));
    EXPECT_TRUE(printing->pdf.startsWith("%PDF"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !printing->page; }, 30000)) << "the released page was kept";
    // This leaves time for a second completion, which the count below would reveal.
    QTest::qWait(300);
    EXPECT_EQ(printing->completions, 1);
}

TEST_F(PdfPrintInFlight, TheProgramsEndWaitsForAPrint) {
    const std::shared_ptr<Printing> printing = startPrinting();
    PDFRenderingPage::finishPrintsBeforeExit();
    // Nothing waits between the call and this check, so the call itself must return only after the
    // print's callback has run.
    EXPECT_EQ(printing->completions, 1);
    EXPECT_TRUE(printing->pdf.startsWith("%PDF"));
    // The page still exists here: finishing the print does not delete it, and the release that
    // follows does.
    EXPECT_FALSE(PDFRenderingPage::isPrinting(*printing->page));
    PDFRenderingPage::dispose(printing->page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !printing->page; }, 30000));
}

}  // namespace pdfrendering
