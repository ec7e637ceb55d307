// Loading pages into the rendering page, printing them, the single entry's
// PDF and the cover page (PDFGenerator's rendering).
#include "exportimport/PDFGenerator.h"

#include "core/Log.h"
#include "core/richtext/FontFaces.h"
#include "exportimport/ExportEntryTexts.h"
#include "exportimport/ExportPictures.h"
#include "exportimport/PDFExportRun.h"
#include "exportimport/PdfFile.h"
#include "exportimport/RenderingPage.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/WebModule.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

const QString kRenderingContents = QStringLiteral("Rendering contents");
// Lies in Documents, while the folder for printed pages lies in the cache. Both are emptied at the
// start of a run, so nothing lasting may be kept in them.
const QString kWorkingFolderName = QStringLiteral("Penmoor Export PDF tmp");
const QString kPagesFolderName = QStringLiteral("Export pages");
const QString kSingleEntryHtmlName = QStringLiteral("export_tmp.html");
const QString kFrontPageHtmlName = QStringLiteral("front_page_tmp.html");
const QString kRendererEndedReason = QStringLiteral("its renderer stopped unexpectedly");

// How often progress is reported while a page loads: four times a second.
constexpr int kLoadingTimerMs = 250;
constexpr int kLoadCheckDelayMs = 250;
// The pause between two looks at pictures that are still loading; the looks repeat until all are
// complete or the watchdog fires.
constexpr int kImageRecheckMs = 500;
// Waited once the pictures are complete, and only on pages that have some.
constexpr int kImageSettleMs = 1000;

// The value of the last expression is the script's answer. It turns false at the first incomplete
// picture; a page without pictures gives true with a count of 0. Browsers also call a broken
// picture complete, so a missing file does not hold the export.
const QString kImageStatusScript = QStringLiteral(
    "function getImgCompleteStatus() {"
    "  var images = document.getElementsByTagName('img');"
    "  for (var i = 0; i < images.length; i++) {"
    "    if (!images[i].complete) return {status: false, imgCount: images.length};"
    "  }"
    "  return {status: true, imgCount: images.length};"
    "}"
    "getImgCompleteStatus();");

// Three answers in one: pictures complete, pictures still loading, or no status when the script's
// answer could not be read. The count stays -1 in that last case.
struct ImageStatus {
    std::optional<bool> status;
    int count = -1;
};

// The script's answer; no status when it is not the object the script makes.
ImageStatus imageStatusOf(const QVariant& answer) {
    if (answer.typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap map = answer.toMap();
    const QVariant status = map.value(QStringLiteral("status"));
    const QVariant count = map.value(QStringLiteral("imgCount"));
    if (status.typeId() != QMetaType::Bool) return {};
    bool isNumber = false;
    const double number = count.toDouble(&isNumber);
    if (!isNumber || count.typeId() == QMetaType::Bool || count.typeId() == QMetaType::QString || number < 0 ||
        number != double(qint64(number)) || number > 1e9)
        return {};
    return {status.toBool(), int(number)};
}

QString trueOrFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A page of the given size for each number, showing only that number in the
// body text's font (embedded, as every font of the pages is), centred in the
// footer band.
QByteArray pageNumbersDocument(const QList<std::pair<QSizeF, int>>& numbers) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so the sizes in points below serve
    // directly as coordinates.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Penmoor"));
    const auto pageOf = [](const QSizeF& size) {
        // drawPDF hands over an empty size for a page whose media box it did not get; such a page
        // takes the standard size.
        const QSizeF points = size.isEmpty() ? QSizeF(CustomPrintPageRenderer::pdfPageWidth,
                                                      CustomPrintPageRenderer::pdfPageHeight)
                                             : size;
        return QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
    };
    // Must come before the first layout is set, which reads the first number's page size.
    if (numbers.isEmpty()) return {};
    // Beginning to paint opens the first page, so its layout has to be set before that; later
    // pages get theirs just before newPage.
    writer.setPageLayout(pageOf(numbers.first().first));
    // The face the pages' text is in (see the rendering page's families).
    QFont font;
    font.setFamilies({FontFaces::drawnFamily(FontFaces::arial)});
    font.setPointSizeF(CustomPrintPageRenderer::numberFontSize);
    QPainter painter;
    if (!painter.begin(&writer)) return {};
    for (qsizetype n = 0; n < numbers.size(); ++n) {
        if (n > 0) {
            writer.setPageLayout(pageOf(numbers[n].first));
            if (!writer.newPage()) return {};
        }
        // Taken from the layout and not from the list, so the standard size is used here too when
        // the listed one is empty.
        const QSizeF page = pageOf(numbers[n].first).fullRectPoints().size();
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(CustomPrintPageRenderer::numberGray, CustomPrintPageRenderer::numberGray,
                                        CustomPrintPageRenderer::numberGray));
        // The y axis runs down from the top edge, so the centre of the number is measured back
        // from the page's height.
        const double centreY = page.height() - CustomPrintPageRenderer::numberCentreAboveBottom;
        const QRectF band(0, centreY - CustomPrintPageRenderer::footerHeight / 2, page.width(),
                          CustomPrintPageRenderer::footerHeight);
        painter.drawText(band, Qt::AlignCenter, QString::number(numbers[n].second));
    }
    // Ending the painter completes the PDF in the buffer; the bytes are not a whole document
    // before it.
    painter.end();
    return bytes;
}

