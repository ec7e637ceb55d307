/*
 * Builds the alert's widgets in viewDidLoad from the texts, actions and text field setups gathered
 * before, and fits them to the alert's width at each resize. The actions, their enabled flags and
 * the buttons are parallel lists under one index, which is also what a button's click hands on. A
 * click and Escape both end in triggerAction, which lets a single action through and, for a
 * presented alert, runs it once the dismissal is done.
 */
#include "platform/ui/AlertController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Alerts with more buttons than this stack them, as action sheets do.
constexpr int kMaxButtonsInRow = 3;
}

AlertController::AlertController(const QString& title, const QString& message, Style preferredStyle,
                                 QWidget* parent)
    : ViewController(parent), m_message(message), m_style(preferredStyle) {
    setObjectName(QStringLiteral("alert"));
    setTitle(title);
}

// Before the view is loaded only the text is stored, and viewDidLoad makes the label from it. An
// empty message hides the label, so the layout gives it no room.
void AlertController::setMessage(const QString& message) {
    m_message = message;
    if (m_messageLabel) {
        m_messageLabel->setText(message);
        m_messageLabel->setVisible(!message.isEmpty());
    }
}

void AlertController::addAction(const AlertAction& action) {
    m_actions.append(action);
    m_enabled.append(true);
}

void AlertController::addTextField(std::function<void(QLineEdit*)> configure) {
    m_textFieldSetups.append(std::move(configure));
}

// Before loading only the flag changes and makeButton applies it later. triggerAction reads the
// flag as well, so a disabled action cannot be run by Escape or a direct call either.
void AlertController::setActionEnabled(int index, bool enabled) {
    if (index < 0 || index >= m_enabled.size()) return;
    m_enabled[index] = enabled;
    if (index < m_buttons.size()) m_buttons[index]->setEnabled(enabled);
}

void AlertController::viewDidLoad() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    m_titleLabel = new QLabel(title(), this);
    m_titleLabel->setObjectName(QStringLiteral("alertTitle"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    m_titleLabel->setFont(bold);
    m_titleLabel->setVisible(!title().isEmpty());
    connect(this, &ViewController::titleChanged, m_titleLabel, [this](const QString& text) {
        m_titleLabel->setText(text);
        m_titleLabel->setVisible(!text.isEmpty());
    });
    layout->addWidget(m_titleLabel);

    m_messageLabel = new QLabel(m_message, this);
    m_messageLabel->setObjectName(QStringLiteral("alertMessage"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messageLabel->setVisible(!m_message.isEmpty());
    layout->addWidget(m_messageLabel);

    for (const auto& setup : m_textFieldSetups) {
        auto* field = new QLineEdit(this);
        if (setup) setup(field);
        m_textFields.append(field);
        layout->addWidget(field);
    }

    layout->addSpacing(6);
    // An alert with three buttons gets a row, one with four a column; an action sheet gets a
    // column whatever the count.
    const bool column = m_style == Style::ActionSheet || m_actions.size() > kMaxButtonsInRow;
    QBoxLayout* buttons = column ? static_cast<QBoxLayout*>(new QVBoxLayout)
                                 : static_cast<QBoxLayout*>(new QHBoxLayout);
    buttons->setSpacing(column ? 6 : 8);
    if (!column) buttons->addStretch(1);
    for (int i = 0; i < m_actions.size(); ++i) buttons->addWidget(makeButton(i));
    layout->addLayout(buttons);
    if (!column) m_buttonRow = buttons;

    // A preferred index that matches no button counts as none. With a Cancel action at 0 and a
    // Default one at 1, the loop then picks 1; without a Default action the value stays -1 and
    // viewDidAppear sets no default button.
    int preferred = -1;
    if (m_preferredAction && *m_preferredAction >= 0 && *m_preferredAction < m_buttons.size()) {
        preferred = *m_preferredAction;
    } else {
        for (int i = 0; i < m_actions.size(); ++i) {
            if (m_actions[i].style() == AlertAction::Style::Default) {
                preferred = i;
                break;
            }
        }
    }
    m_defaultButton = preferred;

    // Text fields take the focus ahead of any button, so typing can start at once.
    if (!m_textFields.isEmpty()) setFocusProxy(m_textFields.first());
    else if (preferred >= 0) setFocusProxy(m_buttons[preferred]);
    else if (!m_buttons.isEmpty()) setFocusProxy(m_buttons.first());

    // The width it prefers; in a narrower window it makes do with what its buttons need.
    const int width = column ? 300 : 380;
    // The size hint may widen the alert beyond 300 or 380. Its height stands in where the layout
    // has nothing that wraps and so gives no height for a width.
    setPreferredContentSize(QSize(std::max(width, sizeHint().width()), layout->heightForWidth(width) > 0
                                                                            ? layout->heightForWidth(width)
                                                                            : sizeHint().height()));
}

// Adds up size hints, which stay the same when the row is stacked, so the answer does not depend
// on the present direction. Three buttons of 80 with a spacing of 8 and margins of 20 need 240 +
// 16 + 40 = 296. With two or more buttons m_buttonRow must be set.
int AlertController::rowWidth() const {
    int width = 0;
    for (QPushButton* button : m_buttons) width += button->sizeHint().width();
    if (m_buttons.size() > 1) width += m_buttonRow->spacing() * int(m_buttons.size() - 1);
    const QMargins margins = layout()->contentsMargins();
    return width + margins.left() + margins.right();
}

// Counts the widest single button in place of the whole row; otherwise the row would keep the
// alert from ever getting narrow enough to stack. The result can only lower the base class's
// width, and the height is left as it was.
QSize AlertController::minimumSizeHint() const {
    QSize size = ViewController::minimumSizeHint();
    if (!m_buttonRow || !layout()) return size;
    int widest = 0;
    for (int i = 0; i < layout()->count(); ++i)
        if (layout()->itemAt(i)->layout() != m_buttonRow) widest = std::max(widest, layout()->itemAt(i)->minimumSize().width());
    for (QPushButton* button : m_buttons) widest = std::max(widest, button->sizeHint().width());
    const QMargins margins = layout()->contentsMargins();
    size.setWidth(std::min(size.width(), widest + margins.left() + margins.right()));
    return size;
}

void AlertController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    updateButtonDirection();
    keepTextWhole();
}

void AlertController::paintEvent(QPaintEvent* event) {
    ViewController::paintEvent(event);
    // The alert is the colour of the window beneath it (the picker, the main
    // window), and a window manager may give it no frame or shadow: its own
    // edge keeps its text from floating on what lies under it.
    const QColor window = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    // Goes 35 hundredths of the way from the window's colour to the text's: from 240 to 0 a
    // channel becomes 240 - 84 = 156.
    const auto mix = [](int a, int b) { return a + (b - a) * 35 / 100; };
    QPainter painter(this);
    painter.setPen(QColor(mix(window.red(), text.red()), mix(window.green(), text.green()),
                          mix(window.blue(), text.blue())));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so without
    // the shrinking the right and bottom edges would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void AlertController::keepTextWhole() {
    // The window the alert sits in may be smaller than the alert wants (a
    // notice over another alert, a narrow window): the labels still take
    // the height their wrapped text needs at this width, and the alert's
    // smallest size with them.
    if (!layout() || !m_titleLabel || !m_messageLabel) return;
    const QMargins margins = layout()->contentsMargins();
    const int width = this->width() - margins.left() - margins.right();
    for (QLabel* label : {m_titleLabel, m_messageLabel}) {
        const int needed = label->text().isEmpty() ? 0 : label->heightForWidth(width);
        // Set only when it differs, so a resize that leaves the wrapping alone does not ask for
        // another layout.
        if (label->minimumHeight() != std::max(0, needed)) label->setMinimumHeight(std::max(0, needed));
    }
}

void AlertController::updateButtonDirection() {
    if (!m_buttonRow) return;
    // A row that fits exactly stays a row: needing 296, it lies side by side at a width of 296 and
    // stacks at 295.
    const QBoxLayout::Direction direction =
        rowWidth() <= width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_buttonRow->direction() != direction) m_buttonRow->setDirection(direction);
}

void AlertController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Set once the alert is in its dialog, which otherwise picks the first button.
    if (m_defaultButton >= 0) m_buttons[m_defaultButton]->setDefault(true);
}

