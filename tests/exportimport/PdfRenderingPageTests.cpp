// The rendering page stays with local content: no page script, nothing remote.
#include "PdfRenderingTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace pdfrendering {

using namespace exporttest;

namespace {

// Prints a page of the test's own in place of the entry's.
class PageInPlaceOfEntry : public PDFGenerator {
public:
    PageInPlaceOfEntry(EntryV3::Ptr entry, QString page) : PDFGenerator(std::move(entry)), m_page(std::move(page)) {}

protected:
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
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    // The server takes connections: the control one arrives.
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connections == 1; }, 10000));

    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QString page = testsupport::makeTempDir(QStringLiteral("page")) + QStringLiteral("/page.html");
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
    QTest::qWait(500);
    EXPECT_EQ(connections, 1) << "the page reached the network";
}

}  // namespace pdfrendering