// The page of one entry names its attachments bare: they resolve in the entry's folder.
QString withBase(QString html, const QString& folder) {
    QString base = QUrl::fromLocalFile(folder + QLatin1Char('/')).toString(QUrl::FullyEncoded);
    // The ampersand goes first; the other way round, the one in a fresh &quot; would be escaped
    // again.
    base.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"));
    const QString tag = QStringLiteral("<base href=\"") + base + QStringLiteral("\">");
    // The tag goes right after the six characters of <head>, ahead of the links it has to govern.
    // HTML without a plain <head> gets it at the very front.
    const qsizetype head = html.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
    if (head < 0) return tag + html;
    return html.insert(head + 6, tag);
}

}  // namespace

// A generator made this way serves the single entry's export; the list stays unset. Quitting the
// program cancels a run that is still going.
PDFGenerator::PDFGenerator(EntryV3::Ptr entry, QObject* parent) : QObject(parent), m_entry(std::move(entry)) {
    setUpTimers();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PDFGenerator::cancel);
}

PDFGenerator::PDFGenerator(QList<EntryV3::Ptr> entries, QObject* parent)
    : QObject(parent), m_entries(std::move(entries)) {
    setUpTimers();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PDFGenerator::cancel);
}

// The run is cancelled while the page still exists, so that cancel can abandon its work; only then
// is the page given up.
PDFGenerator::~PDFGenerator() {
    cancel();
    m_loadingTimer.stop();
    m_imageWatchdog.stop();
    releaseRenderingPage();
}

// prepareWorkingFolder deletes this folder and makes it anew, so whatever else lies in it is lost.
QString PDFGenerator::workingFolderPath() { return Paths::documentsDirectory() + QLatin1Char('/') + kWorkingFolderName; }

QString PDFGenerator::pagesFolderPath() { return Paths::cacheDirectory() + QLatin1Char('/') + kPagesFolderName; }

QString PDFGenerator::singleEntryFileName(const std::optional<Date>& date) {
    QString text = QStringLiteral("UnknownDate");
    if (date) {
        UErrorCode status = U_ZERO_ERROR;
        // The fixed locale and the Gregorian calendar keep the name the same whatever the user's
        // language and calendar; the hour follows the system's time zone. A name looks like
        // "Penmoor Export 20240305 091500.pdf", or "Penmoor Export UnknownDate.pdf" without a
        // date.
        icu::SimpleDateFormat formatter(icu::UnicodeString("yyyyMMdd HHmmss"), icu::Locale("en_US_POSIX"), status);
        if (U_SUCCESS(status)) {
            // Ownership moves on twice: the calendar takes the zone, and the formatter takes the
            // calendar. Nothing is left to delete here.
            std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
            formatter.adoptCalendar(new icu::GregorianCalendar(zone.release(), icu::Locale("en_US_POSIX"), status));
        }
        if (U_SUCCESS(status)) {
            icu::UnicodeString out;
            // ICU counts dates in milliseconds, the entry's date in seconds.
            formatter.format(date->timeIntervalSince1970() * 1000.0, out);
            // Both sides hold UTF-16 units. The length is passed because ICU's buffer need not end
            // in a null.
            text = QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
        }
    }
    return QStringLiteral("Penmoor Export ") + text + QStringLiteral(".pdf");
}

// ---- The rendering page and its loads.

