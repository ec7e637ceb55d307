#include "platform/ui/NavigationBar.h"

#include "platform/SystemImage.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/NavigationItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

namespace {

QToolBar* makeItemBar(QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(18, 18));
    bar->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    // The navigation bar paints the background.
    bar->setStyleSheet(QStringLiteral("QToolBar { background: transparent; border: none; }"));
    return bar;
}

}  // namespace

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigationBar"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_backButton = new QToolButton(this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setIcon(SystemImage::named(QStringLiteral("chevron.left")));
    m_backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backButton->setAutoRaise(true);
    m_backButton->setShortcut(QKeySequence::Back);
    m_backButton->setAccessibleName(tr("Back"));
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, &NavigationBar::backRequested);

    m_left = makeItemBar(this);
    m_right = makeItemBar(this);
    // A long title is cut short at its end, not clipped at both sides under the bar's items.
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("navigationTitle"));
    m_title->setAlignment(Qt::AlignCenter);

    m_leftSide = new QWidget(this);
    auto* leftLayout = new QHBoxLayout(m_leftSide);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    leftLayout->addWidget(m_backButton);
    leftLayout->addWidget(m_left);
    leftLayout->addStretch(1);

    m_rightSide = new QWidget(this);
    auto* rightLayout = new QHBoxLayout(m_rightSide);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addStretch(1);
    rightLayout->addWidget(m_right);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(m_leftSide, 1);
    layout->addWidget(m_title, 0);
    layout->addWidget(m_rightSide, 1);
    setMinimumHeight(40);
    applyAppearance();
}

void NavigationBar::setItems(NavigationItem* topItem, NavigationItem* backItem) {
    if (m_topItem) disconnect(m_topItem, nullptr, this, nullptr);
    if (m_backItem) disconnect(m_backItem, nullptr, this, nullptr);
    m_topItem = topItem;
    m_backItem = backItem;
    if (m_topItem) connect(m_topItem, &NavigationItem::changed, this, &NavigationBar::refresh);
    if (m_backItem) connect(m_backItem, &NavigationItem::changed, this, &NavigationBar::refresh);
    refresh();
}

void NavigationBar::setRootBackTitle(const std::optional<QString>& title) {
    if (title == m_rootBackTitle) return;
    m_rootBackTitle = title;
    refresh();
}

