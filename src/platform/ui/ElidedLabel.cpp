#include "platform/ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), m_mode(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    update();
}

QString ElidedLabel::shownText() const {
    const int room = contentsRect().width() - 2 * margin() - 2 * std::max(indent(), 0);
    return fontMetrics().elidedText(text(), m_mode, std::max(room, 0));
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for "…" alone: the rest may be given to the neighbours.
    const QSize full = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QString(QChar(0x2026)));
    const int width = std::min(full.width(), ellipsis + margins.left() + margins.right() + 2 * margin());
    return {width, full.height()};
}

bool ElidedLabel::event(QEvent* event) {
    // Cut short, the label tells the whole text on hover, unless it has a tooltip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    // Whole text: the label paints itself, selection and all.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int inset = std::max(indent(), 0);
    room.adjust(inset, 0, -inset, 0);
    style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shown, foregroundRole());
}
