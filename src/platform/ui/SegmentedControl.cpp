/*
 * Shows a row of checkable buttons as one control with a single selection. Clicks and arrow keys
 * go through choose(), which alone emits valueChanged; code goes through
 * setSelectedSegmentIndex(), which sets the buttons' checks and the accessible description without
 * a signal. The button and title lists run in parallel, and the titles stay whole there while
 * fitTitles() may shorten what the buttons show. Fitting runs again after an insertion, a resize
 * and a show.
 */
#include "platform/ui/SegmentedControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(0);
    updateSegmentLook();
}

void SegmentedControl::updateSegmentLook() {
    // Styles draw a checked tool button too faintly to tell the chosen segment.
    const QPalette& p = palette();
    // The colours are written into the sheet as fixed values, so it has to be built again whenever
    // the palette changes.
    setStyleSheet(QStringLiteral("QToolButton { padding: 4px 10px; border: 1px solid %1; background: %2; color: %3; }"
                                 "QToolButton:checked { background: %4; color: %5; border-color: %4; }"
                                 "QToolButton:disabled { color: %6; }")
                      .arg(p.color(QPalette::Mid).name(), p.color(QPalette::Button).name(),
                           p.color(QPalette::ButtonText).name(), p.color(QPalette::Highlight).name(),
                           p.color(QPalette::HighlightedText).name(),
                           p.color(QPalette::Disabled, QPalette::ButtonText).name()));
}

void SegmentedControl::insertSegment(const QString& title, int index) {
    index = std::clamp(index, 0, numberOfSegments());
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(false);
    // The control is the focus stop; its buttons are for the mouse.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAccessibleName(title);
    connect(button, &QToolButton::clicked, this, [this, button] {
        // The index is looked up at the click, not captured, because later insertions move the
        // button.
        choose(static_cast<int>(m_buttons.indexOf(button)));
        setFocus(Qt::MouseFocusReason);
    });
    // The control decides the widths (fitTitles), not the titles' lengths.
    button->setMinimumWidth(1);
    m_buttons.insert(index, button);
    m_titles.insert(index, title);
    m_layout->insertWidget(index, button);
    // Keeps the same segment chosen when one is put at or before it: with 1 chosen, inserting at 0
    // makes it 2. With noSegment (-1) the test fails, as index is at least 0.
    if (m_selected >= index) ++m_selected;
    setSelectedSegmentIndex(m_selected);
    fitTitles();
}

void SegmentedControl::removeAllSegments() {
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_titles.clear();
    m_selected = noSegment;
    updateAccessibility();
}

QString SegmentedControl::titleForSegment(int index) const {
    return index >= 0 && index < m_titles.size() ? m_titles[index] : QString();
}

void SegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTitles();
}

void SegmentedControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Sized while hidden, before anyone could tell whether the titles fit.
    fitTitles();
}

void SegmentedControl::fitTitles() {
    // Also keeps the division by the number of buttons below from dividing by zero.
    if (m_buttons.isEmpty()) return;
    const QMargins margins = m_layout->contentsMargins();
    const int available = width() - margins.left() - margins.right();
    int wanted = 0;
    QList<int> padding;
    for (int i = 0; i < m_buttons.size(); ++i) {
        // The whole title goes back first; measuring one shortened earlier would make the row seem
        // to fit.
        m_buttons[i]->setText(m_titles[i]);
        const int hint = m_buttons[i]->sizeHint().width();
        wanted += hint;
        // What the button needs beyond its text (padding and border), taken off its share later to
        // find the room for the title.
        padding << hint - m_buttons[i]->fontMetrics().horizontalAdvance(m_titles[i]);
    }
    const bool cramped = wanted > available && isVisible();
    // With 200 pixels free and four segments the share is 50; a button whose padding is 22 then
    // has 28 for its title.
    const int share = std::max(1, available / static_cast<int>(m_buttons.size()));
    for (int i = 0; i < m_buttons.size(); ++i) {
        QToolButton* button = m_buttons[i];
        if (!cramped) {
            button->setMinimumWidth(1);
            button->setMaximumWidth(QWIDGETSIZE_MAX);
            continue;
        }
        // A maximum, not a fixed width: the control may still shrink, and then fits again.
        button->setMinimumWidth(1);
        button->setMaximumWidth(share);
        // Never blank: at the least "…", which the tooltip explains.
        const int room = std::max(share - padding[i], button->fontMetrics().horizontalAdvance(QChar(0x2026)));
        QString shown = button->fontMetrics().elidedText(m_titles[i], Qt::ElideRight, room);
        if (shown.isEmpty()) shown = QString(QChar(0x2026));
        button->setText(shown);
        if (shown != m_titles[i]) button->setToolTip(m_titles[i]);
    }
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An index out of range clears the selection instead of being clamped to the nearest segment.
    m_selected = index >= 0 && index < m_buttons.size() ? index : noSegment;
    for (int i = 0; i < m_buttons.size(); ++i) m_buttons[i]->setChecked(i == m_selected);
    updateAccessibility();
}

void SegmentedControl::choose(int index) {
    if (index < 0 || index >= m_buttons.size()) return;
    const bool changed = index != m_selected;
    // Done even when the index is the same: a click on the chosen button has just unchecked it,
    // and this checks it again.
    setSelectedSegmentIndex(index);
    if (changed) emit valueChanged(index);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Arrows with Ctrl, Alt or Shift go on to the base class, so shortcuts such as Alt+Left are
    // not taken as a choice. The keypad modifier is allowed because arrow keys can carry it.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            // Right means the next segment left to right, and the previous one right to left,
            // where the row is mirrored.
            const int step = (event->key() == Qt::Key_Right) != rtl ? 1 : -1;
            // With nothing chosen, a forward step starts at -1 and lands on the first segment; a
            // backward step starts past the end and lands on the last. At either end choose()
            // drops the out-of-range index, so the selection does not wrap.
            const int from = m_selected == noSegment ? (step > 0 ? -1 : numberOfSegments()) : m_selected;
            choose(from + step);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    // The buttons leave a margin free for the focus frame.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // Inset by one, the 2-pixel pen covers just the 2-pixel margin the layout leaves around the
    // buttons.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void SegmentedControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        for (QToolButton* b : m_buttons) b->setEnabled(isEnabled());
    // The flag stops a palette change raised while the style sheet is being set from restyling
    // again without end.
    if (event->type() == QEvent::PaletteChange && !m_restyling) {
        m_restyling = true;
        updateSegmentLook();
        m_restyling = false;
    }
}

void SegmentedControl::updateAccessibility() {
    // A screen reader hears the chosen segment as the control's value.
    setAccessibleDescription(titleForSegment(m_selected));
}