RenderingPage* PDFGenerator::renderingPage() {
    // The page is made at first need and reused for later loads until releaseRenderingPage. When
    // it cannot be made, the answer is null and m_unavailableReason says why; the next call tries
    // again.
    if (m_page) return m_page;
    m_page = RenderingPage::create(&m_unavailableReason);
    if (!m_page) {
        print(QStringLiteral("PDF rendering is unavailable: ") + m_unavailableReason);
        return nullptr;
    }
    connect(m_page, &RenderingPage::loadStarted, this, &PDFGenerator::webViewDidStartProvisionalNavigation);
    connect(m_page, &RenderingPage::loadProgress, this, [this](int progress) { m_loadProgress = progress; });
    // Tells a load that failed after its address took hold from one that never got that far;
    // webViewDidFinish words its log line by it.
    connect(m_page, &RenderingPage::urlChanged, this, [this] { m_urlChanged = true; });
    // The error is only stored here. The load is failed in webViewDidFinish, which reads these
    // texts.
    connect(m_page, &RenderingPage::loadFailed, this, [this](const QString& error, const QString& detail) {
        m_loadError = error;
        m_loadErrorDetail = detail;
    });
    connect(m_page, &RenderingPage::loadFinished, this, &PDFGenerator::webViewDidFinish);
    connect(m_page, &RenderingPage::rendererEnded, this, &PDFGenerator::rendererEnded);
    return m_page;
}

void PDFGenerator::setUpTimers() {
    m_loadingTimer.setInterval(kLoadingTimerMs);
    connect(&m_loadingTimer, &QTimer::timeout, this, &PDFGenerator::webViewLoadingCallback);
    // Fires once per start, unlike the loading timer, which repeats until the load is finished or
    // stopped.
    m_imageWatchdog.setSingleShot(true);
    connect(&m_imageWatchdog, &QTimer::timeout, this, [this] {
        print(QStringLiteral("The page's images did not load in time; the page is not printed."));
        failLoad(QStringLiteral("its pictures did not load within %1 seconds").arg(kImageWaitLimitMs / 1000));
    });
}

void PDFGenerator::releaseRenderingPage() {
    // A page still printing stays until its print is done.
    RenderingPage::dispose(std::exchange(m_page, nullptr));
}

RenderingPage* PDFGenerator::getRenderingWebView() { return renderingPage(); }

// Loads a file and has `finish` called once with the outcome. There are two cases where it is not
// called: no rendering page can be had, which fails the whole run, or stopLoading drops it. The
// run's failure or cancel then tells the caller of the export.
void PDFGenerator::startLoad(const QString& path, LoadFinishAction finish, LoadProgressAction progress) {
    if (!renderingPage()) {
        failRun(FailureReason::unavailable);
        return;
    }
    // Stored before the load begins, since the page's signals look for them.
    m_actionToExecuteAtFinishLoad = std::move(finish);
    m_actionToExecuteAtLoadProgressUpdate = std::move(progress);
    loadWorkingFile(QUrl::fromLocalFile(path));
}

void PDFGenerator::loadWorkingFile(const QUrl& url) {
    RenderingPage* page = renderingPage();
    if (!page) return;
    // A new number makes the delayed checks and script answers of earlier loads void: each carries
    // the number it was started under and gives up when it differs.
    ++m_loadNumber;
    // Everything the last load left is cleared before the page is told to load, because the
    // signals of the new load write to the same fields. A text left in m_loadFailure would be told
    // as the reason of a later failure.
    m_urlChanged = false;
    m_loadProgress = 0;
    m_loadError.clear();
    m_loadErrorDetail.clear();
    m_loadFailure.clear();
    m_rendererEnded = false;
    m_rendererEndReason.clear();
    m_loadUrl = url;
    page->load(url);
}

void PDFGenerator::webViewDidStartProvisionalNavigation() {
    print(QStringLiteral("webView didStartProvisionalNavigation"));
    m_loading = true;
    m_loadingTimer.start();
}

void PDFGenerator::webViewLoadingCallback() {
    if (!m_loadingTimer.isActive()) {
        print(QStringLiteral("error: attempted to call webViewLoadingCallback without the timer running or saved!"));
        return;
    }
    // Between the load's end and the picture check's outcome the timer still runs, but there is
    // nothing new to report.
    if (!m_loading || !m_actionToExecuteAtLoadProgressUpdate) return;
    // A copy: the report may cancel the export, which clears the action.
    const LoadProgressAction progress = m_actionToExecuteAtLoadProgressUpdate;
    progress({kRenderingContents, estimatedProgress()});
}

