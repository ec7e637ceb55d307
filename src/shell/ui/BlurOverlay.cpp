/*
 * Hides a window behind a blurred still of itself. add() grabs the window once, blurs the image
 * and builds a child widget that raises itself and watches the window through an event filter. The
 * child is found again by object name, so no pointer to it is kept here, and remove() detaches it
 * before deletion.
 */
#include "shell/ui/BlurOverlay.h"

#include "core/ThemesV3.h"

#include <QEvent>
#include <QPainter>

namespace {

const QString kName = QStringLiteral("blurOverlay");

// A strong blur at little cost: shrink to a sixteenth and draw it back smoothly, twice.
QImage blurred(const QImage& source) {
    if (source.isNull()) return source;
    QImage image = source;
    for (int pass = 0; pass < 2; ++pass) {
        // A 1280 x 800 image shrinks to 80 x 50 before it is enlarged. The lower bound of 1 x 1
        // keeps a very narrow window from giving an empty size.
        const QSize small = (image.size() / 16).expandedTo(QSize(1, 1));
        image = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

BlurOverlay::BlurOverlay(QWidget* window, QImage picture, bool dark)
    : QWidget(window), m_picture(std::move(picture)), m_dark(dark) {
    setObjectName(kName);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(tr("Penmoor is locked"));
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
    // A child created after its window is already visible stays hidden until it is shown
    // explicitly.
    show();
}

BlurOverlay* BlurOverlay::find(const QWidget* window) {
    return window ? window->findChild<BlurOverlay*>(kName, Qt::FindDirectChildrenOnly) : nullptr;
}

BlurOverlay* BlurOverlay::add(QWidget* window) {
    if (!window) return nullptr;
    // The first picture is kept: grabbing again would capture the overlay itself, since grab()
    // includes child widgets.
    if (BlurOverlay* existing = find(window)) {
        existing->raise();
        return existing;
    }
    // A window that is not visible is not grabbed; the null image passes through blurred() and
    // paintEvent() then draws the tint alone.
    const QImage picture = window->isVisible() ? window->grab().toImage() : QImage();
    return new BlurOverlay(window, blurred(picture), ThemesV3::shouldUseDarkMode());
}

void BlurOverlay::remove(QWidget* window) {
    if (BlurOverlay* overlay = find(window)) {
        overlay->hide();
        // Deletion waits for the event loop, so detaching now makes find() miss this overlay and
        // lets an add() right afterwards build a fresh one.
        overlay->setParent(nullptr);
        overlay->deleteLater();
    }
}

bool BlurOverlay::eventFilter(QObject* watched, QEvent* event) {
    // After remove() the parent is null, so events from the old window that arrive before deletion
    // are ignored.
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Whatever the window shows later stays underneath.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void BlurOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture is stretched to the current size, so a resize needs no new grab. The tint's
    // alpha of 170 out of 255 covers it by about two thirds.
    if (!m_picture.isNull()) painter.drawImage(rect(), m_picture);
    painter.fillRect(rect(), m_dark ? QColor(20, 20, 24, 170) : QColor(250, 250, 252, 170));
}
