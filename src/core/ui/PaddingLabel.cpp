#include "core/ui/PaddingLabel.h"

// The label's contents margins are the insets: QLabel draws its text inside
// them and adds them to its size hint and to its height for a given width.

PaddingLabel::PaddingLabel(QWidget* parent) : QLabel(parent) { applyInsets(); }

PaddingLabel::PaddingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { applyInsets(); }

void PaddingLabel::setTopInset(int inset) {
    m_top = inset;
    applyInsets();
}

void PaddingLabel::setBottomInset(int inset) {
    m_bottom = inset;
    applyInsets();
}

void PaddingLabel::setLeftInset(int inset) {
    m_left = inset;
    applyInsets();
}

void PaddingLabel::setRightInset(int inset) {
    m_right = inset;
    applyInsets();
}

void PaddingLabel::applyInsets() { setContentsMargins(m_left, m_top, m_right, m_bottom); }
