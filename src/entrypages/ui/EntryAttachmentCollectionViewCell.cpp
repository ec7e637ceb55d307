/*
 * Paints and drives the tiles of an attachment strip: a shared base cell, a thumbnail cell and an
 * add cell. The base turns mouse, key and accessibility input into signals and leaves acting on
 * them to whoever connects. A thumbnail cell is bound by configure, which starts an asynchronous
 * load; the outcome picks a Display value, and setDisplay brings spinner, symbol, tooltip and
 * accessible name into line with it. While the file is missing, a one-shot timer and the load take
 * turns until another outcome arrives or resetContent unbinds the cell. Subclass constructors
 * register their rounded target before calling applyCornerRadius, which passes the radius on to
 * it.
 */
#include "entrypages/ui/EntryAttachmentCollectionViewCell.h"

#include "platform/SystemImage.h"
#include "platform/ui/AccessibilityCustomAction.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QColor tileColor(const QPalette& palette) {
    // A step away from the window so the tile reads on light and dark pages.
    const QColor window = palette.color(QPalette::Window);
    // darker(108) divides the brightness by 1.08 and lighter(140) multiplies it by 1.4, so a light
    // window gets a slightly darker tile and a dark one a brighter tile.
    return window.lightness() > 128 ? window.darker(108) : window.lighter(140);
}

// The thumbnail, clipped to the cell's rounded shape and filling it; without
// one, the symbol of what the attachment is.
class ThumbnailView : public AsyncImageView {
public:
    enum class Symbol { none, file, warning };

    explicit ThumbnailView(QWidget* parent) : AsyncImageView(parent) {
        // The cell underneath handles clicks, drags and focus, so its child view must let mouse
        // events through and never take the focus.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    void setCornerRadius(int radius) {
        m_radius = radius;
        update();
    }
    void setSymbol(Symbol symbol, const QString& extension) {
        m_symbol = symbol;
        m_extension = extension.toUpper();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF bounds = rect();
        // The clip goes in before any drawing, so the background and the picture are both cut to
        // the rounded corners.
        painter.setClipPath(roundedPath(bounds, m_radius));
        painter.fillRect(bounds, tileColor(palette()));
        const QImage shown = image();
        if (!shown.isNull()) {
            // Fill the tile, cropping the longer side around the centre.
            const QSizeF size = QSizeF(shown.size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
            // A 200x100 picture in a 56x56 tile scales to 112x56; centred, its left edge lies at
            // -28, and the clip cuts 28 pixels off each side.
            QRectF target(QPointF(), size);
            target.moveCenter(bounds.center());
            painter.drawImage(target, shown);
            // A picture takes precedence over the symbol, whatever m_symbol holds.
            return;
        }
        if (m_symbol == Symbol::file) paintFileSymbol(painter, bounds);
        if (m_symbol == Symbol::warning) {
            // The sign takes 42 percent of the shorter side: 47 pixels on a 112 pixel tile, 23 on
            // a 56 pixel one.
            const int side = int(std::min(bounds.width(), bounds.height()) * 0.42);
            const QRect area(int(bounds.center().x()) - side / 2, int(bounds.center().y()) - side / 2, side, side);
            SystemImage::named(QStringLiteral("exclamationmark.triangle")).paint(&painter, area);
        }
    }

private:
    // Draws a page with its top right corner folded, all measured from the tile's height so that
    // both cell sizes share one shape. On a 112 pixel tile the page is about 67 high and 52 wide,
    // with a fold of about 16.
    void paintFileSymbol(QPainter& painter, const QRectF& bounds) {
        const double height = bounds.height() * 0.6;
        const double width = height * 0.78;
        const QRectF page(bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height);
        const double fold = width * 0.3;
        QPainterPath outline;
        outline.moveTo(page.topLeft());
        outline.lineTo(page.right() - fold, page.top());
        outline.lineTo(page.right(), page.top() + fold);
        outline.lineTo(page.bottomRight());
        outline.lineTo(page.bottomLeft());
        outline.closeSubpath();
        const QColor ink = palette().color(QPalette::WindowText);
        painter.setPen(QPen(ink, 1.5));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawPath(outline);
        // The outline only cuts the corner off; these two lines add the flap's inner edges.
        painter.drawLine(QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold));
        painter.drawLine(QPointF(page.right() - fold, page.top() + fold), QPointF(page.right(), page.top() + fold));
        if (m_extension.isEmpty()) return;
        QFont font = painter.font();
        font.setBold(true);
        // The floor of 7 pixels matters on the small tile, where 17 percent of a page 33.6 high
        // would give 5.
        font.setPixelSize(std::max(7, int(height * 0.17)));
        painter.setFont(font);
        const QRectF label(page.left() + 2, page.top() + height * 0.45, width - 4, height * 0.3);
        painter.drawText(label, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(m_extension, Qt::ElideRight, int(label.width())));
    }

