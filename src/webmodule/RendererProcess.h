#pragma once

#include "webmodule/RendererFrames.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

class ChildRenderingPage;
class QProcess;

// Penmoor's renderer program, running: the export's pages are printed there,
// so whatever ends the web engine ends that process and never Penmoor. One
// serves the exports one after the other: a fresh engine takes seconds to its
// first print. It ends once no page used it for a while, once a renderer ended
// in it (the engine may be left broken), and with Penmoor (even when Penmoor
// is killed). Main thread only.
class RendererProcess : public QObject {
    Q_OBJECT
public:
    // The program's name on disk, looked for where the web module is.
    static const QString kFileName;

    // What the person is told when the program is missing or cannot run.
    static QString damagedText();

    // The process new pages open in, started now when none serves; null when
    // the program is missing, `reason` then says why in words for the user.
    static RendererProcess* forNewPage(QString* reason);
    // The program's path; empty when it is nowhere, with the reason.
    static QString programPath(QString* reason = nullptr);
    // For programs with the module built in: the folder the program was built
    // in, looked in after the module's own folders.
    static void setBuildFolder(const QString& folder);

    // Opens a page in the process: it hears its events until it closes or
    // the process ends. The page's id there.
    qint64 open(ChildRenderingPage* page);
    void send(const QCborMap& message);
    // The page hears nothing more; the process forgets it.
    void close(qint64 page);
    // No new page opens here; the process ends once its pages closed.
    void retire();
    // Ends the process now, whatever it does: its pages hear their renderer's end.
    void abandon(const QString& why);
    // Penmoor waits on the process (a load, a print, an answer): a process
    // silent that long while it is waited on is ended.
    static constexpr int kSilenceLimitMs = 60000;
    static void setSilenceLimit(int ms);
    // Starts, or stops, the silence watch as the pages now wait or not.
    void watch();

    // How many of the renderer's log lines a second go to Penmoor's log;
    // the rest are counted, and the count told in one line.
    static constexpr int kLogLinesPerSecond = 100;

    qint64 processId() const;

private:
    explicit RendererProcess(const QString& program);
    ~RendererProcess() override;

    void readFrames();
    // Takes the frame as the renderer's word; false when it is not one.
    bool dispatch(const QCborMap& frame);
    // Kills the process (it has nothing to keep), tells its pages and goes.
    enum class Ending { unexpected, silent, unavailable };
    void end(const QString& why, Ending ending = Ending::unexpected);
    void relayLog(const QString& line);
    // One line for the lines dropped since the last; false when none were.
    bool tellDroppedLog();
    void endIfUnused();
    static void endAll();

    QProcess* m_process = nullptr;
    RendererFrames m_frames;
    QHash<qint64, QPointer<ChildRenderingPage>> m_pages;
    qint64 m_nextPage = 1;
    QTimer m_idle;
    QTimer m_silence;
    // This second's relayed log lines, and those dropped since the last told.
    qint64 m_logSecond = -1;
    int m_logLines = 0;
    qint64 m_logDropped = 0;
    bool m_retired = false;
    bool m_ended = false;
};
