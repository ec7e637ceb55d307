#pragma once

// Pictures of screens for people to look at.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

// The window with a sheet dimmed over it, as the user sees them.
inline QImage windowWithSheet(QWidget& window, QWidget* sheet) {
    QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 70));
    const QImage dialog = sheet->grab().toImage();
    painter.drawImage(QPoint((image.width() - dialog.width()) / 2, (image.height() - dialog.height()) / 3), dialog);
    return image;
}
