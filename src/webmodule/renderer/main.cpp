// Penmoor's renderer program: started by Penmoor, with its frames on standard
// input and output, it prints the export's pages in a web engine of its own,
// so that whatever ends the engine ends this process and never Penmoor.

#include "core/Log.h"
#include "webmodule/renderer/RendererHost.h"

#include <QApplication>
#include <QCborMap>

#include <sys/resource.h>
#include <unistd.h>

namespace {

void addChromiumFlag(const QByteArray& flag) {
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(flag)) return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? flag : flags + ' ' + flag);
}

}  // namespace

int main(int argc, char** argv) {
    // A crash of the engine leaves no core file behind, nor do its own processes.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The frames keep standard output to themselves: whatever else writes
    // there (the engine, a library) goes to standard error.
    const int frames = ::dup(STDOUT_FILENO);
    if (frames < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;

    // Pages are drawn offscreen, in software: the program opens no window and
    // needs no graphics driver, wherever Penmoor runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    addChromiumFlag("--disable-gpu");
    // A page printed without a view would count as background work and crawl
    // on a busy machine while the person waits for the export.
    addChromiumFlag("--disable-renderer-backgrounding");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    // A page's preview is its only window: closing it ends nothing. The
    // program serves export after export and goes when Penmoor lets it go.
    QApplication::setQuitOnLastWindowClosed(false);

    RendererHost host(STDIN_FILENO, frames);
    setLogSink([&host](const QString& line) {
        host.send(QCborMap{{QStringLiteral("ev"), QStringLiteral("log")},
                           {QStringLiteral("line"), line.left(RendererFrames::kMaxLogLine)}});
    });
    return app.exec();
}
