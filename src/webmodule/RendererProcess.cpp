/*
 * Runs the renderer program as a child process and carries frames between it and the pages open in
 * it. forNewPage hands out the serving process, starting one when there is none; open gives a page
 * its number, send passes requests on, and readFrames brings the answers to their pages through
 * dispatch. One timer ends a process that has had no pages for a while, another one that stays
 * silent while a page waits. All these ways out meet in end, which acts once: it tells the pages
 * still open, kills the child and has the object deleted. A retired process is no longer handed
 * out but keeps the pages it has until they close.
 */
#include "webmodule/RendererProcess.h"

#include "core/Log.h"
#include "platform/WebModule.h"
#include "webmodule/ChildRenderingPage.h"

#include <QCborValue>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Long enough for the next export of the same window, short enough that an
// engine nobody uses gives its memory back.
constexpr int kIdleMs = 120000;

// The process new pages open in; none while none serves.
QPointer<RendererProcess>& serving() {
    // The pointer clears itself when the object is deleted, so a process that is gone is not
    // handed out.
    static QPointer<RendererProcess> process;
    return process;
}

// Read whenever the watch starts, so a new limit does not touch a watch already running.
int& silenceLimit() {
    static int limit = RendererProcess::kSilenceLimitMs;
    return limit;
}

QString& buildFolder() {
    static QString folder;
    return folder;
}

// Holds retired and ending processes too, which serving no longer knows, so that quitting reaches
// them as well.
QList<QPointer<RendererProcess>>& running() {
    static QList<QPointer<RendererProcess>> processes;
    return processes;
}

}  // namespace

const QString RendererProcess::kFileName = QStringLiteral("penmoor-renderer");

void RendererProcess::setBuildFolder(const QString& folder) { buildFolder() = folder; }

void RendererProcess::setSilenceLimit(int ms) { silenceLimit() = ms; }

QString RendererProcess::damagedText() {
    return QStringLiteral("Penmoor's renderer program %1 is missing or damaged; reinstall Penmoor.").arg(kFileName);
}

// The first folder with an executable file of that name wins, and the build folder comes last. The
// reason, which may be null, is written only on failure, when the result is empty.
QString RendererProcess::programPath(QString* reason) {
    QStringList folders = WebModule::searchFolders();
    if (!buildFolder().isEmpty() && !folders.contains(buildFolder())) folders << buildFolder();
    for (const QString& folder : folders) {
        const QFileInfo program(folder + QLatin1Char('/') + kFileName);
        if (program.isFile() && program.isExecutable()) return program.filePath();
    }
    print(QStringLiteral("Penmoor's renderer (%1) is not in %2, or not executable.")
              .arg(kFileName, folders.join(QStringLiteral(" or "))));
    if (reason) *reason = damagedText();
    return {};
}

RendererProcess* RendererProcess::forNewPage(QString* reason) {
    if (RendererProcess* process = serving()) return process;
    const QString program = programPath(reason);
    if (program.isEmpty()) {
        print(QStringLiteral("PDF rendering is unavailable: ") + (reason ? *reason : QString()));
        return nullptr;
    }
    // Connected once for all processes. Without an application object the flag stays unset, and
    // the next start tries again.
    static bool endsAtQuit = false;
    if (!endsAtQuit && QCoreApplication::instance()) {
        endsAtQuit = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         &RendererProcess::endAll);
    }
    // It has no parent and nobody else deletes it: end arranges for that.
    serving() = new RendererProcess(program);
    return serving();
}

