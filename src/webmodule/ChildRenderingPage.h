#pragma once

#include "exportimport/RenderingPage.h"

#include <QCborMap>
#include <QHash>
#include <QImage>
#include <QPointer>

class RendererProcess;

// The export's rendering page, printed in Penmoor's renderer program: the
// page there is a PDFRenderingPage, and that process's end, for whatever
// reason, is this page's renderer's end. The next load opens the page again
// in a process that serves.
class ChildRenderingPage : public RenderingPage {
    Q_OBJECT
public:
    explicit ChildRenderingPage(RendererProcess* process);
    ~ChildRenderingPage() override;

    void load(const QUrl& url) override;
    void stopUnlessPrinting() override;
    bool isPrinting() const override;
    void runApplicationScript(const QString& script, std::function<void(const QVariant&)> answer) override;
    void print(const QPageLayout& layout, const QString& file, std::function<void(bool printed)> done) override;
    QWidget* newPreview(QWidget* parent) override;
    void abandon() override;

    // ---- From its process.
    // An event of the page there; false when it is not one the renderer sends.
    bool handle(const QCborMap& event);
    // The process ended: the page's renderer with it; why, for the user
    // (empty: unexpectedly), and whether the program cannot run at all.
    void processEnded(const QString& reason, bool unavailable);
    // Penmoor waits on the page's renderer: a load, a print or an answer.
    bool awaits() const { return m_loading || !m_prints.isEmpty() || !m_answers.isEmpty(); }

signals:
    // The latest picture of the page, for its previews.
    void pictureChanged(const QImage& picture);

protected:
    void disposeLater() override;

private:
    void attach(RendererProcess* process);
    void send(QCborMap message);
    // Tells the renderer's end and answers what waited on it with nothing.
    void rendererGone();
    // Takes the renderer's answer to a print; false (the answer refused) when
    // it names another file than the print's, or no plain file of this user.
    bool takePrinted(const QCborMap& event);
    void deleteWhenDone();

    QPointer<RendererProcess> m_process;
    qint64 m_id = 0;
    qint64 m_nextCall = 1;
    QHash<qint64, std::function<void(const QVariant&)>> m_answers;
    struct Print {
        QString file;  // named here, never by the renderer
        std::function<void(bool)> done;
    };
    QHash<qint64, Print> m_prints;
    // Why the renderer's last answer was refused (and the renderer ended), for the user.
    QString m_refusal;
    int m_previews = 0;
    QImage m_picture;
    bool m_loading = false;
    bool m_disposed = false;
    bool m_deleting = false;
};
