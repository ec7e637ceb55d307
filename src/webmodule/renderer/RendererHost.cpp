#include "webmodule/renderer/RendererHost.h"

#include "webmodule/PDFRenderingPage.h"
#include "webmodule/WebEngineRenderingPage.h"

#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace {

const QString kPage = QStringLiteral("page");
const QString kCall = QStringLiteral("call");
const QString kFile = QStringLiteral("file");

// As large as the export screen shows it.
constexpr QSize kPreviewSize(300, 250);
// Often enough to watch the pages go by, seldom enough to cost little.
constexpr int kPictureIntervalMs = 500;

// A page's renderer keeps much of what each document left in it: past this
// size, the next document loads into a fresh one. A renderer holds some 80 MiB
// after a month of text and grows a little with each more; a month of photos
// takes it past at once. A fresh one costs a fraction of a second.
constexpr qint64 kRendererBudgetKiB = 96 * 1024;

// 0 when there is no such process.
qint64 residentKiB(qint64 pid) {
    if (pid <= 0) return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Nothing here is kept: the program goes at once, whatever the engine is doing
// (its own end mid-print would trap).
[[noreturn]] void endProgram(int code) { std::_Exit(code); }

}  // namespace

RendererHost::RendererHost(int input, int output)
    : m_input(input), m_output(output), m_reading(input, QSocketNotifier::Read) {
    connect(&m_reading, &QSocketNotifier::activated, this, &RendererHost::readInput);
    m_pictures.setInterval(kPictureIntervalMs);
    connect(&m_pictures, &QTimer::timeout, this, &RendererHost::sendPictures);
}

void RendererHost::send(const QCborMap& message) {
    const QMutexLocker lock(&m_writing);
    // Penmoor is gone: nothing is left to do.
    if (!RendererFrames::writeAll(m_output, RendererFrames::encode(message))) endProgram(0);
}

void RendererHost::sendEvent(qint64 id, const QString& event, QCborMap values) {
    values.insert(QStringLiteral("ev"), event);
    values.insert(kPage, id);
    send(values);
}

