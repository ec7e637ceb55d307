/*
 * Represents a web page that is rendered in a separate process: requests go out as CBOR maps
 * carrying the page's id, and events come back through handle(), which returns false for one it
 * cannot accept. Scripts and prints take numbers from one counter, and their callbacks wait under
 * that number until a reply or the renderer's end settles them. The page outlives its renderer,
 * and the next load attaches it to a process again. Once disposed, it stays until its last print
 * has been answered.
 */
#include "webmodule/ChildRenderingPage.h"

#include "core/Log.h"
#include "webmodule/RendererFrames.h"
#include "webmodule/RendererProcess.h"
#include "webmodule/RenderingPreview.h"

#include <QCborValue>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOp = QStringLiteral("op");
const QString kPage = QStringLiteral("page");
const QString kCall = QStringLiteral("call");
const QString kFile = QStringLiteral("file");

// Error texts and their details are for a message and the log, not a book.
constexpr qsizetype kMaxText = 4000;

// A longer text is refused, not shortened: 4000 UTF-16 units pass, 4001 do not.
bool isText(const QCborValue& value) { return value.isString() && value.toString().size() <= kMaxText; }

// A plain file of this user's, opened without following a link.
bool isOwnPlainFile(const QString& path) {
    // O_NONBLOCK keeps the call from hanging on a named pipe that has no writer. The checks below
    // go through the descriptor, so they describe the very file that was opened even if the path
    // is changed meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    // A link count of one rules out a hard link, which O_NOFOLLOW does not notice.
    const bool plain = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                       status.st_nlink == 1;
    ::close(fd);
    return plain;
}

}  // namespace

ChildRenderingPage::ChildRenderingPage(RendererProcess* process) { attach(process); }

ChildRenderingPage::~ChildRenderingPage() {
    if (m_process) m_process->close(m_id);
}

void ChildRenderingPage::attach(RendererProcess* process) {
    m_process = process;
    m_id = process->open(this);
    // A newly attached process knows nothing of previews opened earlier, so it is told again to
    // send pictures.
    if (m_previews > 0) send({{kOp, QStringLiteral("preview")}, {QStringLiteral("on"), true}});
}

// Needs an attached process; callers check m_process or have just attached one.
void ChildRenderingPage::send(QCborMap message) {
    message.insert(kPage, m_id);
    m_process->send(message);
}