// The end of the load is not yet the end of the wait. A good load goes on through
// checkWebViewLoaded and checkImages, and finishLoad is called once the pictures are in.
void PDFGenerator::webViewDidFinish(bool ok) {
    m_loading = false;
    if (!ok) {
        reportNavigationFailure(m_urlChanged ? QStringLiteral("ERROR - failed navigation - can't render contents: ")
                                             : QStringLiteral("ERROR - failed provisional navigation - can't render contents: "));
        return;
    }
    print(QStringLiteral("webView didFinish"));
    // A page whose images never complete would hold the export for good.
    if (m_actionToExecuteAtFinishLoad) m_imageWatchdog.start(kImageWaitLimitMs);
    // The number is copied now, so that the delayed check can tell whether another load has taken
    // over meanwhile.
    const quint64 load = m_loadNumber;
    QTimer::singleShot(kLoadCheckDelayMs, this, [this, load] { checkWebViewLoaded(load); });
}

void PDFGenerator::checkWebViewLoaded(quint64 load) {
    // Also gives up when the page has started to load again during the delay; the end of that load
    // brings its own check.
    if (load != m_loadNumber || m_loading) return;
    // The progress is only logged: a value below 100 does not fail the load.
    print(QStringLiteral("web view loaded. load success: ") + trueOrFalse(m_loadProgress == 100));
    print(QStringLiteral("checking image loaded status"));
    checkImages(load);
}

void PDFGenerator::checkImages(quint64 load) {
    // Asks the page about its pictures and repeats itself while some are loading. The repetition
    // has no limit of its own; the watchdog ends it through failLoad, which changes the load
    // number.
    if (load != m_loadNumber || !m_page) return;
    QPointer<PDFGenerator> guard(this);
    m_page->runApplicationScript(kImageStatusScript, [guard, load](const QVariant& answer) {
        if (!guard || load != guard->m_loadNumber) return;
        const ImageStatus image = imageStatusOf(answer);
        // An optional without a value equals neither false nor true, so an unreadable answer
        // passes this test and is caught by the next one.
        if (image.status == false) {
            // The generator is the timer's context, so the call is dropped if it is destroyed
            // first and needs no null test of its own.
            QTimer::singleShot(kImageRecheckMs, guard, [guard, load] { guard->checkImages(load); });
            return;
        }
        if (image.status != true) {
            guard->failLoad(QStringLiteral("its pictures could not be checked"));
            return;
        }
        // A page without pictures skips the extra second, which adds up over many documents.
        if (image.count >= 1) {
            print(QStringLiteral("delaying to wait for image to appear just in case"));
            QTimer::singleShot(kImageSettleMs, guard, [guard, load] {
                if (load == guard->m_loadNumber) guard->finishLoad(true);
            });
            return;
        }
        guard->finishLoad(true);
    });
}

void PDFGenerator::reportNavigationFailure(const QString& prefix) {
    print(prefix + (m_loadError.isEmpty() ? QStringLiteral("the page could not be loaded") : m_loadError));
    print(QStringLiteral("navigation: ") + (m_loadUrl.isEmpty() ? QStringLiteral("nil") : m_loadUrl.toString()));
    NSLog(m_loadErrorDetail.isEmpty() ? QStringLiteral("The load failed without an error.") : m_loadErrorDetail);
    // This text reaches the user's failure message through loadFailureText; the address and the
    // detail above go to the log alone.
    failLoad(m_loadError.isEmpty() ? QStringLiteral("it could not be loaded")
                                   : QStringLiteral("it could not be loaded (%1)").arg(m_loadError));
}

// Three cases: rendering is impossible altogether, which fails the run; a load is being waited
// for, which fails that load; or neither, as during a print, where the end is just remembered and
// printFailureText names it once the print comes back empty.
void PDFGenerator::rendererEnded() {
    // Recorded before anything else, because the failure texts read it later.
    m_rendererEnded = true;
    m_rendererEndReason = m_page ? m_page->rendererEndReason() : QString();
    if (m_page && m_page->rendererUnavailable() && m_run) {
        // No page of this export can print: said as such, not as one page's failure.
        m_unavailableReason = m_rendererEndReason;
        failRun(FailureReason::unavailable, m_unavailableReason);
        return;
    }
    if (!m_actionToExecuteAtFinishLoad) return;
    // Neither the load's end nor the image check's answer would come: the
    // export would wait for the pictures' time limit and blame them.
    print(QStringLiteral("The page's renderer ended while the page loaded."));
    m_loading = false;
    failLoad(rendererEndText());
}

