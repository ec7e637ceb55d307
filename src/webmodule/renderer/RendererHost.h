#pragma once

#include "webmodule/RendererFrames.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

class WebEngineRenderingPage;
class QWidget;

// The renderer program's side of the frames: the pages Penmoor opens are
// hosted here, each a WebEngineRenderingPage, and what they report goes back
// as frames. While Penmoor shows a page's preview, its view is drawn
// offscreen and its pictures sent. The end of Penmoor's frames, or a frame
// that is none, ends the program.
class RendererHost : public QObject {
    Q_OBJECT
public:
    // Reads frames from the file descriptor `input`, writes them to `output`.
    RendererHost(int input, int output);

    // Writes one frame; any thread.
    void send(const QCborMap& message);

private:
    struct Hosted {
        WebEngineRenderingPage* page = nullptr;
        QPointer<QWidget> view;
        QImage sent;
    };

    void readInput();
    // False when the frame is no request of Penmoor's.
    bool handle(const QCborMap& frame);
    void open(qint64 id);
    // A web page in place of the hosted one, which goes, and its renderer
    // process with it once no other page uses that: with it goes whatever
    // the documents printed left there, which grows month by month.
    // Returns the new page; a preview shown moves to it.
    WebEngineRenderingPage* renew(qint64 id, Hosted& hosted);
    WebEngineRenderingPage* newPage(qint64 id);
    void showPreview(qint64 id, bool on);
    void sendPictures();
    void sendPicture(qint64 id, Hosted& hosted);
    void sendEvent(qint64 id, const QString& event, QCborMap values = {});

    int m_input;
    int m_output;
    QSocketNotifier m_reading;
    RendererFrames m_frames;
    QMutex m_writing;
    QHash<qint64, Hosted> m_pages;
    qint64 m_lastPage = 0;
    QTimer m_pictures;
};
