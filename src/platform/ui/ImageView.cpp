/*
 * Paints an image centred in the widget, at its own size or scaled by the content mode, and offers
 * that own size as the layout hint.
 */
#include "platform/ui/ImageView.h"

#include <QPainter>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

ImageView::ImageView(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image) {}

void ImageView::setImage(const QImage& image) {
    m_image = image;
    // The size hint depends on the image, so layouts must ask for it again.
    updateGeometry();
    update();
    emit imageChanged();
}

void ImageView::setContentMode(ContentMode mode) {
    m_contentMode = mode;
    update();
}

QSize ImageView::sizeHint() const {
    if (m_image.isNull()) return QWidget::sizeHint();
    // Pixels become logical units: 200×100 pixels at ratio 2 give 100×50.
    return (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
}

void ImageView::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF imageSize = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    QSizeF target = imageSize;
    switch (m_contentMode) {
    case ContentMode::ScaleAspectFit: target = imageSize.scaled(size(), Qt::KeepAspectRatio); break;
    case ContentMode::ScaleAspectFill: target = imageSize.scaled(size(), Qt::KeepAspectRatioByExpanding); break;
    case ContentMode::ScaleToFill: target = size(); break;
    case ContentMode::Center: break;
    }
    // A 200×100 image at ratio 1 in a 100×100 view is fitted as 100×50 at y 25; filling keeps
    // 200×100 at x -50, so both sides are cropped equally.
    const QRectF rect(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    painter.setClipRect(this->rect());
    painter.drawImage(rect, m_image);
}