QString PDFGenerator::rendererEndText() const {
    return m_rendererEndReason.isEmpty() ? kRendererEndedReason : m_rendererEndReason;
}

void PDFGenerator::failLoad(const QString& reason) {
    // The first reason is kept, as a later one is likely to be a mere consequence. loadWorkingFile
    // clears it for the next load.
    if (m_loadFailure.isEmpty()) m_loadFailure = reason;
    finishLoad(false);
}

// The single way a load ends with an outcome. Changing the load number voids checks still on their
// way, so the finish action cannot run twice for one load.
void PDFGenerator::finishLoad(bool success) {
    m_loadingTimer.stop();
    m_imageWatchdog.stop();
    ++m_loadNumber;
    // The action is taken out of its field before it is called, since the report may cancel the
    // export and clear the fields.
    if (LoadProgressAction progress = std::exchange(m_actionToExecuteAtLoadProgressUpdate, {}))
        progress({kRenderingContents, estimatedProgress()});
    // If the report above cancelled the export, stopLoading has emptied this field and nothing is
    // run.
    if (LoadFinishAction finish = std::exchange(m_actionToExecuteAtFinishLoad, {})) {
        print(QStringLiteral("executing action scheduled on finish rendering"));
        // Queued, so the next print or load is not started from inside the page's own signal.
        QMetaObject::invokeMethod(this, [finish = std::move(finish), success] { finish(success); }, Qt::QueuedConnection);
    }
}

// Ends the wait without an outcome: both actions are dropped uncalled. failRun and cancel use it,
// which tell the caller themselves.
void PDFGenerator::stopLoading() {
    m_loadingTimer.stop();
    m_imageWatchdog.stop();
    ++m_loadNumber;
    m_actionToExecuteAtFinishLoad = {};
    m_actionToExecuteAtLoadProgressUpdate = {};
    if (m_page && m_loading) m_page->stopUnlessPrinting();
    m_loading = false;
}

// ---- Printing.

void PDFGenerator::drawPDF(const CustomPrintPageRenderer& renderer, RenderingPage& page, const QString& file,
                           DrawCompletion done) {
    // Prints the loaded page to `file`, then stamps page numbers on a worker thread. `done` gets
    // the resulting path and page count; an empty path means failure. Nothing here refers to the
    // generator, which may be gone when the answer comes, so callers check that themselves.
    print(QStringLiteral("Drawing PDF..."));
    page.print(CustomPrintPageRenderer::pageLayout(), file, [renderer, file, done = std::move(done)](bool printed) {
        if (!printed) {
            print(QStringLiteral("The page could not be printed to PDF."));
            done({}, 0);
            return;
        }
        // Reading and numbering the pages is no work for the screen's thread;
        // the file is read as needed, never held whole.
        GlobalQueue::async(QualityOfService::userInitiated, [renderer, file, done] {
            QString result;
            int count = 0;
            if (std::unique_ptr<PdfFile> pdf = PdfFile::open(file)) {
                count = pdf->pageCount();
                print(QStringLiteral("Expected number of PDF pages: ") + QString::number(count));
                if (count == 0) print(QStringLiteral("Nothing to draw!"));
                // The page sizes are needed just to place numbers, so they are not read when none
                // are wanted.
                const QList<QRectF> boxes = renderer.pageNumbers ? pdf->mediaBoxes() : QList<QRectF>();
                QList<std::pair<QSizeF, int>> numbers;
                QList<int> numberedPages;
                // The two lists run in step: stamp n belongs on page numberedPages[n]. If the
                // first of three pages has no number, stamps 0 and 1 go onto pages 1 and 2.
                for (int k = 0; k < count && renderer.pageNumbers; ++k) {
                    const std::optional<int> number = renderer.pageNumber(k);
                    if (!number) continue;
                    numbers.append({k < boxes.size() ? boxes[k].size() : QSizeF(), *number});
                    numberedPages.append(k);
                }
                const int numbered = int(numbers.size());
                if (numbered == 0) {
                    // Nothing to add: the printed file as it came, without writing it again.
                    result = file;
                } else {
                    std::unique_ptr<PdfFile> stamps = PdfFile::fromData(pageNumbersDocument(numbers));
                    // A stamp document with another number of pages cannot be matched to the list,
                    // so it fails the whole file.
                    bool stamped = stamps && stamps->pageCount() == numbered;
                    for (int n = 0; stamped && n < numbered; ++n)
                        stamped = pdf->overlayPage(numberedPages[n], *stamps, n);
                    const QFileInfo printedFile(file);
                    // A second file is needed because the printed one is still being read while
                    // this is written. For pn000001.pdf it is "numbered pn000001.pdf" in the same
                    // folder.
                    const QString numberedFile =
                        printedFile.absolutePath() + QStringLiteral("/numbered ") + printedFile.fileName();
                    QFile out(numberedFile);
                    // NewOnly refuses a name that exists already; the folder was emptied at the
                    // start of the run, so the name is normally free. The file is readable and
                    // writable by its owner alone.
                    if (stamped && out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                            QFile::ReadOwner | QFile::WriteOwner)) {
                        // A file written in part is removed and the result stays empty, which
                        // callers take as a failed print.
                        if (pdf->write(out) && out.flush())
                            result = numberedFile;
                        else
                            out.remove();
                    }
                    // The document is closed before the file it reads from is deleted. The
                    // unnumbered print goes in either case, stamped or not.
                    pdf.reset();
                    QFile::remove(file);
                }
                if (!result.isEmpty() && count > 0) print(QStringLiteral("Done drawing PDF!"));
            }
            if (result.isEmpty()) print(QStringLiteral("The printed page could not be read as PDF."));
            GlobalQueue::mainAsync([done, result, count] { done(result, count); });
        });
    });
}

