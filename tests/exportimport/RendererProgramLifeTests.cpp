// Penmoor's renderer program through an export's life: it serves one export
// after the other.
#include "PdfRenderingTestSupport.h"
#include "exportimport/RenderingPage.h"
#include "support/RendererProcesses.h"

#include <unistd.h>

namespace pdfrendering {

using namespace exporttest;

class RendererProgramLife : public ExportTest {
protected:
    EntryV3::Ptr anEntry() {
        return loaded(QStringLiteral("ENTRY_A"), dated(kJanuary15), "A walk along the harbour");
    }
    static void start(PDFGenerator& generator, ExportOutcome& outcome) {
        generator.generatePDFfileFromEntryAndGetURL([&outcome](const std::optional<QString>& result) {
            ++outcome.completions;
            outcome.result = result;
        });
    }
};

// As the export screen does it: the page's preview shown while it prints,
// taken out when the export ended, the generator gone.
TEST_F(RendererProgramLife, TwoExportsInARowStartOneRendererProgram) {
    const EntryV3::Ptr entry = anEntry();
    const auto starts = [] {
        const QStringList messages = testsupport::logMessages();
        return std::count_if(messages.cbegin(), messages.cend(), [](const QString& message) {
            return message.startsWith(QStringLiteral("PDF rendering: started "));
        });
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PDFGenerator generator(entry);
        RenderingPage* page = generator.getRenderingWebView();
        ASSERT_NE(page, nullptr);
        std::unique_ptr<QWidget> preview(page->newPreview(nullptr));
        preview->resize(300, 250);
        preview->show();
        ExportOutcome outcome;
        start(generator, outcome);
        ASSERT_TRUE(waitForCompletion(outcome));
        ASSERT_TRUE(outcome.result) << generator.failureDetail().toStdString();
        preview.reset();
        // A person reads "Your Export is Ready!" before the next.
        QTest::qWait(2000);
    }
    EXPECT_EQ(starts(), 1) << "renderer programs started";
    EXPECT_EQ(testsupport::rendererProgramsUnder(::getpid()).size(), 1) << "a renderer program serves";
}

}  // namespace pdfrendering
