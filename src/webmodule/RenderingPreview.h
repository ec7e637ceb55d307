#pragma once

#include <QLabel>

// What the export's page looks like while it loads and prints: the latest
// picture its renderer sent, fitted into the preview.
class RenderingPreview : public QLabel {
    Q_OBJECT
public:
    explicit RenderingPreview(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPicture();

    QImage m_picture;
};