// ---- Runs.

bool PDFGenerator::beginRun(FileCompletion completion, ProgressHandler progress) {
    // One export at a time in the whole program, not just in this generator: the working folders
    // have fixed paths, and a second run would empty them under the first.
    if (m_run || PDFExportRun::isAnyRunning()) {
        print(QStringLiteral("Another export is running; this one ends without a file."));
        m_failureReason = FailureReason::busy;
        // Posted rather than called, so the caller is not called back before beginRun has
        // returned.
        GlobalQueue::mainAsync([completion = std::move(completion)] {
            if (completion) completion(std::nullopt);
        });
        return false;
    }
    m_failureReason.reset();
    m_failureDetail.clear();
    m_run = std::make_shared<PDFExportRun>(std::move(completion), std::move(progress));
    return true;
}

QString PDFGenerator::loadFailureText() const {
    return m_loadFailure.isEmpty() ? QStringLiteral("it could not be loaded") : m_loadFailure;
}

QString PDFGenerator::printFailureText() const {
    return m_rendererEnded ? rendererEndText() : QStringLiteral("it could not be printed to PDF");
}

// Ends the current run without a file. Without a run it does nothing, so of several failures in a
// row the first gives the reason.
void PDFGenerator::failRun(FailureReason reason, const QString& detail) {
    if (!m_run) return;
    print(QStringLiteral("Something went wrong while processing :("));
    if (!detail.isEmpty()) print(detail);
    m_failureReason = reason;
    m_failureDetail = detail;
    stopLoading();
    // Moving the pointer out leaves m_run null before the run is ended: steps still on their way
    // see that it is over, and whatever the ending sets off finds no current run.
    std::shared_ptr<PDFExportRun> run = std::move(m_run);
    run->end(std::nullopt);
}

void PDFGenerator::succeedRun(const QString& path) {
    if (!m_run) return;
    m_failureReason.reset();
    std::shared_ptr<PDFExportRun> run = std::move(m_run);
    run->end(path);
}

void PDFGenerator::cancel() {
    if (!m_run) return;
    print(QStringLiteral("The export was cancelled."));
    m_failureReason = FailureReason::cancelled;
    // Taken first: the page's end, told while it stops, must not end the run as a failure.
    std::shared_ptr<PDFExportRun> run = std::move(m_run);
    // Set before the loads are stopped; disk steps still waiting for the lock read it and leave
    // without working.
    run->stopped = true;
    stopLoading();
    // A renderer still at work on it would go on (or hang) for nothing.
    if (m_page) m_page->abandon();
    // With no merge at work, nothing else would end the run, so it is ended here.
    if (!run->merging) {
        run->end(std::nullopt);
        return;
    }
    // The merge stops at once and then ends the run, removing anything it
    // wrote; the working folder goes now, in case the program is ending.
    GlobalQueue::async(QualityOfService::userInitiated, [run] {
        // The lock waits for a disk step in progress to finish. Steps that get the lock later see
        // `stopped` and write nothing into the removed folders.
        const std::lock_guard<std::mutex> lock(run->disk);
        PDFExportRun::removeWorkingFolders();
    });
}

