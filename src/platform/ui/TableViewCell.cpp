#include "platform/ui/TableViewCell.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

TableViewCell::TableViewCell(QWidget* parent) : QFrame(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 6, 12, 6);
    m_layout->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->hide();
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_detail->hide();
    m_accessoryMark = new QLabel(this);
    m_accessoryMark->hide();
    m_layout->addWidget(m_icon);
    m_layout->addWidget(m_text, 1);
    m_layout->addWidget(m_detail);
    m_layout->addWidget(m_accessoryMark);
    updateAccessibleName();
}

void TableViewCell::setIcon(const QIcon& icon) {
    m_icon->setPixmap(icon.pixmap(QSize(20, 20)));
    m_icon->setVisible(!icon.isNull());
}

void TableViewCell::setAccessoryType(AccessoryType type) {
    m_accessoryType = type;
    switch (type) {
    case AccessoryType::None: m_accessoryMark->clear(); break;
    case AccessoryType::DisclosureIndicator: m_accessoryMark->setText(QStringLiteral("›")); break;
    case AccessoryType::Checkmark: m_accessoryMark->setText(QStringLiteral("✓")); break;
    }
    m_accessoryMark->setVisible(type != AccessoryType::None && !m_accessoryView);
    updateAccessibleName();
}

void TableViewCell::setAccessoryView(QWidget* view) {
    if (view == m_accessoryView) return;
    delete m_accessoryView;
    m_accessoryView = view;
    if (view) m_layout->addWidget(view);
    m_accessoryMark->setVisible(!view && m_accessoryType != AccessoryType::None);
}

void TableViewCell::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void TableViewCell::updateAccessibleName() {
    // Screen readers hear the row as its texts and its check state.
    QString name = m_text->text();
    if (!m_detail->text().isEmpty()) name += QStringLiteral(", ") + m_detail->text();
    if (m_accessoryType == AccessoryType::Checkmark) name += tr(", selected");
    setAccessibleName(name);
}

void TableViewCell::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    updateAccessibleName();
}

void TableViewCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_selectionStyle != SelectionStyle::None) {
        m_pressed = true;
        update();
    }
    QFrame::mousePressEvent(event);
}

void TableViewCell::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        updateAccessibleName();
        emit activated();
    } else if (wasPressed) {
        QFrame::mouseReleaseEvent(event);
    }
}

void TableViewCell::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit activated(); return;
    case Qt::Key_Down: focusNextChild(); return;
    case Qt::Key_Up: focusPreviousChild(); return;
    default: QFrame::keyPressEvent(event);
    }
}

void TableViewCell::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Base);
    if (m_selectionStyle != SelectionStyle::None && (m_pressed || m_selected)) {
        fill = palette().color(QPalette::Highlight);
        fill.setAlpha(m_pressed ? 110 : 70);
        painter.fillRect(rect(), palette().color(QPalette::Base));
    }
    painter.fillRect(rect(), fill);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    QFrame::paintEvent(event);
}
