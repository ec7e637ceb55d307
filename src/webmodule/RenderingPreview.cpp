/*
 * Keeps the last picture given and fits it anew to the label both when another comes and when the
 * label is resized.
 */
#include "webmodule/RenderingPreview.h"

#include <QPixmap>

RenderingPreview::RenderingPreview(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    // The page's own paper until its first picture comes.
    setAutoFillBackground(true);
    QPalette paper = palette();
    paper.setColor(QPalette::Window, Qt::white);
    setPalette(paper);
}

void RenderingPreview::setPicture(const QImage& picture) {
    m_picture = picture;
    showPicture();
}

void RenderingPreview::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showPicture();
}

void RenderingPreview::showPicture() {
    if (m_picture.isNull()) {
        clear();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // At ratio 2 a 300x250 label takes 600x500 pixels. Scaling starts from m_picture each time, so
    // repeated resizes add no blur.
    QPixmap shown = QPixmap::fromImage(
        m_picture.size() == size() * ratio
            ? m_picture
            : m_picture.scaled(size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    shown.setDevicePixelRatio(ratio);
    setPixmap(shown);
}
