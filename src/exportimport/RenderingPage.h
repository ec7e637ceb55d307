#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QPageLayout;
class QWidget;

// The page PDF exports are printed from, off the record, made by the web
// module; it prints in Penmoor's renderer program (see PDFRenderingPage there
// for what it refuses), whose end is the page's renderer's end.
class RenderingPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A new page, or null with the reason when the module or the renderer
    // program is missing.
    static RenderingPage* create(QString* reason);
    // Deletes the page later, once nothing prints on it; at once when there
    // is no application any more. Null does nothing.
    static void dispose(RenderingPage* page);

    // Loads the address as the only one the page may show.
    virtual void load(const QUrl& url) = 0;
    // Stops a load, unless the page prints (stopping then would end the program).
    virtual void stopUnlessPrinting() = 0;
    virtual bool isPrinting() const = 0;
    // Runs the script in the application's own world (page scripts stay off).
    virtual void runApplicationScript(const QString& script, std::function<void(const QVariant&)> answer) = 0;
    // Prints the page into `file`, a new file (owner-only) in a folder of
    // Penmoor's own that nothing stands at yet: the PDF never passes through
    // Penmoor's memory. done runs once on the main thread with whether the
    // file holds the page, false when printing failed or the renderer ended.
    virtual void print(const QPageLayout& layout, const QString& file, std::function<void(bool printed)> done) = 0;
    // A view that shows pictures of the page as it loads and prints; the
    // page stays with its owner.
    virtual QWidget* newPreview(QWidget* parent) = 0;
    // Ends what the page's renderer does now (a cancelled export): what it
    // loaded or printed never comes; the next load starts a new renderer.
    virtual void abandon() {}

    // Why the renderer ended last, in words for the user; empty when it
    // stopped unexpectedly (crashed or killed).
    QString rendererEndReason() const { return m_rendererEndReason; }
    // It ended because its program is missing or cannot run.
    bool rendererUnavailable() const { return m_rendererUnavailable; }

signals:
    void loadStarted();
    void loadProgress(int percent);
    void urlChanged();
    // A failed load's error, and its details for the log.
    void loadFailed(const QString& error, const QString& detail);
    void loadFinished(bool ok);
    // The page's renderer process ended (it crashed or was killed): what it
    // was loading or printing never comes. The next load starts a new one.
    void rendererEnded();

protected:
    // Deletes itself as dispose() says.
    virtual void disposeLater() = 0;

    QString m_rendererEndReason;
    bool m_rendererUnavailable = false;
};