RendererProcess::RendererProcess(const QString& program) : m_process(new QProcess(this)) {
    running().append(this);
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { end(QStringLiteral("it was not used for a while")); });
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        end(QStringLiteral("it sent nothing for %1 seconds while a page waited on it").arg(silenceLimit() / 1000),
            Ending::silent);
    });
    // Its own output is frames; what it says besides goes where Penmoor's does.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Nothing of it lands in whatever folder Penmoor was started from.
    m_process->setWorkingDirectory(QDir::rootPath());
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec, so it may make only plain system calls: no
    // allocation and no Qt.
    m_process->setChildProcessModifier([parent] {
        // Ends with Penmoor, however Penmoor ends; and a crash there leaves no core file.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had Penmoor died before prctl took effect, its death signal would never come. The child
        // then has another parent than the one noted before the fork, and leaves by itself.
        if (::getppid() != parent) ::_exit(1);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &RendererProcess::readFrames);
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        end(status == QProcess::CrashExit ? QStringLiteral("it crashed")
                                          : QStringLiteral("it ended with code %1").arg(code));
    });
    // Only a failed start is handled here, as finished does not follow it. A crash raises both
    // signals and is left to finished.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(QStringLiteral("it could not be started: ") + m_process->errorString(), Ending::unavailable);
    });
    // Returns before the program runs; requests sent meanwhile wait in QProcess's write buffer.
    m_process->start(program, {});
    print(QStringLiteral("PDF rendering: started %1.").arg(program));
}

// The list's pointers to this object are still set here, since QObject's destructor clears them
// later, so the entry is found.
RendererProcess::~RendererProcess() { running().removeAll(this); }

qint64 RendererProcess::processId() const { return m_process->processId(); }

// The page is entered before the request goes out, because send looks through the entered pages to
// decide on the silence watch. Numbers are not used twice, so a late event for a closed page
// cannot reach a newer one.
qint64 RendererProcess::open(ChildRenderingPage* page) {
    m_idle.stop();
    const qint64 id = m_nextPage++;
    m_pages.insert(id, page);
    send(QCborMap{{QStringLiteral("op"), QStringLiteral("open")}, {QStringLiteral("page"), id}});
    return id;
}

void RendererProcess::send(const QCborMap& message) {
    if (m_ended) return;
    m_process->write(RendererFrames::encode(message));
    watch();
}

// A running watch is left alone, so further requests do not put off its end: with a limit of 10
// seconds, requests at 0 and 5 still let it fire at 10. Only output from the process, or no page
// waiting any more, stops it.
void RendererProcess::watch() {
    if (m_ended) return;
    bool waited = false;
    for (const QPointer<ChildRenderingPage>& page : std::as_const(m_pages)) waited = waited || (page && page->awaits());
    if (!waited)
        m_silence.stop();
    else if (!m_silence.isActive())
        m_silence.start(silenceLimit());
}

void RendererProcess::abandon(const QString& why) { end(why); }

// A number no longer entered is ignored, which covers closing twice and closing after end has
// emptied the map.
void RendererProcess::close(qint64 page) {
    if (!m_pages.remove(page)) return;
    send(QCborMap{{QStringLiteral("op"), QStringLiteral("close")}, {QStringLiteral("page"), page}});
    watch();
    endIfUnused();
}

// Taken out of service first, so the next new page starts another process. With no pages open this
// one ends right here, otherwise with the last close.
void RendererProcess::retire() {
    if (serving() == this) serving() = nullptr;
    m_retired = true;
    endIfUnused();
}

void RendererProcess::endIfUnused() {
    if (!m_pages.isEmpty() || m_ended) return;
    if (m_retired)
        end(QStringLiteral("a renderer ended in it"));
    else
        m_idle.start();
}

void RendererProcess::readFrames() {
    if (m_ended) return;
    // One read may bring half a frame or several. A rest stays in m_frames until more comes.
    m_frames.append(m_process->readAllStandardOutput());
    // It spoke: the watch starts again from now.
    m_silence.stop();
    watch();
    QCborMap frame;
    for (;;) {
        const RendererFrames::Next next = m_frames.next(&frame);
        if (next == RendererFrames::Next::none) {
            // The frames just handled may have answered what a page waited for, or made it ask for
            // more.
            watch();
            return;
        }
        if (next == RendererFrames::Next::garbage || !dispatch(frame)) {
            end(QStringLiteral("it sent what is no message of it"));
            return;
        }
        // A page's listener may have ended the process meanwhile.
        if (m_ended) return;
    }
}

