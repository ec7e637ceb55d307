// The system's OpenGL stack, the web engine, Qt PDF and qpdf stay out of a
// start: nothing of them is loaded until the first file viewer or PDF export
// (whose page prints in the renderer program, so the OpenGL stack stays out
// of Penmoor for it), which then works as before, on a real X display (a private Xvfb) as well as
// offscreen. Without the web module the viewer and the export say why, and
// nothing is lost.

#include "AppFlowSupport.h"

#include "entrypages/ui/FileWebViewViewController.h"
#include "exportimport/PDFGenerator.h"
#include "platform/WebModule.h"

#include <QOpenGLContext>
#include <QScreen>
#include <QStandardPaths>

namespace {

using namespace appflow;

// Libraries of the OpenGL stack a display's context brings in (Mesa's
// drivers and their LLVM); the small dispatch libraries Qt Gui links are not
// counted.
QStringList mappedGraphicsLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(maps unreadable)")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        const QString name = QFileInfo(path).fileName();
        if (name.contains(QLatin1String("_dri.so")) || name.startsWith(QLatin1String("libLLVM")) ||
            name.startsWith(QLatin1String("libGLX_mesa")) || name.startsWith(QLatin1String("libEGL_mesa")) ||
            name.startsWith(QLatin1String("libgallium")))
            if (!found.contains(name)) found.append(name);
    }
    return found;
}

// Libraries of the web module's side: the web engine and the Qt Quick it
// brings, Qt PDF, qpdf and printing.
QStringList mappedWebLibraries() {
    static const QStringList kPrefixes{QStringLiteral("libQt6WebEngine"), QStringLiteral("libQt6Pdf"),
                                       QStringLiteral("libQt6Quick"),     QStringLiteral("libQt6Qml"),
                                       QStringLiteral("libqpdf"),         QStringLiteral("libQt6PrintSupport"),
                                       WebModule::kFileName};
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(maps unreadable)")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(line.indexOf('/')))).fileName();
        for (const QString& prefix : kPrefixes)
            if (name.startsWith(prefix) && !found.contains(name)) found.append(name);
    }
    return found;
}

class GraphicsOnDemandChildPhase : public ChildPhase {
protected:
    // Started with an entry open, its picture attached; no viewer opened yet.
    void startWithPicture() {
        const QString photo = savedPicture(QStringLiteral("harbour.png"), QColor(200, 60, 40));
        start();
        ASSERT_NE(waitForTimeline(), nullptr);
        // No window manager on the private display gives the window the keys.
        activateFront();
        ASSERT_NE(startNewEntry(), nullptr);
        type(QStringLiteral("The harbour at dawn"));
        ASSERT_NO_FATAL_FAILURE(attachFileThroughDialog(photo));
        EXPECT_EQ(mappedGraphicsLibraries(), QStringList()) << "loaded before any viewer or export";
        EXPECT_EQ(mappedWebLibraries(), QStringList()) << "loaded before any viewer or export";
        const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        ASSERT_NE(shared, nullptr) << "the web engine's shared context is not reserved";
        EXPECT_FALSE(shared->isValid());
    }
    // The web engine's shared context made when the web engine started, where
    // the platform has OpenGL.
    static void expectContextMadeWhereAvailable() {
        EXPECT_TRUE(mappedWebLibraries().contains(WebModule::kFileName)) << "the web module was never loaded";
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        ASSERT_NE(QOpenGLContext::globalShareContext(), nullptr);
        EXPECT_TRUE(QOpenGLContext::globalShareContext()->isValid());
        EXPECT_FALSE(mappedGraphicsLibraries().isEmpty()) << "no OpenGL stack behind the web engine";
    }
};

TEST_F(GraphicsOnDemandChildPhase, AnImageAttachmentOpensInTheViewer) {
    ASSERT_NO_FATAL_FAILURE(startWithPicture());
    click(QStringLiteral("Image Attachment"));
    FileWebViewViewController* viewer = waitForShownViewer();
    ASSERT_NE(viewer, nullptr) << "the image never showed in the viewer";
    expectContextMadeWhereAvailable();
    // On a display, what a person sees: the screen's own pixels over the
    // viewer hold the picture (offscreen composes no screen to look at).
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QWidget* view = viewer->webView();
    const QRect onScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
    const auto picturePixelsShown = [&] {
        const QImage shown =
            view->screen()->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height()).toImage();
        int matching = 0;
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2) {
                const QRgb p = shown.pixel(x, y);
                if (qAbs(qRed(p) - 200) < 16 && qAbs(qGreen(p) - 60) < 16 && qAbs(qBlue(p) - 40) < 16) ++matching;
            }
        return matching * 4;
    };
    int shown = 0;
    EXPECT_TRUE(waitUntil([&] { return (shown = picturePixelsShown()) >= 320 * 240 / 2; }, 30000))
        << "about " << shown << " pixels of the 320 x 240 picture on the screen";
    QDir().mkpath(QStringLiteral(PENMOOR_TEST_OUTPUT_DIR));
    view->screen()->grabWindow(0).save(QStringLiteral(PENMOOR_TEST_OUTPUT_DIR "/graphics-on-demand-viewer.png"));
}