QPushButton* AlertController::makeButton(int index) {
    const AlertAction& action = m_actions[index];
    // An ampersand in a title is shown, not taken for a mnemonic ("Discard & Close").
    auto* button = new QPushButton(QString(action.title()).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
    button->setObjectName(QStringLiteral("alertButton%1").arg(index));
    button->setAccessibleName(action.title());
    button->setEnabled(m_enabled[index]);
    if (action.style() == AlertAction::Style::Destructive) {
        QPalette p;
        const bool dark = traitCollection().userInterfaceStyle == UserInterfaceStyle::Dark;
        p.setColor(QPalette::ButtonText, dark ? QColor(255, 69, 58) : QColor(255, 59, 48));
        button->setPalette(p);
        button->setAccessibleDescription(tr("Destructive"));
    }
    // Comes after the destructive branch on purpose: the action's own hint replaces the general
    // "Destructive".
    if (!action.accessibilityHint().isEmpty()) button->setAccessibleDescription(action.accessibilityHint());
    connect(button, &QPushButton::clicked, this, [this, index] { triggerAction(index); });
    m_buttons.append(button);
    return button;
}

void AlertController::triggerAction(int index) {
    if (index < 0 || index >= m_actions.size() || m_triggered || !m_enabled[index]) return;
    // Set before anything else happens and not reset, so a second click while the alert is being
    // dismissed does nothing.
    m_triggered = true;
    // A copy, captured by value below, so that running the action does not depend on the alert or
    // its list still being there after the dismissal.
    const AlertAction action = m_actions[index];
    if (presentingViewController()) {
        dismiss(true, [action] { action.run(); });
    } else {
        action.run();
    }
}

// Only the first cancel action is tried. If it is disabled, triggerAction turns it away and the
// alert stays open.
void AlertController::dismissRequestedByUser() {
    for (int i = 0; i < m_actions.size(); ++i) {
        if (m_actions[i].style() == AlertAction::Style::Cancel) {
            triggerAction(i);
            return;
        }
    }
}
