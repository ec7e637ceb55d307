#pragma once

#include <QImage>
#include <QWidget>

// Covers a window's content with a blurred picture of it, tinted light or
// dark by the theme, so the diary cannot be read while it is away or ending.
// A child of the window named "blurOverlay" that follows the window's size.
class BlurOverlay : public QWidget {
    Q_OBJECT
public:
    // Adds the overlay over the window's content, or keeps the one it has.
    static BlurOverlay* add(QWidget* window);
    static void remove(QWidget* window);
    static BlurOverlay* find(const QWidget* window);

    bool isDark() const { return m_dark; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    BlurOverlay(QWidget* window, QImage picture, bool dark);

    QImage m_picture;
    bool m_dark = false;
};