bool RendererProcess::dispatch(const QCborMap& frame) {
    const QString event = frame.value(QStringLiteral("ev")).toString();
    if (event == QLatin1String("log")) {
        const QCborValue line = frame.value(QStringLiteral("line"));
        if (!line.isString()) return false;
        relayLog(line.toString());
        return true;
    }
    const QCborValue page = frame.value(QStringLiteral("page"));
    // A number never given out breaks the protocol and ends the process. With m_nextPage at 4, an
    // event for page 4 is refused, while one for page 2, closed since, is dropped below without
    // harm.
    if (!page.isInteger() || page.toInteger() <= 0 || page.toInteger() >= m_nextPage) return false;
    const auto it = m_pages.constFind(page.toInteger());
    // A page closed meanwhile: what the process still says of it goes nowhere.
    if (it == m_pages.constEnd() || !*it) return true;
    // The iterator is not used after this call, since a page's reaction may close pages and change
    // the map.
    return (*it)->handle(frame);
}

// The count is set to zero as it is written, so the timer and the next line let through cannot
// both report it. The result tells relayLog whether a line was used up.
bool RendererProcess::tellDroppedLog() {
    if (m_logDropped == 0) return false;
    writeLog(QStringLiteral("Renderer: %1 lines of its log dropped (too many a second).").arg(std::exchange(m_logDropped, 0)),
             false, false);
    return true;
}

// Lines are counted per second of the clock, and those above the limit are only counted as
// dropped. The report on them takes a place in the new second's allowance.
void RendererProcess::relayLog(const QString& line) {
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_logSecond) {
        m_logSecond = second;
        m_logLines = 0;
    }
    if (m_logLines >= kLogLinesPerSecond) {
        // Told once this flood is over, or with the next line let through.
        if (m_logDropped++ == 0) QTimer::singleShot(1000, this, [this] { tellDroppedLog(); });
        return;
    }
    ++m_logLines;
    if (tellDroppedLog()) ++m_logLines;
    writeLog(QStringLiteral("Renderer: ") + line.left(RendererFrames::kMaxLogLine), false, false);
}

// m_ended is set before anything else because the pages told below may call back into close, send
// or end. Leaving service also comes before telling them, so a page that asks for a new process at
// once does not get this one.
void RendererProcess::end(const QString& why, Ending ending) {
    if (m_ended) return;
    m_ended = true;
    m_idle.stop();
    m_silence.stop();
    tellDroppedLog();
    if (serving() == this) serving() = nullptr;
    print(QStringLiteral("PDF rendering: the renderer process ended: %1.").arg(why));
    // The kill below would otherwise come back here as a crash.
    disconnect(m_process, nullptr, this, nullptr);
    // Taken out of the map first, as a page's reaction may change it. A page deleted by the
    // reaction of an earlier one shows as null and is skipped.
    const QList<QPointer<ChildRenderingPage>> pages = m_pages.values();
    m_pages.clear();
    for (const QPointer<ChildRenderingPage>& page : pages)
        if (page)
            page->processEnded(ending == Ending::unavailable ? damagedText()
                               : ending == Ending::silent
                                   ? QStringLiteral("its renderer sent nothing for %1 seconds").arg(silenceLimit() / 1000)
                                   : QString(),
                               ending == Ending::unavailable);
    // Without a running child no finished signal will come, so the object is released now.
    if (m_process->state() == QProcess::NotRunning) {
        deleteLater();
        return;
    }
    // Goes once the process is reaped, so none is left behind: waiting for
    // it here would hold the window while the engine's memory is given back.
    connect(m_process, &QProcess::finished, this, &QObject::deleteLater);
    m_process->kill();
}

void RendererProcess::endAll() {
    // Goes over a copy, so the list may change while processes end.
    for (const QPointer<RendererProcess>& process : QList<QPointer<RendererProcess>>(running()))
        if (process) process->end(QStringLiteral("Penmoor is quitting"));
}