void RendererHost::readInput() {
    char buffer[65536];
    const ssize_t n = ::read(m_input, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Penmoor closed its end: it quit, or let this process go.
    if (n <= 0) endProgram(0);
    m_frames.append(QByteArray(buffer, n));
    QCborMap frame;
    for (;;) {
        const RendererFrames::Next next = m_frames.next(&frame);
        if (next == RendererFrames::Next::none) return;
        if (next == RendererFrames::Next::garbage || !handle(frame)) {
            std::fputs("penmoor-renderer: a frame that is no request; ending.\n", stderr);
            endProgram(1);
        }
    }
}

bool RendererHost::handle(const QCborMap& frame) {
    const QString op = frame.value(QStringLiteral("op")).toString();
    const qint64 id = frame.value(kPage).toInteger(-1);
    if (op == QLatin1String("open")) {
        // Ids only grow: a page is never opened twice.
        if (id <= m_lastPage) return false;
        m_lastPage = id;
        open(id);
        return true;
    }
    if (id <= 0 || id > m_lastPage) return false;
    const auto it = m_pages.find(id);
    // Closed already (its renderer ended): what was on its way is answered as nothing.
    if (it == m_pages.end()) {
        const qint64 call = frame.value(kCall).toInteger(-1);
        if (op == QLatin1String("print") && call > 0) sendEvent(id, QStringLiteral("printed"), {{kCall, call}});
        return true;
    }
    WebEngineRenderingPage* page = it->page;
    if (op == QLatin1String("load")) {
        const QCborValue url = frame.value(QStringLiteral("url"));
        if (!url.isString()) return false;
        if (residentKiB(page->page()->renderProcessPid()) > kRendererBudgetKiB) page = renew(id, *it);
        page->load(QUrl(url.toString(), QUrl::StrictMode));
    } else if (op == QLatin1String("stop")) {
        page->stopUnlessPrinting();
    } else if (op == QLatin1String("script")) {
        const qint64 call = frame.value(kCall).toInteger(-1);
        const QCborValue script = frame.value(QStringLiteral("script"));
        if (call <= 0 || !script.isString()) return false;
        page->runApplicationScript(script.toString(), [this, id, call](const QVariant& value) {
            sendEvent(id, QStringLiteral("answer"), {{kCall, call}, {QStringLiteral("value"), QCborValue::fromVariant(value)}});
        });
    } else if (op == QLatin1String("print")) {
        const qint64 call = frame.value(kCall).toInteger(-1);
        const std::optional<QPageLayout> layout = RendererFrames::layoutOf(frame.value(QStringLiteral("layout")));
        const QCborValue file = frame.value(kFile);
        if (call <= 0 || !layout || !file.isString() || !QFileInfo(file.toString()).isAbsolute()) return false;
        // The file Penmoor named is the answer: the page's bytes stay out of the frames.
        page->print(*layout, file.toString(), [this, id, call, file = file.toString()](bool printed) {
            QCborMap values{{kCall, call}};
            if (printed) values.insert(kFile, file);
            sendEvent(id, QStringLiteral("printed"), values);
            QTimer::singleShot(0, this, [] { ::malloc_trim(0); });
        });
    } else if (op == QLatin1String("preview")) {
        const QCborValue on = frame.value(QStringLiteral("on"));
        if (!on.isBool()) return false;
        showPreview(id, on.toBool());
    } else if (op == QLatin1String("close")) {
        showPreview(id, false);
        RenderingPage::dispose(it->page);
        m_pages.remove(id);
    } else {
        return false;
    }
    return true;
}

void RendererHost::open(qint64 id) { m_pages.insert(id, Hosted{newPage(id), {}, {}}); }

WebEngineRenderingPage* RendererHost::renew(qint64 id, Hosted& hosted) {
    const bool previewed = hosted.view;
    if (previewed) showPreview(id, false);
    RenderingPage::dispose(hosted.page);
    hosted.page = newPage(id);
    if (previewed) showPreview(id, true);
    return hosted.page;
}

WebEngineRenderingPage* RendererHost::newPage(qint64 id) {
    auto* page = new WebEngineRenderingPage;
    connect(page, &RenderingPage::loadStarted, this, [this, id] { sendEvent(id, QStringLiteral("loadStarted")); });
    connect(page, &RenderingPage::loadProgress, this, [this, id](int percent) {
        sendEvent(id, QStringLiteral("loadProgress"), {{QStringLiteral("percent"), percent}});
    });
    connect(page, &RenderingPage::urlChanged, this, [this, id] { sendEvent(id, QStringLiteral("urlChanged")); });
    connect(page, &RenderingPage::loadFailed, this, [this, id](const QString& error, const QString& detail) {
        sendEvent(id, QStringLiteral("loadFailed"), {{QStringLiteral("error"), error}, {QStringLiteral("detail"), detail}});
    });
    connect(page, &RenderingPage::loadFinished, this, [this, id](bool ok) {
        sendEvent(id, QStringLiteral("loadFinished"), {{QStringLiteral("ok"), ok}});
        const auto it = m_pages.find(id);
        if (it != m_pages.end() && it->view) sendPicture(id, *it);
    });
    connect(page, &RenderingPage::rendererEnded, this, [this, id] { sendEvent(id, QStringLiteral("rendererEnded")); });
    return page;
}

void RendererHost::showPreview(qint64 id, bool on) {
    const auto it = m_pages.find(id);
    if (it == m_pages.end()) return;
    if (on && !it->view) {
        QWidget* view = it->page->newPreview(nullptr);
        view->resize(kPreviewSize);
        // Offscreen: the program shows no window anywhere.
        view->show();
        it->view = view;
    } else if (!on && it->view) {
        delete it->view.data();
        it->sent = QImage();
    }
    bool previews = false;
    for (const Hosted& hosted : std::as_const(m_pages)) previews = previews || hosted.view;
    if (previews && !m_pictures.isActive())
        m_pictures.start();
    else if (!previews)
        m_pictures.stop();
}

void RendererHost::sendPictures() {
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
        if (it->view) sendPicture(it.key(), *it);
}

void RendererHost::sendPicture(qint64 id, Hosted& hosted) {
    const QImage picture = hosted.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull() || picture == hosted.sent) return;
    hosted.sent = picture;
    sendEvent(id, QStringLiteral("picture"), {{QStringLiteral("picture"), RendererFrames::pictureValue(picture)}});
}