void NavigationBar::refresh() {
    m_title->setText(m_topItem ? m_topItem->title() : QString());
    m_title->setAccessibleName(m_title->text());
    BarItems::fill(m_left, m_topItem ? m_topItem->leftBarButtonItems() : QList<QAction*>());
    BarItems::fill(m_right, m_topItem ? m_topItem->rightBarButtonItems() : QList<QAction*>());
    // A button takes its action's plain symbol again whenever the action
    // changes (a new menu, enabled or not): tint it again after that.
    for (QToolBar* bar : {m_left, m_right})
        for (QAction* action : bar->actions())
            connect(action, &QAction::changed, this, &NavigationBar::tintItems,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_left->setVisible(!m_left->actions().isEmpty());
    m_right->setVisible(!m_right->actions().isEmpty());

    const bool hidesBack = m_topItem && m_topItem->hidesBackButton();
    const bool showBack = !hidesBack && ((m_backItem && m_topItem) || (!m_backItem && m_rootBackTitle));
    if (showBack) {
        QString back = m_backItem ? m_backItem->backButtonTitle().value_or(m_backItem->title()) : *m_rootBackTitle;
        if (back.isEmpty()) back = tr("Back");
        // A button reads "&" as the mark of its mnemonic: doubled, it shows as itself.
        m_backButton->setText(QString(back).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // A button's text sets its shortcut (to the text's mnemonic): the key is given again after it.
        m_backButton->setShortcut(QKeySequence::Back);
        m_backButton->setAccessibleName(tr("Back to %1").arg(back));
    }
    m_backButton->setVisible(showBack);

    QFont font = m_title->font();
    const bool large = m_prefersLargeTitles && m_topItem &&
                       m_topItem->largeTitleDisplayMode() != NavigationItem::LargeTitleDisplayMode::Never;
    font.setBold(true);
    font.setPointSizeF(QWidget::font().pointSizeF() * (large ? 1.5 : 1.0));
    m_title->setFont(font);
    applyAppearance();
    balanceSides();
}

void NavigationBar::balanceSides() {
    // Equal sides keep the title in the middle of the bar.
    m_leftSide->setMinimumWidth(0);
    m_rightSide->setMinimumWidth(0);
    const int width = std::max(m_leftSide->sizeHint().width(), m_rightSide->sizeHint().width());
    m_leftSide->setMinimumWidth(width);
    m_rightSide->setMinimumWidth(width);
}

void NavigationBar::setStandardAppearance(const BarAppearance& appearance) {
    m_standard = appearance;
    applyAppearance();
}

void NavigationBar::setScrollEdgeAppearance(const std::optional<BarAppearance>& appearance) {
    m_scrollEdge = appearance;
}

void NavigationBar::setCompactAppearance(const std::optional<BarAppearance>& appearance) { m_compact = appearance; }

void NavigationBar::setTintColor(const QColor& color) {
    m_tintColor = color;
    applyAppearance();
}

void NavigationBar::setPrefersLargeTitles(bool prefers) {
    if (prefers == m_prefersLargeTitles) return;
    m_prefersLargeTitles = prefers;
    refresh();
}

QString NavigationBar::titleText() const { return m_title->text(); }

void NavigationBar::applyAppearance() {
    // Only the roles set here are fixed; the rest follows the parent's palette.
    const bool large = m_title->font().pointSizeF() > QWidget::font().pointSizeF();
    const std::optional<QColor> titleColor = large ? m_standard.largeTitleColor : m_standard.titleColor;
    QPalette titlePalette;
    if (titleColor) titlePalette.setColor(QPalette::WindowText, *titleColor);
    m_title->setPalette(titlePalette);

    // The item bars' style sheet cuts them and their buttons off from the
    // window's palette: they would paint a hovered or pressed button in the
    // application's light colours, a white square on the bar. So they get
    // this bar's palette in full, with the bar's own fill as the button
    // colour: a hovered button is a shade of the bar and its symbol stays
    // readable, light or dark.
    QPalette buttons = palette();
    const QColor fill = fillColor();
    // The style lightens a button's colour for its panel; under light symbols
    // on a coloured bar it starts a step darker, so the panel stays close to
    // the bar and the symbol keeps its contrast.
    const bool lightSymbolsOnColour = m_tintColor.isValid() && m_tintColor.lightness() > fill.lightness() &&
                                      fill.lightness() > 60;
    const QColor panel = lightSymbolsOnColour ? fill.darker(125) : fill;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        buttons.setColor(group, QPalette::Button, panel);
        buttons.setColor(group, QPalette::Window, fill);
    }
    if (m_tintColor.isValid()) {
        buttons.setColor(QPalette::ButtonText, m_tintColor);
        buttons.setColor(QPalette::WindowText, m_tintColor);
        QColor dimmed = m_tintColor;
        dimmed.setAlphaF(0.4);
        buttons.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
        buttons.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    }
    buttons.setResolveMask(~QPalette::ResolveMask(0));
    for (QWidget* w : {static_cast<QWidget*>(m_backButton), static_cast<QWidget*>(m_left),
                       static_cast<QWidget*>(m_right)})
        w->setPalette(buttons);
    for (QToolBar* bar : {m_left, m_right})
        for (QToolButton* button : bar->findChildren<QToolButton*>()) button->setPalette(buttons);
    tintItems();
    m_backButton->setIcon(
        BarItems::tinted(SystemImage::named(QStringLiteral("chevron.left")), m_tintColor, m_backButton->iconSize()));
    update();
}

void NavigationBar::tintItems() {
    BarItems::applyTint(m_left, m_tintColor);
    BarItems::applyTint(m_right, m_tintColor);
}

QColor NavigationBar::fillColor() const {
    // A transparent bar shows what lies under it: the window's colour.
    if (m_standard.background != BarAppearance::Background::Transparent && m_standard.backgroundColor.isValid())
        return m_standard.backgroundColor;
    return palette().color(QPalette::Window);
}

void NavigationBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Light and dark: the buttons follow the window's new palette.
    if (event->type() == QEvent::PaletteChange) applyAppearance();
}

void NavigationBar::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    switch (m_standard.background) {
    case BarAppearance::Background::Transparent: return;
    case BarAppearance::Background::Opaque:
        painter.fillRect(rect(), fillColor());
        return;
    case BarAppearance::Background::Default:
        painter.fillRect(rect(), fillColor());
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
        return;
    }
}

NavigationItem* NavigationBar::topItem() const { return m_topItem; }