// Runs `work` on a worker thread and then `then` on the main thread with its result. The lock lets
// one step of a run at the disk at a time. `then` may use `this`, as it is called only while the
// generator lives and the run is current; `work` must bring along what it needs.
void PDFGenerator::runOnDisk(std::function<bool()> work, std::function<void(bool)> then) {
    std::shared_ptr<PDFExportRun> run = m_run;
    if (!run) return;
    QPointer<PDFGenerator> guard(this);
    GlobalQueue::async(QualityOfService::userInitiated,
                       [run, guard, work = std::move(work), then = std::move(then)]() mutable {
                           bool ok = false;
                           {
                               const std::lock_guard<std::mutex> lock(run->disk);
                               // Read under the lock, so a stop cannot slip in between the test
                               // and the folders' removal. `then` is not called: cancel sees to
                               // the run's end.
                               if (run->stopped) return;
                               ok = work();
                           }
                           // Posted after the lock is released, so the main thread's next disk
                           // step does not wait on this one.
                           GlobalQueue::mainAsync([run, guard, then = std::move(then), ok] {
                               if (!guard || guard->m_run != run) return;
                               then(ok);
                           });
                       });
}

void PDFGenerator::prepareWorkingFolder(std::function<void()> next) {
    print(QStringLiteral("creating pdf tmp export dir"));
    runOnDisk(
        [] {
            for (const QString& folder : {workingFolderPath(), pagesFolderPath()}) {
                // Leftovers of an earlier export go first, since old pages and "numbered" files
                // would be in the way of new ones.
                PDFExportRun::removeItem(folder);
                if (!QDir().mkpath(folder)) return false;
                const QFileInfo made(folder);
                // isDir follows a link to its target, so a link to a folder would pass it; the
                // link has to be refused by itself.
                if (made.isSymLink() || !made.isDir()) return false;
                // The folders hold journal texts, so other users of the machine are kept out.
                if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                    return false;
            }
            return true;
        },
        [this, next = std::move(next)](bool ok) {
            if (!ok) {
                print(QStringLiteral("failed to create pdf tmp export dir"));
                failRun(FailureReason::workingFolder);
                return;
            }
            next();
        });
}

// ---- The single entry.

void PDFGenerator::generatePDFfileFromEntryAndGetURL(FileCompletion completion) {
    // The single entry takes a shorter way than the journal: one page, no cover and no merge, its
    // printed file copied into Documents. It reports no progress.
    if (!beginRun(std::move(completion), {})) return;
    // The folder is needed later as the base for the entry's attachments, so an entry without one
    // cannot be exported.
    const std::optional<QString> folder = m_entry ? m_entry->entryRootURL() : std::nullopt;
    if (!m_entry || !folder || !m_entry->available()) {
        print(QStringLiteral("There is no entry to export."));
        failRun(FailureReason::noEntries);
        return;
    }
    print(QStringLiteral("Generating and rendering single entry PDF"));
    prepareWorkingFolder([this, folder = *folder] {
        auto html = std::make_shared<std::optional<QString>>();
        auto label = std::make_shared<QString>();
        runOnDisk(
            [html, label, entry = m_entry] {
                *label = QStringLiteral("the entry of ") + ExportEntryTexts().date(*entry);
                // The web module, which prints the page, loads here rather than on the main thread.
                WebModule::load();
                // The same pictures as the journal's pages show of this entry.
                ExportPictures pictures(workingFolderPath());
                pictures.prepare({entry});
                // The assignment yields the optional, and its bool says whether there is any HTML;
                // false ends the run as a missing template.
                return bool(*html = htmlFromEntry(entry, &pictures));
            },
            [this, html, label, folder](bool ok) {
                if (!ok) {
                    failRun(FailureReason::templateMissing);
                    return;
                }
                // m_run needs no test here: runOnDisk calls this only while the run is current.
                m_run->labels = {*label};
                renderSingleEntry(**html, folder);
            });
    });
}