    int m_radius = 32;
    Symbol m_symbol = Symbol::none;
    QString m_extension;
};

}  // namespace

// ---- ActivityIndicatorView

ActivityIndicatorView::ActivityIndicatorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer = new QTimer(this);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms makes a full turn in 12 steps, or 600 ms. The remainder keeps the
        // angle below 360.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    hide();
}

// Calling this again while it spins leaves the running timer alone, so repeated calls don't delay
// the next step.
void ActivityIndicatorView::startAnimating() {
    show();
    if (!m_timer->isActive()) m_timer->start();
}

void ActivityIndicatorView::stopAnimating() {
    m_timer->stop();
    hide();
}

// The timer is the only record of the state, so this stays true while a parent widget is hidden.
bool ActivityIndicatorView::isAnimating() const { return m_timer->isActive(); }

void ActivityIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) - 4;
    const QRectF arc((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QColor colour = palette().color(QPalette::WindowText);
    colour.setAlphaF(0.25);
    painter.setPen(QPen(colour, 2.5));
    painter.drawEllipse(arc);
    colour.setAlphaF(0.8);
    painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negative start
    // therefore makes the 100 degree arc turn clockwise as m_angle grows.
    painter.drawArc(arc, -m_angle * 16, 100 * 16);
}

// ---- EntryAttachmentCollectionViewCell

EntryAttachmentCollectionViewCell::EntryAttachmentCollectionViewCell(const QString& reuseIdentifier, bool smallSized,
                                                                     QWidget* parent)
    : QWidget(parent), m_smallSized(smallSized) {
    setObjectName(reuseIdentifier);
    setFocusPolicy(Qt::StrongFocus);
    // Hover makes Qt repaint the cell when the pointer enters or leaves, which paintEvent needs to
    // switch the shadow's depth.
    setAttribute(Qt::WA_Hover);
    // The size is fixed here, so subclass constructors can already place their children with
    // tileRect().
    setFixedSize(sizeHint());
    // A screen reader presses it as a click or Return does.
    AccessibilityCustomAction::setPressAction(this, QAccessible::Button, [this] { emit activated(); });
}

QSize EntryAttachmentCollectionViewCell::sizeHint() const {
    // The margin counts on both sides: 56 + 2 * 4 = 64 for a small cell, 112 + 2 * 4 = 120 for a
    // normal one.
    const int side = tileSide(m_smallSized) + 2 * shadowMargin;
    return {side, side};
}

QRect EntryAttachmentCollectionViewCell::tileRect() const {
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void EntryAttachmentCollectionViewCell::applyCornerRadius() {
    m_cornerRadius = m_smallSized ? 16 : 32;
    // Only a ThumbnailView clips itself and needs the radius. With another target, or none, the
    // cast gives null and the cell just keeps the value for its own painting.
    if (auto* thumbnail = dynamic_cast<ThumbnailView*>(m_roundedTarget.data())) thumbnail->setCornerRadius(m_cornerRadius);
    update();
}

void EntryAttachmentCollectionViewCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    // A soft gray shadow all round, fading outwards; deeper under the pointer.
    painter.setPen(Qt::NoPen);
    const int depth = underMouse() ? 2 : 1;
    // The widest ring is painted first and the narrower ones over it, so the shadow builds up
    // towards the tile. Alpha runs 6, 12, 18, 24 from the outside in, and twice that under the
    // pointer. A larger shadowMargin needs another formula: from step 5 on, 30 - step * 6 is no
    // longer positive.
    for (int step = shadowMargin; step >= 1; --step) {
        painter.setBrush(QColor(128, 128, 128, (30 - step * 6) * depth));
        painter.drawPath(roundedPath(tile.adjusted(-step, -step, step, step), m_cornerRadius + step));
    }
    painter.setBrush(tileColor(palette()));
    painter.drawPath(roundedPath(tile, m_cornerRadius));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.5));
        // The ring's centre line runs 2 pixels outside the tile and the pen is 2.5 wide, so it
        // reaches 3.25 pixels out and stays within the margin of 4.
        painter.drawPath(roundedPath(tile.adjusted(-2, -2, 2, 2), m_cornerRadius + 2));
    }
}

void EntryAttachmentCollectionViewCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyCornerRadius is virtual, so a palette change also reaches the overrides that derive
    // colours from the palette.
    if (event->type() == QEvent::PaletteChange) applyCornerRadius();
}

void EntryAttachmentCollectionViewCell::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void EntryAttachmentCollectionViewCell::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void EntryAttachmentCollectionViewCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A stored position means that a left press is under way and may still become a click or a
        // drag; move and release both test for it.
        m_pressPosition = event->position().toPoint();
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void EntryAttachmentCollectionViewCell::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressPosition && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - *m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the signal, so one press asks for a drag once at most and the release
        // that follows doesn't count as a click.
        m_pressPosition.reset();
        emit dragRequested();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void EntryAttachmentCollectionViewCell::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before the position is cleared. A release outside the cell is no click, nor is
    // one after a drag has begun.
    const bool click = m_pressPosition && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Any button's release ends the press, so letting go of another button while the left one is
    // held cancels the click too.
    m_pressPosition.reset();
    if (click) {
        emit activated();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void EntryAttachmentCollectionViewCell::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Keypad keys carry KeypadModifier, so it is masked out; with any other modifier the key
        // goes on to QWidget, which leaves it for the parent.
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        emit activated();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        // -1 asks for the cell to the left and 1 for the one to the right; the cell itself knows
        // nothing of its neighbours.
        emit stepRequested(event->key() == Qt::Key_Left ? -1 : 1);
        return;
    case Qt::Key_F10:
        if (event->modifiers() != Qt::ShiftModifier) break;
        emit contextMenuRequested(mapToGlobal(tileRect().center()));
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void EntryAttachmentCollectionViewCell::contextMenuEvent(QContextMenuEvent* event) {
    // The Menu key points at the cell's middle; a click where it happened.
    const QPoint position =
        event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(tileRect().center());
    emit contextMenuRequested(position);
    event->accept();
}

// ---- EntryAttachmentImageCollectionViewCell

const QString EntryAttachmentImageCollectionViewCell::imageLabel = QStringLiteral("Image Attachment");
const QString EntryAttachmentImageCollectionViewCell::notLoadedLabel = QStringLiteral("Image Attachment; Not loaded");
const QString EntryAttachmentImageCollectionViewCell::fileLabel = QStringLiteral("File Attachment");
const QString EntryAttachmentImageCollectionViewCell::unreadableLabel = QStringLiteral("Attachment; Can't be read");

EntryAttachmentImageCollectionViewCell::EntryAttachmentImageCollectionViewCell(const QString& reuseIdentifier,
                                                                               bool smallSized, QWidget* parent)
    : EntryAttachmentCollectionViewCell(reuseIdentifier, smallSized, parent) {
    auto* thumbnail = new ThumbnailView(this);
    thumbnail->setGeometry(tileRect());
    // The entry's files by the attachments' own rules: a link is never followed.
    thumbnail->setReadRules(EntryV3::attachmentReadRules);
    m_imageView = thumbnail;
    setRoundedTarget(thumbnail);
    // As a child of the thumbnail the spinner is drawn above it and uses its coordinates. Its 22
    // pixels centre at an offset of 45 on a normal tile and 17 on a small one.
    m_spinner = new ActivityIndicatorView(thumbnail);
    const QSize spinnerSize = m_spinner->sizeHint();
    m_spinner->setGeometry(QRect(QPoint((thumbnail->width() - spinnerSize.width()) / 2,
                                        (thumbnail->height() - spinnerSize.height()) / 2),
                                 spinnerSize));
    // Has to follow setRoundedTarget, or a small cell's thumbnail would keep its default radius of
    // 32 instead of 16.
    applyCornerRadius();
}

EntryAttachmentImageCollectionViewCell::~EntryAttachmentImageCollectionViewCell() = default;

// retryLoad calls this from the timer's own timeout signal, so the timer is deleted later rather
// than at once. The null pointer tells retryCompletion that it may start a new one.
void EntryAttachmentImageCollectionViewCell::dropTimer() {
    if (!m_reloadTimer) return;
    m_reloadTimer->stop();
    m_reloadTimer->deleteLater();
    m_reloadTimer = nullptr;
}

// The one place that changes m_display, so everything derived from it is updated together. The
// static_cast holds because the constructor sets m_imageView to a ThumbnailView and nothing
// replaces it.
void EntryAttachmentImageCollectionViewCell::setDisplay(Display display) {
    m_display = display;
    auto* thumbnail = static_cast<ThumbnailView*>(m_imageView);
    const bool spinning = display == Display::loading || display == Display::waiting;
    if (spinning)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    // Only the last part counts: "notes.tar.gz" gives "gz", which setSymbol turns into "GZ".
    const QString extension = m_filename ? QFileInfo(*m_filename).suffix() : QString();
    thumbnail->setSymbol(display == Display::file ? ThumbnailView::Symbol::file
                         : display == Display::failed || display == Display::unreadable
                             ? ThumbnailView::Symbol::warning
                             : ThumbnailView::Symbol::none,
                         extension);
    switch (display) {
    case Display::unbound:
    case Display::empty:
        setAccessibleName(QString());
        break;
    case Display::loading:
    case Display::waiting:
    case Display::failed:
        setAccessibleName(notLoadedLabel);
        break;
    case Display::shown:
        setAccessibleName(imageLabel);
        break;
    case Display::file:
        setAccessibleName(fileLabel);
        break;
    case Display::unreadable:
        setAccessibleName(unreadableLabel);
        break;
    }
    // Without a filename the tooltip is left as it is; resetContent has cleared it by then.
    if (m_filename)
        setToolTip(display == Display::unreadable ? tr("\"%1\" can't be read.").arg(*m_filename) : *m_filename);
}

// The filename goes before setDisplay, which would otherwise put the old tooltip back.
void EntryAttachmentImageCollectionViewCell::resetContent() {
    dropTimer();
    m_imageView->setImage(QImage());  // cancels a running load
    m_loaded = false;
    m_entry.reset();
    m_filename.reset();
    setToolTip(QString());
    setDisplay(Display::unbound);
}

void EntryAttachmentImageCollectionViewCell::configure(const EntryV3::Ptr& entry, const QString& filename) {
    dropTimer();
    m_entry = entry;
    m_filename = filename;
    // This flag means that the cell is bound, not that a picture has arrived. Load results and
    // retries are ignored without it.
    m_loaded = true;
    setToolTip(filename);
    setDisplay(Display::loading);
    loadThumbnail([this](bool shown, AsyncImageView::Outcome outcome) { retryCompletion(shown, outcome); });
}

void EntryAttachmentImageCollectionViewCell::retryLoad() {
    if (!m_loaded) return;
    // The fired timer's pointer is still set here. Unless it is cleared, retryCompletion would
    // take a retry to be pending and the search would end after one round.
    dropTimer();
    loadThumbnail([this](bool shown, AsyncImageView::Outcome outcome) { retryCompletion(shown, outcome); });
}

void EntryAttachmentImageCollectionViewCell::loadThumbnail(
    std::function<void(bool shown, AsyncImageView::Outcome outcome)> completion) {
    const std::optional<QString> path =
        m_entry && m_filename ? m_entry->getUrlForAttachment(*m_filename) : std::optional<QString>();
    if (!path) {
        dropTimer();
        // An entry with a folder that gives no location refused the file unread.
        const bool refused = m_entry && m_filename && m_entry->entryGroup() && m_entry->entryID();
        setDisplay(refused ? Display::unreadable : Display::empty);
        // Reported as shown although there is no picture, so that retryCompletion doesn't start a
        // timer for a file without a location.
        if (completion) completion(true, AsyncImageView::Outcome::shown);
        return;
    }
    QPointer<EntryAttachmentImageCollectionViewCell> cell(this);
    m_imageView->loadImage(*path, [cell, completion = std::move(completion)](bool shown, AsyncImageView::Outcome outcome) {
        // A result that comes in after resetContent finds m_loaded false and leaves the display
        // alone.
        if (cell && cell->m_loaded) {
            if (shown) {
                cell->dropTimer();
                cell->setDisplay(Display::shown);
            } else if (outcome == AsyncImageView::Outcome::notAnImage) {
                cell->setDisplay(Display::file);
            } else if (outcome == AsyncImageView::Outcome::undecodable) {
                cell->setDisplay(Display::failed);
            } else if (outcome == AsyncImageView::Outcome::unreadable) {
                cell->setDisplay(Display::unreadable);
            } else if (outcome == AsyncImageView::Outcome::missing) {
                // The spinner keeps turning through the wait, and the completion below then starts
                // the retry timer.
                cell->setDisplay(Display::waiting);
            }
        }
        if (completion) completion(shown, outcome);
    });
}

void EntryAttachmentImageCollectionViewCell::retryCompletion(bool shown, AsyncImageView::Outcome outcome) {
    // Only a file still to come is looked for again; another kind of file or
    // a broken image stays as it is until the strip changes.
    if (shown || outcome != AsyncImageView::Outcome::missing || !m_loaded || m_reloadTimer) return;
    m_reloadTimer = new QTimer(this);
    // One shot per round: the next wait starts only when a load has reported the file missing, so
    // slow loads don't pile up.
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(retryIntervalMs);
    connect(m_reloadTimer, &QTimer::timeout, this, &EntryAttachmentImageCollectionViewCell::retryLoad);
    m_reloadTimer->start();
}

// ---- EntryAddAttachmentCollectionViewCell

EntryAddAttachmentCollectionViewCell::EntryAddAttachmentCollectionViewCell(const QString& reuseIdentifier,
                                                                           bool smallSized, QWidget* parent)
    : EntryAttachmentCollectionViewCell(reuseIdentifier, smallSized, parent) {
    setAccessibleName(QStringLiteral("Add Attachment"));
    setToolTip(QStringLiteral("Add an image to this entry"));
    m_addLabel = new QLabel(QStringLiteral("+"), this);
    m_addLabel->setAlignment(Qt::AlignCenter);
    m_addLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label covers just the tile; the tile's colour and shadow come from the base class's
    // paintEvent.
    m_addLabel->setGeometry(tileRect());
    QFont font = m_addLabel->font();
    font.setPixelSize(smallSized ? 26 : 40);
    font.setWeight(QFont::Light);
    m_addLabel->setFont(font);
    setRoundedTarget(m_addLabel);
    // The override uses m_addLabel, so this call has to wait until the label exists.
    applyCornerRadius();
}

void EntryAddAttachmentCollectionViewCell::applyCornerRadius() {
    EntryAttachmentCollectionViewCell::applyCornerRadius();
    QPalette palette = m_addLabel->palette();
    // Gives the plus sign the highlight colour. The label now has its own text colour, which no
    // longer follows the theme, so it is set again whenever changeEvent leads here.
    palette.setColor(QPalette::WindowText, this->palette().color(QPalette::Highlight));
    m_addLabel->setPalette(palette);
}