TEST_F(GraphicsOnDemandChildPhase, AnEntryExportsAsPdf) {
    ASSERT_NO_FATAL_FAILURE(startWithPicture());
    VCEntryDataSource& ds = VCEntryDataSource::shared();
    const EntryV3::Ptr entry = ds.selectedEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->save(false, false));
    PDFGenerator generator(entry);
    std::optional<QString> result;
    bool completed = false;
    generator.generatePDFfileFromEntryAndGetURL([&](const std::optional<QString>& file) {
        completed = true;
        result = file;
    });
    ASSERT_TRUE(waitUntil([&] { return completed; }, 180000)) << "the export never completed";
    ASSERT_TRUE(result.has_value()) << "the export failed";
    QFile pdf(*result);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_GT(pdf.size(), 1000);
    // The page prints in the renderer program: the engine and its OpenGL
    // stack start there, never here.
    EXPECT_TRUE(mappedWebLibraries().contains(WebModule::kFileName)) << "the web module was never loaded";
    EXPECT_EQ(mappedGraphicsLibraries(), QStringList()) << "loaded for an export";
}

TEST_F(GraphicsOnDemandChildPhase, WithoutTheWebModuleViewerAndExportSayWhy) {
    const QString empty = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                              .filePath(QStringLiteral("no-web-module"));
    QDir().mkpath(empty);
    WebModule::setSearchFolders({empty});
    ASSERT_NO_FATAL_FAILURE(startWithPicture());
    click(QStringLiteral("Image Attachment"));
    FileWebViewViewController* viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        viewer = visibleWidgets<FileWebViewViewController>().value(0);
        return viewer && viewer->state() == FileWebViewViewController::State::Unsupported;
    }, 30000)) << "the viewer never gave its notice";
    EXPECT_TRUE(viewer->unsupportedView()->isVisible());
    EXPECT_TRUE(viewer->unsupportedView()->accessibleDescription().contains(WebModule::kFileName))
        << viewer->unsupportedView()->accessibleDescription().toStdString();
    ASSERT_TRUE(waitUntil([] {
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (alert->title() == QLatin1String("Attachment Viewer Unavailable")) return true;
        return false;
    })) << "no alert said why";
    screenshots(QStringLiteral("no-web-module-viewer"));
    ASSERT_NO_FATAL_FAILURE(answerAlert(QStringLiteral("Attachment Viewer Unavailable"), QStringLiteral("OK")));
    screenshots(QStringLiteral("no-web-module-notice"));

    // The entry's PDF, from its page.
    const EntryV3::Ptr entry = VCEntryDataSource::shared().selectedEntry();
    ASSERT_NE(entry, nullptr);
    activateFront();
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return entryText() != nullptr && visibleWidgets<FileWebViewViewController>().isEmpty(); }))
        << "the viewer did not close";
    activateFront();
    press(QKeySequence(Qt::CTRL | Qt::Key_E));
    answerAlert(QStringLiteral("Export Entry as PDF?"), QStringLiteral("Export!"));
    ASSERT_TRUE(waitUntil([] {
        for (AlertController* alert : visibleWidgets<AlertController>())
            if (alert->title() == QLatin1String("PDF Export Unavailable"))
                return alert->message().contains(WebModule::kFileName);
        return false;
    }, 60000)) << "no alert said why the export failed";
    screenshots(QStringLiteral("no-web-module-pdf-export"));
    ASSERT_NO_FATAL_FAILURE(answerAlert(QStringLiteral("PDF Export Unavailable"), QStringLiteral("OK")));
    EXPECT_TRUE(waitUntil([] { return !QFileInfo::exists(PDFGenerator::workingFolderPath()); }, 30000))
        << "the working folder was left behind";
    // The entry and its picture are untouched.
    EXPECT_EQ(entry->attachmentNames().size(), 1);
    EXPECT_EQ(mappedWebLibraries(), QStringList());
}

struct GraphicsPlatform {
    const char* name;
    bool display;  // started on a private Xvfb
};

void PrintTo(const GraphicsPlatform& platform, std::ostream* os) { *os << platform.name; }

class GraphicsOnDemandFlowTest : public AppFlow, public ::testing::WithParamInterface<GraphicsPlatform> {};

TEST_P(GraphicsOnDemandFlowTest, ViewerAndExportLoadTheStackOnlyWhenUsed) {
    const GraphicsPlatform platform = GetParam();
    if (platform.display && QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    for (const char* phase :
         {"AnImageAttachmentOpensInTheViewer", "AnEntryExportsAsPdf", "WithoutTheWebModuleViewerAndExportSayWhy"}) {
        SCOPED_TRACE(phase);
        QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("graphics on demand"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform.name));
        if (platform.display) {
            // As on a person's desktop, without the test session's software settings.
            environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
            environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        }
        const QString filter = QStringLiteral("--gtest_filter=GraphicsOnDemandChildPhase.") + QString::fromLatin1(phase);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        if (platform.display)
            child.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"),
                                                     QStringLiteral("-screen 0 1280x800x24 -nolisten tcp"),
                                                     QCoreApplication::applicationFilePath(), filter});
        else
            child.start(QCoreApplication::applicationFilePath(), {filter});
        ASSERT_TRUE(child.waitForStarted(10000));
        expectChildPassed(child, 240000);
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, GraphicsOnDemandFlowTest,
                         ::testing::Values(GraphicsPlatform{"xcb", true}, GraphicsPlatform{"offscreen", false}),
                         [](const auto& info) { return std::string(info.param.display ? "Xvfb" : "Offscreen"); });

}  // namespace
