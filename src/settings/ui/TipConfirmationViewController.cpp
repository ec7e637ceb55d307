/*
 * Shows the last step before a tip: the price, the kind of payment, its terms, the Confirm and
 * Back buttons, and links to two legal pages. configure stores the texts and viewDidLoad copies
 * them into the labels, so configure has to be called before the view loads. Confirming leaves the
 * page and then runs the purchase callback, while Back just leaves. The two addresses are read as
 * the view loads, and they decide whether their links are enabled.
 */
#include "settings/ui/TipConfirmationViewController.h"

#include "core/BuildSettings.h"
#include "platform/WebLinks.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollingColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The line breaks shape the text on screen; viewDidLoad turns them into spaces when a screen
// reader is running.
const QString kOneTimeTerms = QStringLiteral(
    "Tipping will support future development of the app.\n(just take note that NO new features will be unlocked by "
    "tipping)\n\nYour store account will be charged once for the payment after confirmation.\nYou might not be able "
    "to tip the same option more than once.");
const QString kSubscriptionTerms = QStringLiteral(
    "Tipping will support future development of the app.\n(just take note that NO new features will be unlocked by "
    "tipping)\n\nThis subscription to tip every month renews automatically unless it's turned off or cancelled "
    "(through your account settings) at least 24 hours before the end of the current period. Your store account "
    "will be charged when payment is confirmed, and for auto-renewal within 24 hours prior to the end of the current "
    "period at the selected price. It is not possible for you to subscribe to this more than once per account.");

QLabel* makeTipLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Text can be selected with the mouse only, which keeps the labels out of the tab order of the
    // buttons.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

TipConfirmationViewController::TipConfirmationViewController(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("tipConfirmation"));
    setTitle(QStringLiteral("Confirm Tip"));
}

QString TipConfirmationViewController::noAddressToolTip() {
    return QStringLiteral("This build has no address for it.");
}

// Fills the stored texts and touches no label, since the labels are created in viewDidLoad. A call
// after that changes nothing on screen. The same flag picks the line under the price and the long
// terms, so the two cannot disagree.
void TipConfirmationViewController::configure(const QString& price, bool oneTime) {
    m_infoLabelCache = QStringLiteral("Please confirm your tip of:");
    m_priceLabelCache = price;
    m_info2LabelCache =
        oneTime ? QStringLiteral("This is a one-time payment.") : QStringLiteral("This subscription renews automatically.");
    m_warningLabelCache = oneTime ? kOneTimeTerms : kSubscriptionTerms;
}

void TipConfirmationViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    QVBoxLayout* column =
        ScrollingColumn::install(this, QStringLiteral("tipConfirmationScroll"), QMargins(24, 24, 24, 24), 12);
    // The labels and buttons are created as children of the widget that holds the column, so they
    // scroll with it.
    QWidget* content = column->parentWidget();

    m_infoLabel = makeTipLabel(content, QStringLiteral("tipInfoLabel"));
    m_priceLabel = makeTipLabel(content, QStringLiteral("tipPriceLabel"));
    QFont priceFont = m_priceLabel->font();
    // Sized relative to the label's own font, so it follows the user's font: 10 points become 16
    // here, and 9 for the terms below.
    priceFont.setPointSizeF(priceFont.pointSizeF() * 1.6);
    priceFont.setBold(true);
    m_priceLabel->setFont(priceFont);
    m_info2Label = makeTipLabel(content, QStringLiteral("tipInfo2Label"));
    m_warningLabel = makeTipLabel(content, QStringLiteral("tipWarningLabel"));
    QFont small = m_warningLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_warningLabel->setFont(small);
    m_warningLabel->setForegroundRole(QPalette::PlaceholderText);

    const bool reader = Accessibility::isScreenReaderRunning();
    // A text never configured comes out empty. With a screen reader running, each line break
    // becomes one space, so "app.\n(just" is read as "app. (just" and a blank line leaves two
    // spaces. The price and the line under it are passed with flatten off and stay as they are.
    const auto shown = [reader](const std::optional<QString>& cache, bool flatten) {
        QString text = cache.value_or(QString());
        if (reader && flatten) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text;
    };
    m_infoLabel->setText(shown(m_infoLabelCache, true));
    m_priceLabel->setText(shown(m_priceLabelCache, false));
    m_info2Label->setText(shown(m_info2LabelCache, false));
    m_warningLabel->setText(shown(m_warningLabelCache, true));
    // Has to follow the setText calls: the name is a copy of the text at this moment and does not
    // follow later changes.
    for (QLabel* label : {m_infoLabel, m_priceLabel, m_info2Label, m_warningLabel})
        label->setAccessibleName(label->text());

    m_confirm = new QPushButton(QStringLiteral("Confirm Tip"), content);
    m_confirm->setObjectName(QStringLiteral("confirmTipButton"));
    m_confirm->setDefault(true);
    m_confirm->setAutoDefault(true);
    m_confirm->setToolTip(QStringLiteral("Start the payment (Return)"));
    m_confirm->setAccessibleName(QStringLiteral("Confirm Tip"));
    m_back = new QPushButton(QStringLiteral("Back"), content);
    m_back->setObjectName(QStringLiteral("tipBackButton"));
    m_back->setToolTip(QStringLiteral("Back to the tip jar without tipping"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    connect(m_confirm, &QPushButton::clicked, this, &TipConfirmationViewController::confirmPurchase);
    connect(m_back, &QPushButton::clicked, this, &TipConfirmationViewController::goBack);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_confirm);
    buttons->addStretch();

    // Kept in members so that the address opened on a click is the same one that was tested for
    // the link.
    m_termsAddress = BuildSettings::termsURL();
    m_privacyAddress = BuildSettings::privacyURL();
    // A link without a usable address stays visible but disabled, and its tool tip gives the
    // reason. A disabled button sends no click, so TapTerms and TapPrivacyPolicy are not reached
    // from it. The lambda captures by reference and must not be kept beyond this method.
    const auto makeLink = [&](const QString& text, const QString& name, const QUrl& address, const QString& tip) {
        auto* link = new QPushButton(text, content);
        link->setObjectName(name);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setAccessibleName(text);
        const bool usable = WebLinks::isWebAddress(address);
        link->setEnabled(usable);
        link->setToolTip(usable ? tip : noAddressToolTip());
        return link;
    };
    m_terms = makeLink(QStringLiteral("Terms and Conditions"), QStringLiteral("tipTermsLink"), m_termsAddress,
                       QStringLiteral("Open the terms and conditions in your browser"));
    m_privacy = makeLink(QStringLiteral("Privacy Policy"), QStringLiteral("tipPrivacyLink"),
                         m_privacyAddress, QStringLiteral("Open the privacy policy in your browser"));
    connect(m_terms, &QPushButton::clicked, this, &TipConfirmationViewController::TapTerms);
    connect(m_privacy, &QPushButton::clicked, this, &TipConfirmationViewController::TapPrivacyPolicy);
    auto* links = new QHBoxLayout;
    links->addStretch();
    links->addWidget(m_terms);
    links->addWidget(m_privacy);
    links->addStretch();

    column->addWidget(m_infoLabel);
    column->addWidget(m_priceLabel);
    column->addWidget(m_info2Label);
    column->addSpacing(8);
    column->addLayout(buttons);
    column->addSpacing(8);
    column->addWidget(m_warningLabel);
    column->addLayout(links);
    column->addStretch();
    // Tab goes from Confirm to Back, then to the two links. It is set by hand because Back stands
    // to the left of Confirm on screen.
    setTabOrder(m_confirm, m_back);
    setTabOrder(m_back, m_terms);
    setTabOrder(m_terms, m_privacy);
    // Focus given to the page as a whole lands on the Confirm button.
    setFocusProxy(m_confirm);

    // Done last, when the labels have their texts and names and everything is in the layout, so
    // the reader is pointed at a finished page.
    if (reader) Accessibility::postScreenChanged(m_infoLabel);
}

void TipConfirmationViewController::confirmPurchase() {
    // The purchase runs after the page has gone: the tip jar shows its progress.
    std::function<void()> purchase = purchaseManager;
    // Popping may destroy this page together with its purchaseManager member, which is why the
    // local copy is called afterwards. Do not use any member below this line. With no callback
    // set, confirming only closes the page.
    if (NavigationController* stack = navigationController()) stack->popViewController(true);
    if (purchase) purchase();
}

// Leaves without calling purchaseManager, so no payment starts. Outside a navigation stack nothing
// happens.
void TipConfirmationViewController::goBack() {
    if (NavigationController* stack = navigationController()) stack->popViewController(true);
}

void TipConfirmationViewController::TapTerms() {
    WebLinks::open(m_termsAddress);
}

void TipConfirmationViewController::TapPrivacyPolicy() {
    WebLinks::open(m_privacyAddress);
}
