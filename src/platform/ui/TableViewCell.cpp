/*
 * Lays out one table row and turns mouse and key input into signals; opening, deleting and showing
 * a menu are left to whoever is connected. The accessory type and the accessory view share the end
 * of the row, so the setter of each works out again whether the mark shows. The spoken name is
 * built from the labels and their overrides whenever it is asked for or refreshed. Press,
 * selection and flash only change state and call update(); paintEvent() layers them in one pass.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/SystemImage.h"
#include "platform/ui/AccessibilityCustomAction.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVariantAnimation>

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
    // Plain text keeps any markup in a title visible as typed instead of being rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_detail->hide();
    m_accessoryMark = new QLabel(this);
    m_accessoryMark->hide();
    m_layout->addWidget(m_icon);
    // The stretch of 1 gives the text all spare width, which pushes the detail and the accessory
    // to the far end.
    m_layout->addWidget(m_text, 1);
    m_layout->addWidget(m_detail);
    m_layout->addWidget(m_accessoryMark);
    // A screen reader opens the row as a click or Return does. Before the
    // name: its change would make a plain interface that then is replaced.
    AccessibilityCustomAction::setPressAction(this, QAccessible::ListItem, [this] { emit activated(); });
    updateAccessibleName();
    // A detail that comes later (a figure worked out, a state looked up) is heard as shown.
    AccessibilityCustomAction::setNameProvider(this, [this] { return spokenName(); });
}

void TableViewCell::setIcon(const QIcon& icon) {
    m_icon->setPixmap(icon.pixmap(QSize(20, 20)));
    // A null icon hides the label, so the layout gives its space back to the text.
    m_icon->setVisible(!icon.isNull());
}

void TableViewCell::setAccessoryType(AccessoryType type) {
    m_accessoryType = type;
    switch (type) {
    case AccessoryType::None: m_accessoryMark->clear(); break;
    case AccessoryType::DisclosureIndicator:
    case AccessoryType::DetailDisclosureButton: m_accessoryMark->setText(QStringLiteral("›")); break;
    case AccessoryType::Checkmark: m_accessoryMark->setText(QStringLiteral("✓")); break;
    }
    // The button is made on first need and afterwards only hidden or shown, so changing the type
    // back and forth neither builds a second one nor connects its signal twice.
    if (type == AccessoryType::DetailDisclosureButton && !m_accessoryButton) {
        m_accessoryButton = new QToolButton(this);
        m_accessoryButton->setIcon(SystemImage::named(QStringLiteral("info.circle")));
        m_accessoryButton->setAutoRaise(true);
        m_accessoryButton->setToolTip(tr("More Info"));
        m_accessoryButton->setAccessibleName(tr("More Info"));
        // Tab reaches it after its row; the arrow keys go from row to row.
        m_accessoryButton->setFocusPolicy(Qt::TabFocus);
        // Inserting at the mark's own index puts the button just before the mark, whatever custom
        // content was added to the layout.
        m_layout->insertWidget(m_layout->indexOf(m_accessoryMark), m_accessoryButton);
        connect(m_accessoryButton, &QToolButton::clicked, this, &TableViewCell::accessoryButtonTapped);
    }
    if (m_accessoryButton) m_accessoryButton->setVisible(type == AccessoryType::DetailDisclosureButton);
    m_accessoryMark->setVisible(type != AccessoryType::None && !m_accessoryView);
    updateAccessibleName();
}

void TableViewCell::setAccessibilityLabels(const std::optional<QString>& text, const std::optional<QString>& detail) {
    m_textAccessibilityLabel = text;
    m_detailAccessibilityLabel = detail;
    updateAccessibleName();
}

void TableViewCell::setAccessibilityHint(const QString& hint) { setAccessibleDescription(hint); }

void TableViewCell::flash() {
    // One animation serves all flashes of the row. With the InQuad curve the highlight lingers,
    // then drops: halfway, at 350 ms, progress is 0.25 and the alpha is still 140 - 35 = 105. It
    // ends at 0, which paintEvent() takes as no flash.
    if (!m_flash) {
        m_flash = new QVariantAnimation(this);
        m_flash->setDuration(700);
        m_flash->setStartValue(140);
        m_flash->setEndValue(0);
        m_flash->setEasingCurve(QEasingCurve::InQuad);
        connect(m_flash, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_flashAlpha = value.toInt();
            update();
        });
    }
    // start() does nothing on a running animation, so stopping first lets a second flash begin
    // again at full strength.
    m_flash->stop();
    m_flash->start();
}

bool TableViewCell::isFlashing() const { return m_flash && m_flash->state() == QAbstractAnimation::Running; }

void TableViewCell::setAccessoryView(QWidget* view) {
    if (view == m_accessoryView) return;
    // The cell owns its accessory view: the old one is destroyed at once, so no pointer to it may
    // be used afterwards. Passing null removes the view and brings the mark back if the type has
    // one.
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

// A text "Wi-Fi" with the detail "On" and a check mark gives "Wi-Fi, On, selected" untranslated.
// An override for the detail counts only while a detail text is set, and an empty override keeps a
// shown detail from being spoken.
QString TableViewCell::spokenName() const {
    // Screen readers hear the row as its texts and its check state.
    QString name = m_textAccessibilityLabel.value_or(m_text->text());
    const QString detail = m_detailAccessibilityLabel.value_or(m_detail->text());
    if (!m_detail->text().isEmpty() && !detail.isEmpty()) name += QStringLiteral(", ") + detail;
    if (m_accessoryType == AccessoryType::Checkmark) name += tr(", selected");
    return name;
}

void TableViewCell::updateAccessibleName() {
    setAccessibleName(spokenName());
}

// Callers set texts straight on the labels, which tells the cell nothing, so the stored name is
// brought up to date when the row appears.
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
    // The pressed state is cleared before any signal goes out, so slots find the row already
    // released. A release outside the row activates nothing, which lets the user drag off to
    // cancel.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        updateAccessibleName();
        // In double-click mode the release only moves the focus; activation then comes from
        // mouseDoubleClickEvent(). Emitting is the last step here, so no member is touched after
        // the slots have run.
        if (m_activatesOnDoubleClick) setFocus(Qt::MouseFocusReason);
        else emit activated();
    } else if (wasPressed) {
        QFrame::mouseReleaseEvent(event);
    }
}

void TableViewCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_activatesOnDoubleClick && event->button() == Qt::LeftButton) {
        emit activated();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

void TableViewCell::contextMenuEvent(QContextMenuEvent* event) {
    setFocus(Qt::PopupFocusReason);
    // Only a mouse request has a meaningful pointer position; a keyboard request opens at the
    // row's centre, for instance (199, 17) within a 400 by 36 row.
    emit contextMenuRequested(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                           : mapToGlobal(rect().center()));
}

void TableViewCell::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        emit contextMenuRequested(mapToGlobal(rect().center()));
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
        // Delete with a modifier goes to the base class, which ignores it, so the key travels on
        // to the parent. Home, End and the page keys reach the table the same way through the
        // default case.
        if (event->modifiers() == Qt::NoModifier) {
            emit deleteRequested();
            return;
        }
        QFrame::keyPressEvent(event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit activated(); return;
    case Qt::Key_Down: focusNeighbourRow(true); return;
    case Qt::Key_Up: focusNeighbourRow(false); return;
    default: QFrame::keyPressEvent(event);
    }
}

void TableViewCell::focusNeighbourRow(bool next) {
    // As Tab and Shift+Tab do, passing over the rows' info buttons.
    QWidget* candidate = this;
    // The focus chain is a ring, so coming back to this row means there is nowhere else to go; the
    // step limit bounds the walk in any case.
    for (int steps = 0; steps < 10000; ++steps) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == this) return;
        // The bit test accepts StrongFocus (11, which contains TabFocus, 1) and rejects ClickFocus
        // (2). Other focusable controls inside a row, such as a switch, do count as stops.
        if (!(candidate->focusPolicy() & Qt::TabFocus) || !candidate->isVisible() || !candidate->isEnabled())
            continue;
        const auto* row = qobject_cast<TableViewCell*>(candidate->parentWidget());
        if (row && candidate == row->accessoryButton()) continue;
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
}

void TableViewCell::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Base);
    if (m_selectionStyle != SelectionStyle::None && (m_pressed || m_selected)) {
        fill = palette().color(QPalette::Highlight);
        // The highlight is translucent, so the opaque base goes down first. A press (110) shows
        // stronger than a selection (70) and wins when both hold.
        fill.setAlpha(m_pressed ? 110 : 70);
        painter.fillRect(rect(), palette().color(QPalette::Base));
    }
    painter.fillRect(rect(), fill);
    if (m_flashAlpha > 0) {
        QColor flash = palette().color(QPalette::Highlight);
        flash.setAlpha(m_flashAlpha);
        painter.fillRect(rect(), flash);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // A pen 2 pixels wide straddles its line; the inset of 1 keeps the focus ring from being
        // clipped at the edges.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    QFrame::paintEvent(event);
}