void PDFGenerator::renderSingleEntry(const QString& html, const QString& entryFolder) {
    const QString path = workingFolderPath() + QLatin1Char('/') + kSingleEntryHtmlName;
    // The HTML lies in the working folder, not beside the attachments, so its base is set to the
    // entry's folder before it is written.
    runOnDisk([path, page = withBase(html, entryFolder)] { return PDFExportRun::writeWhole(path, page.toUtf8()); },
              [this, path](bool ok) {
                  print(QStringLiteral("tmp html saved: ") + trueOrFalse(ok));
                  if (!ok) {
                      failRun(FailureReason::workingFolder);
                      return;
                  }
                  startLoad(path, [this, run = m_run](bool success) {
                      if (m_run != run) return;
                      if (!success) {
                          failRun(FailureReason::render, run->pageFailure(0, loadFailureText()));
                          return;
                      }
                      CustomPrintPageRenderer renderer;
                      // Numbers are on for the single entry whatever the caller wants, as no
                      // customizer is taken.
                      renderer.pageNumbers = true;
                      renderer.firstPageIndex = 0;
                      QPointer<PDFGenerator> guard(this);
                      drawPDF(renderer, *m_page, pagesFolderPath() + QStringLiteral("/entry.pdf"),
                              [guard, run](const QString& pdf, int) {
                          if (!guard || guard->m_run != run) return;
                          if (pdf.isEmpty()) {
                              guard->failRun(FailureReason::render,
                                             run->pageFailure(0, guard->printFailureText()));
                              return;
                          }
                          print(QStringLiteral("single entry pdf done!"));
                          // m_entry was checked before the run got this far. The name comes from
                          // the entry's date, to the second.
                          const QString result = Paths::documentsDirectory() + QLatin1Char('/') +
                                                 singleEntryFileName(guard->m_entry->date());
                          // The print stays in the pages folder until it is whole and reaches
                          // Documents only as a copy.
                          guard->runOnDisk(
                              [result, pdf] { return PDFExportRun::copyWhole(pdf, result); },
                              [guard, result](bool written) {
                                  if (!written) {
                                      print(QStringLiteral("Could not write the PDF ") + result);
                                      guard->failRun(FailureReason::merge);
                                      return;
                                  }
                                  guard->succeedRun(result);
                              });
                      });
                  });
              });
}

// ---- The cover.

void PDFGenerator::generateFrontPagePDF(const QString& title, RendererCustomizer customizeRenderer,
                                        std::function<void(const std::optional<QString>&)> completion) {
    // Writes, loads and prints the cover, then hands its path to `completion`, or nothing on
    // failure, leaving it to the caller to fail the run. If the run ends on the way, `completion`
    // is not called. Without HTML it is called at once, before this returns.
    const std::optional<QString> html = frontPageHTML(title);
    if (!html) {
        completion(std::nullopt);
        return;
    }
    print(QStringLiteral("Generating and rendering PDF for front page"));
    const QString path = workingFolderPath() + QLatin1Char('/') + kFrontPageHtmlName;
    runOnDisk([path, page = *html] { return PDFExportRun::writeWhole(path, page.toUtf8()); },
              [this, path, customizeRenderer = std::move(customizeRenderer),
               completion = std::move(completion)](bool ok) {
                  print(QStringLiteral("front page tmp html saved: ") + trueOrFalse(ok));
                  if (!ok) {
                      completion(std::nullopt);
                      return;
                  }
                  startLoad(path, [this, run = m_run, path, customizeRenderer, completion](bool success) {
                      if (m_run != run) return;
                      if (!success) {
                          completion(std::nullopt);
                          return;
                      }
                      CustomPrintPageRenderer renderer;
                      // An empty customizer, as finishRendering passes, leaves the renderer at its
                      // defaults.
                      if (customizeRenderer) customizeRenderer(renderer);
                      QPointer<PDFGenerator> guard(this);
                      drawPDF(renderer, *m_page, pagesFolderPath() + QStringLiteral("/cover.pdf"),
                              [guard, run, path, completion](const QString& pdf, int) {
                          if (!guard || guard->m_run != run) return;
                          if (pdf.isEmpty()) {
                              completion(std::nullopt);
                              return;
                          }
                          print(QStringLiteral("front page pdf done!"));
                          completion(pdf);
                          // Tidying after the answer is given: the result is ignored, and if
                          // `completion` ended the run, runOnDisk does nothing.
                          guard->runOnDisk([path] { return QFile::remove(path); }, [](bool) {});
                      });
                  });
              });
}
