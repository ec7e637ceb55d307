#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

// What the two export progress screens show, top to bottom: a status line,
// a busy bar while the export runs, an optional preview frame, and the
// "Save As..." button that hands the result over.
class ExportProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit ExportProgressPanel(bool withPreview, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return m_message; }
    QProgressBar* activityIndicatorView() const { return m_activity; }
    // The 300 x 250 frame of a live preview; none without one.
    QFrame* renderingPreviewView() const { return m_preview; }
    QPushButton* manageExportButton() const { return m_manage; }

    // The status text; set only when it changes, so a screen reader hears each new text once.
    void setMessage(const QString& text);
    // Stops the busy bar and takes it out.
    void stopActivity();
    // Takes the preview frame out (its content with it).
    void removePreview();

private:
    QLabel* m_message = nullptr;
    QProgressBar* m_activity = nullptr;
    QFrame* m_preview = nullptr;
    QPushButton* m_manage = nullptr;
};