// Also the way back after a renderer has ended: without a process it asks for a new one before
// loading. If none can be had, the page reports the renderer's end with the reason.
void ChildRenderingPage::load(const QUrl& url) {
    if (!m_process) {
        QString reason;
        RendererProcess* process = RendererProcess::forNewPage(&reason);
        if (!process) {
            // Told as the renderer's end on a later turn, as a load's events come.
            m_rendererEndReason = reason;
            m_rendererUnavailable = true;
            QTimer::singleShot(0, this, [this] { emit rendererEnded(); });
            return;
        }
        attach(process);
    }
    // What an earlier renderer left behind must not be taken for the outcome of this load.
    m_rendererEndReason.clear();
    m_rendererUnavailable = false;
    m_loading = true;
    send({{kOp, QStringLiteral("load")}, {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

void ChildRenderingPage::stopUnlessPrinting() {
    // Stopping the page would spoil a print under way, so the request is dropped until the prints
    // are answered.
    if (!m_process || !m_prints.isEmpty()) return;
    m_loading = false;
    send({{kOp, QStringLiteral("stop")}});
}

void ChildRenderingPage::abandon() {
    if (RendererProcess* process = m_process; process && awaits()) process->abandon(QStringLiteral("its export was cancelled"));
}

bool ChildRenderingPage::isPrinting() const { return !m_prints.isEmpty(); }

void ChildRenderingPage::runApplicationScript(const QString& script, std::function<void(const QVariant&)> answer) {
    if (!m_process) {
        // Answered on a later turn with an invalid QVariant, so the caller's callback never runs
        // inside its own call, process or not.
        QTimer::singleShot(0, this, [answer = std::move(answer)] {
            if (answer) answer(QVariant());
        });
        return;
    }
    const qint64 call = m_nextCall++;
    m_answers.insert(call, std::move(answer));
    send({{kOp, QStringLiteral("script")}, {kCall, call}, {QStringLiteral("script"), script}});
}

// Reports through done exactly whether the file was written. Without a process it fails on a later
// turn; done is called unchecked and so must not be empty.
void ChildRenderingPage::print(const QPageLayout& layout, const QString& file, std::function<void(bool)> done) {
    if (!m_process) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    const qint64 call = m_nextCall++;
    // The file name is kept to compare with the one the renderer reports in takePrinted().
    m_prints.insert(call, {file, std::move(done)});
    send({{kOp, QStringLiteral("print")},
          {kCall, call},
          {QStringLiteral("layout"), RendererFrames::layoutValue(layout)},
          {kFile, file}});
}

QWidget* ChildRenderingPage::newPreview(QWidget* parent) {
    auto* preview = new RenderingPreview(parent);
    // The latest picture is shown straight away, as the next one may not come until the page
    // changes.
    preview->setPicture(m_picture);
    connect(this, &ChildRenderingPage::pictureChanged, preview, &RenderingPreview::setPicture);
    // Previews are counted so that the process hears of the first one opened and the last one
    // destroyed. Opening three sends "on" once; closing two of them sends nothing.
    if (++m_previews == 1 && m_process) send({{kOp, QStringLiteral("preview")}, {QStringLiteral("on"), true}});
    connect(preview, &QObject::destroyed, this, [this] {
        if (--m_previews == 0 && m_process) send({{kOp, QStringLiteral("preview")}, {QStringLiteral("on"), false}});
    });
    return preview;
}

bool ChildRenderingPage::handle(const QCborMap& event) {
    const QString name = event.value(QStringLiteral("ev")).toString();
    if (name == QLatin1String("loadStarted")) {
        emit loadStarted();
    } else if (name == QLatin1String("loadProgress")) {
        // A missing or non-integer percent becomes -1 and is refused by the range check.
        const qint64 percent = event.value(QStringLiteral("percent")).toInteger(-1);
        if (percent < 0 || percent > 100) return false;
        emit loadProgress(int(percent));
    } else if (name == QLatin1String("urlChanged")) {
        emit urlChanged();
    } else if (name == QLatin1String("loadFailed")) {
        const QCborValue error = event.value(QStringLiteral("error"));
        const QCborValue detail = event.value(QStringLiteral("detail"));
        if (!isText(error) || !isText(detail)) return false;
        m_loading = false;
        emit loadFailed(error.toString(), detail.toString());
    } else if (name == QLatin1String("loadFinished")) {
        const QCborValue ok = event.value(QStringLiteral("ok"));
        if (!ok.isBool()) return false;
        m_loading = false;
        emit loadFinished(ok.toBool());
    } else if (name == QLatin1String("rendererEnded")) {
        // That engine may be left broken: the next page opens in a new one.
        if (RendererProcess* process = m_process) process->retire();
        m_rendererEndReason.clear();
        m_rendererUnavailable = false;
        rendererGone();
    } else if (name == QLatin1String("answer")) {
        // A number nobody is waiting for, such as one answered already, makes the event
        // unacceptable.
        const auto answer = m_answers.find(event.value(kCall).toInteger(-1));
        if (answer == m_answers.end()) return false;
        // The callback is taken out and its entry erased before it is called, since it may run
        // another script and so change m_answers.
        const std::function<void(const QVariant&)> told = std::exchange(*answer, {});
        m_answers.erase(answer);
        if (told) told(event.value(QStringLiteral("value")).toVariant());
    } else if (name == QLatin1String("printed")) {
        return takePrinted(event);
    } else if (name == QLatin1String("picture")) {
        const std::optional<QImage> picture = RendererFrames::pictureOf(event.value(QStringLiteral("picture")));
        if (!picture) return false;
        m_picture = *picture;
        emit pictureChanged(m_picture);
    } else {
        return false;
    }
    return true;
}

bool ChildRenderingPage::takePrinted(const QCborMap& event) {
    const auto printed = m_prints.find(event.value(kCall).toInteger(-1));
    const QCborValue file = event.value(kFile);
    if (printed == m_prints.end() || !(file.isUndefined() || file.isString())) return false;
    // The file value carries the result: a string means printed, no value at all means failed, and
    // any other type was refused above.
    const bool done = file.isString();
    if (done && file.toString() != printed->file) {
        // Left in the prints: the renderer's end, which follows, answers it as failed.
        ::print(QStringLiteral("PDF rendering: the renderer named a page file it was not given: ") + file.toString());
        m_refusal = QStringLiteral("its renderer named a page file other than the one Penmoor gave it");
        return false;
    }
    if (done && !isOwnPlainFile(printed->file)) {
        ::print(QStringLiteral("PDF rendering: the page file is missing, a link or not the user's own: ") + printed->file);
        m_refusal = QStringLiteral("the page file its renderer wrote is missing or not a plain file");
        return false;
    }
    // Removed before the call, so the callback finds the print no longer pending and may start
    // another.
    const std::function<void(bool)> told = std::exchange(printed->done, {});
    m_prints.erase(printed);
    told(done);
    // A disposed page may have been waiting for this print alone and may be deleted here, so no
    // member is used after it.
    deleteWhenDone();
    return true;
}

// The process is forgotten first, so that rendererGone() does not try to close a page on a process
// that has ended. A reason given by the process comes before the refusal noted in takePrinted().
void ChildRenderingPage::processEnded(const QString& reason, bool unavailable) {
    m_process = nullptr;
    m_rendererEndReason = reason.isEmpty() ? std::exchange(m_refusal, {}) : reason;
    m_rendererUnavailable = unavailable;
    rendererGone();
}

void ChildRenderingPage::rendererGone() {
    m_loading = false;
    if (RendererProcess* process = std::exchange(m_process, nullptr)) process->close(m_id);
    // Told before the prints end, so the print's failure is put down to it.
    emit rendererEnded();
    // Both maps are emptied before their callbacks run, so a callback that starts a new print or
    // script does not have it failed in the same loop.
    const auto prints = std::exchange(m_prints, {});
    if (!prints.isEmpty()) ::print(QStringLiteral("PDF rendering: the page's renderer ended while it printed."));
    for (const Print& printed : prints) printed.done(false);
    for (const auto& answer : std::exchange(m_answers, {}))
        if (answer) answer(QVariant());
    deleteWhenDone();
}

// Takes the place of deleting the page directly: with prints pending it lives on, silent, until
// they are answered.
void ChildRenderingPage::disposeLater() {
    m_disposed = true;
    // What the page reports after this goes nowhere; its previews show nothing more.
    disconnect(this, nullptr, nullptr, nullptr);
    deleteWhenDone();
}

void ChildRenderingPage::deleteWhenDone() {
    // Reached from several places; m_deleting makes sure the deletion is started once.
    if (!m_disposed || !m_prints.isEmpty() || m_deleting) return;
    m_deleting = true;
    // What is still on its way from the process goes nowhere.
    if (RendererProcess* process = std::exchange(m_process, nullptr)) process->close(m_id);
    // Without an application object there is no event loop to carry out a deferred deletion, so
    // the page is deleted on the spot. Callers must not touch the page afterwards.
    if (QCoreApplication::instance())
        deleteLater();
    else
        delete this;
}
