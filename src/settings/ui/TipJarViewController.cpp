/*
 * Runs a tipping page: it builds the buttons, labels them with the store's prices, and turns the
 * store's transaction updates into button tints, alerts and busy states. A tap goes through
 * tapTipButton and chooseTip to a segue, where prepareForSegue hands the confirmation page a
 * closure that calls purchase. The outcome does not come back from that call but through
 * updatedTransactions, which shares handleTransactions with the silent pass made on each
 * appearance. The buttons stay off until the product request is answered, and again while a
 * transaction runs. A stored flag remembers an earlier tip and changes both the greeting and the
 * first tap.
 */
#include "settings/ui/TipJarViewController.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollingColumn.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TextViews.h"
#include "settings/ui/CheerView.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "settings/ui/TipConfirmationViewController.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kTitle = QStringLiteral("Tip Jar");
const QString kShowConfirmation = QStringLiteral("showConfirmationView");
// The dynamic property that holds a button's tint. tint() reads it back, so the colour need not be
// parsed out of the style sheet.
const char* const kTintProperty = "tipTint";

// Joins the paragraphs with a blank line. viewDidLoad looks for that same separator when it
// shortens the gaps for a screen reader, so the two must change together.
QString tipJarIntroduction() {
    return QStringList{
        QStringLiteral("Hello, and thank you for opening the tip jar!"),
        QStringLiteral("Being the only person behind the development of Penmoor since 2015, I've poured in a lot of "
                       "effort to continuously maintain Penmoor and keep it free for all, and I hope you can see that "
                       "as you use the app."),
        QStringLiteral("If you really like Penmoor and would like to support me as an individual behind the "
                       "development of the app, you sure can!"),
        QStringLiteral("I do not expect you to tip nor require you to do so, as Penmoor is intended to be completely "
                       "free, but it would be incredibly appreciated if you do provide a small donation! :)"),
        QStringLiteral("Select an option from below to continue."),
    }
        .join(QStringLiteral("\n\n"));
}

// The alert has no parent to own it, so its deletion is posted here; deleteLater waits for the
// event loop instead of destroying it inside this call.
void showTipJarAlert(const QString& title, const QString& message) {
    auto* alert = new AlertView(title, message, QStringLiteral("OK"));
    alert->show();
    alert->deleteLater();
}

}  // namespace

QString TipJarViewController::priceText(const StoreProduct& product) {
    // Callers take an empty result as "no price known". A price of zero passes and is formatted;
    // negative, infinite and NaN values do not.
    if (product.priceLocale.isEmpty() || !std::isfinite(product.price) || product.price < 0) return {};
    const QLocale locale(product.priceLocale);
    // An unknown name gives the neutral locale, which knows no currency.
    if (locale.language() == QLocale::C) return {};
    // The locale decides symbol, separators and decimals together: 4.99 with "en_US" reads $4.99.
    return locale.toCurrencyString(product.price);
}

// Takes the shared store but makes no widgets; the buttons are null until viewDidLoad runs.
TipJarViewController::TipJarViewController(QWidget* parent) : ViewController(parent), m_store(PurchaseStore::current()) {
    setObjectName(QStringLiteral("tipJar"));
    setTitle(kTitle);
}

TipJarViewController::~TipJarViewController() {
    // The page can be destroyed while still shown, without viewDidDisappear having run. The store
    // would then keep a dangling observer. The shared pointer keeps the store alive for this call.
    if (m_observing) m_store->removeTransactionObserver(this);
}

// The one table that ties product, title and button together. Its order is also the order of the
// buttons on the page. It is rebuilt on each call, so it picks up the buttons once viewDidLoad has
// made them; before that they are null.
QList<TipJarViewController::Tip> TipJarViewController::tips() const {
    return {{SMALL_TIP_ID, QStringLiteral("Small Tip"), m_smallTipButton},
            {MEDIUM_TIP_ID, QStringLiteral("Medium Tip"), m_mediumTipButton},
            {LARGE_TIP_ID, QStringLiteral("Large Tip"), m_largeTipButton},
            {CONTINUOUS_TIP_ID, QStringLiteral("Continuous Tip"), m_continuousTipButton}};
}

// Null for a product that is not in the table, and also before the page has loaded, so callers
// check the result.
QPushButton* TipJarViewController::buttonFor(const QString& productIdentifier) const {
    for (const Tip& tip : tips())
        if (tip.productIdentifier == productIdentifier) return tip.button;
    return nullptr;
}

// The null check matters before loading, when every button in the table is null and a null
// argument would match the first tip.
QString TipJarViewController::productIdentifierFor(const QPushButton* button) const {
    for (const Tip& tip : tips())
        if (button && tip.button == button) return tip.productIdentifier;
    return {};
}

void TipJarViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Follows the light or dark override of the stack's first page, so this page does not differ
    // from the one it was opened from.
    if (NavigationController* stack = navigationController(); stack && !stack->viewControllers().isEmpty())
        setOverrideUserInterfaceStyle(stack->viewControllers().first()->overrideUserInterfaceStyle());

    auto* done = new QAction(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("tipJarDoneItem"));
    done->setToolTip(QStringLiteral("Close Settings (Esc)"));
    connect(done, &QAction::triggered, this, &TipJarViewController::doneTapped);
    navigationItem()->setRightBarButtonItems({done});

    QVBoxLayout* column = ScrollingColumn::install(this, QStringLiteral("tipJarScroll"), QMargins(20, 16, 20, 20), 10);
    QWidget* content = column->parentWidget();

    m_textView = new QTextBrowser(content);
    m_textView->setObjectName(QStringLiteral("tipJarText"));
    m_textView->setAccessibleName(QStringLiteral("About tipping"));
    m_textView->setReadOnly(true);
    // A click on a link must not make the text view navigate away from the introduction.
    m_textView->setOpenLinks(false);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setMinimumHeight(160);
    // Lets the page's own background show through behind the text.
    m_textView->viewport()->setAutoFillBackground(false);
    column->addWidget(m_textView, 1);

    // Makes a button without text. requestProducts titles the tip buttons, and the restore button
    // gets its text below.
    const auto makeButton = [content](const QString& name, const QString& toolTip) {
        auto* button = new QPushButton(content);
        button->setObjectName(name);
        button->setToolTip(toolTip);
        button->setMinimumHeight(36);
        button->setAutoDefault(true);
        return button;
    };
    m_smallTipButton = makeButton(QStringLiteral("smallTipButton"), QStringLiteral("Leave a small one-time tip"));
    m_mediumTipButton = makeButton(QStringLiteral("mediumTipButton"), QStringLiteral("Leave a medium one-time tip"));
    m_largeTipButton = makeButton(QStringLiteral("largeTipButton"), QStringLiteral("Leave a large one-time tip"));
    m_continuousTipButton =
        makeButton(QStringLiteral("continuousTipButton"), QStringLiteral("Tip every month, until you cancel"));
    m_restoreTipsButton = makeButton(QStringLiteral("restoreTipsButton"),
                                     QStringLiteral("Find the tips you made before and mark them in green"));
    m_restoreTipsButton->setText(QStringLiteral("Restore Purchases"));
    m_restoreTipsButton->setAccessibleName(QStringLiteral("Restore Purchases"));
    m_restoreTipsButton->setFlat(true);
    // Needs all four tip buttons, since tips() copies the pointers as they are now.
    for (const Tip& tip : tips()) {
        column->addWidget(tip.button);
        // Captures the button pointer by value: the tips() list is a temporary and its entries are
        // gone after the loop.
        connect(tip.button, &QPushButton::clicked, this, [this, button = tip.button] { tapTipButton(button); });
    }
    m_noStoreLabel = new QLabel(QStringLiteral("This computer has no store to tip through, so tipping is not "
                                               "available here. Everything in Penmoor is yours without a tip."),
                                content);
    m_noStoreLabel->setObjectName(QStringLiteral("tipJarNoStore"));
    m_noStoreLabel->setWordWrap(true);
    m_noStoreLabel->setAlignment(Qt::AlignCenter);
    m_noStoreLabel->setAccessibleName(m_noStoreLabel->text());
    // Hidden until productsReceived knows whether there is a store.
    m_noStoreLabel->hide();
    column->addWidget(m_noStoreLabel);
    column->addSpacing(6);
    column->addWidget(m_restoreTipsButton);
    connect(m_restoreTipsButton, &QPushButton::clicked, this, &TipJarViewController::tapRestorePurchases);
    setFocusProxy(m_smallTipButton);

    // Comes after the buttons and the no-store label are made, because the request and its answer
    // change them all.
    requestProducts();

    QString introduction = tipJarIntroduction();
    const bool reader = Accessibility::isScreenReaderRunning();
    // A reader would meet each blank line as an empty stop between paragraphs, so single breaks
    // are used.
    if (reader) introduction.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    m_textView->setPlainText(introduction);
    if (reader) Accessibility::postScreenChanged(m_textView);

    m_confettiView = new CheerView(this);
    m_confettiView->config.particle = Particle::confetti(Particle::all());
    // Gives every cell the same rate, lifetime and direction, whatever the particle set brought
    // along.
    m_confettiView->config.customize = [](QList<EmitterCell>& cells) {
        for (EmitterCell& cell : cells) {
            cell.birthRate = 5;
            cell.lifetime = 5;
            cell.emissionLongitude = M_PI;
            cell.emissionRange = M_PI;
        }
    };
    // Greets someone who has tipped before with two seconds of confetti, from second one to second
    // three. The view is the timers' context object, so neither fires after it is destroyed.
    if (UserDefaults::standard().boolValue(kHasTippedBefore).value_or(false)) {
        QPointer<CheerView> confetti = m_confettiView;
        QTimer::singleShot(1000, m_confettiView, [confetti] { confetti->start(); });
        QTimer::singleShot(3000, m_confettiView, [confetti] { confetti->stop(); });
    }
    print(QStringLiteral("Tip Jar Loaded."), true);
}

void TipJarViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The flag keeps adding and removing the observer in pairs, even if the page is told twice
    // that it appeared.
    if (!m_observing) {
        m_store->addTransactionObserver(this);
        m_observing = true;
    }
    // Catches up with transactions the store lists from before the page observed it. Passing true
    // leaves out alerts and confetti, but tints, the tipped flag and the finishing of transactions
    // still apply.
    handleTransactions(m_store->transactions(), true);
    scrollTextToStart();
}

void TipJarViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (m_observing) m_store->removeTransactionObserver(this);
    m_observing = false;
}

// Puts the plain titles back and switches the buttons off until the answer arrives, so no tip can
// be chosen before its product is known.
void TipJarViewController::requestProducts() {
    for (const Tip& tip : tips()) {
        tip.button->setText(tip.title);
        tip.button->setAccessibleName(tip.title);
    }
    setButtonsEnabled(false);
    // Replacing the token expires the weak copy held by an earlier request. Destroying the page
    // expires it too, which is why the callback tests the token before it touches any member.
    m_requestToken = std::make_shared<int>(0);
    std::weak_ptr<int> token = m_requestToken;
    m_store->requestProducts({SMALL_TIP_ID, MEDIUM_TIP_ID, LARGE_TIP_ID, CONTINUOUS_TIP_ID}, this,
                             [this, token](const QList<StoreProduct>& products) {
                                 if (token.expired()) return;
                                 print(QStringLiteral("Products requested"), true);
                                 productsReceived(products);
                             });
}

// Works product by product, so a partial answer is fine: a tip without a product or a readable
// price keeps its plain title. The buttons come on in that case too, and chooseTip reports a tip
// the store did not return.
void TipJarViewController::productsReceived(const QList<StoreProduct>& products) {
    m_iapProducts = products;
    const bool reader = Accessibility::isScreenReaderRunning();
    for (const StoreProduct& product : products) {
        QPushButton* button = buttonFor(product.productIdentifier);
        if (!button) continue;
        const QString price = priceText(product);
        if (price.isEmpty()) continue;
        QString title;
        for (const Tip& tip : tips())
            if (tip.button == button) title = tip.title + QStringLiteral(" - ") + price;
        QString spoken = title;
        // The continuous tip differs between eye and ear: at $0.99 the title ends in "$0.99/month"
        // and the spoken name in "$0.99 per month". With a screen reader running, the spoken form
        // is also the visible text.
        if (product.productIdentifier == CONTINUOUS_TIP_ID) {
            title += QStringLiteral("/month");
            spoken += QStringLiteral(" per month");
        }
        button->setText(reader ? spoken : title);
        button->setAccessibleName(spoken);
    }
    // No products and no payments: there is no store, and no button could work.
    m_noStore = products.isEmpty() && !m_store->canMakePayments();
    // m_noStore must be settled before setButtonsEnabled, which refuses to enable anything while
    // it is set.
    m_noStoreLabel->setVisible(m_noStore);
    setButtonsEnabled(true);
    // From here on restorePage may switch the buttons back on after a transaction.
    m_pricingLoaded = true;
}

// A missing store overrides a request to enable, so callers need not check for it themselves.
void TipJarViewController::setButtonsEnabled(bool enabled) {
    enabled = enabled && !m_noStore;
    for (const Tip& tip : tips()) tip.button->setEnabled(enabled);
    m_restoreTipsButton->setEnabled(enabled);
}

// A first tip goes straight to the confirmation page; after an earlier tip the user is asked
// first.
void TipJarViewController::tapTipButton(QPushButton* sender) {
    print(QStringLiteral("Attempted to tip."), true);
    if (!UserDefaults::standard().boolValue(kHasTippedBefore).value_or(false)) {
        chooseTip(sender);
        return;
    }
    auto* alert = new AlertController(
        QStringLiteral("Re-tip Confirmation"),
        QStringLiteral("You seemed to have tipped before. Are you sure you want try to tip again?\n\nPS: You'll be "
                       "routed to a confirmation page before the tip is initiated."));
    // The alert's answer comes later, when the page or the button may be gone, so both are held
    // weakly.
    QPointer<TipJarViewController> self(this);
    QPointer<QPushButton> button(sender);
    alert->addAction(AlertAction(QStringLiteral("Tip"), AlertAction::Style::Default, [self, button](const AlertAction&) {
        if (self && button) self->chooseTip(button);
    }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    present(alert, true);
}

// Looks the product up in the last answer from the store; a button whose product was not in it
// ends in an alert instead of a segue.
void TipJarViewController::chooseTip(QPushButton* sender) {
    const QString id = productIdentifierFor(sender);
    const StoreProduct* chosen = nullptr;
    if (!id.isEmpty())
        for (const StoreProduct& product : std::as_const(m_iapProducts))
            if (product.productIdentifier == id) {
                chosen = &product;
                break;
            }
    if (!chosen) {
        showTipJarAlert(QStringLiteral("Error"), QStringLiteral("The store does not offer this option now."));
        return;
    }
    print(QStringLiteral("Product selected: ") + chosen->productIdentifier, true);
    // Carries the product to prepareForSegue as three properties, whose names must match there.
    // The object lives on the stack, so it must be read before performSegue returns and not be
    // kept.
    QObject productSender;
    productSender.setProperty("productIdentifier", chosen->productIdentifier);
    productSender.setProperty("price", chosen->price);
    productSender.setProperty("priceLocale", chosen->priceLocale);
    performSegue(kShowConfirmation, &productSender);
}

void TipJarViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender) {
    auto* confirmation = qobject_cast<TipConfirmationViewController*>(segue.destination());
    // Leaves alone any segue that goes to another page or brings no product.
    if (!confirmation || !sender || !sender->property("productIdentifier").isValid()) return;
    StoreProduct product;
    product.productIdentifier = sender->property("productIdentifier").toString();
    product.price = sender->property("price").toDouble();
    product.priceLocale = sender->property("priceLocale").toString();
    const QString price = priceText(product);
    // Without a price the confirmation page gets neither terms nor a purchase to run.
    if (price.isEmpty()) return;
    // The flag says whether the tip is one-time. The monthly one passes false and a price such as
    // "$0.99 every month".
    if (product.productIdentifier == CONTINUOUS_TIP_ID) confirmation->configure(price + QStringLiteral(" every month"), false);
    else confirmation->configure(price, true);
    QPointer<TipJarViewController> self(this);
    // The product is captured by value because the local one ends with this method. The page is
    // held weakly, so a late confirmation does nothing once it is gone.
    confirmation->purchaseManager = [self, product] {
        if (self) self->purchase(product);
    };
}

// Asks again whether payments are allowed, as the button being enabled does not prove it. Adding
// the payment only starts it; the result arrives as transaction updates.
void TipJarViewController::purchase(const StoreProduct& product) {
    if (!m_store->canMakePayments()) {
        showTipJarAlert(QStringLiteral("Error"), QStringLiteral("Purchases are disabled on this computer."));
        return;
    }
    print(QStringLiteral("Attempted Product Purchase: ") + product.productIdentifier, true);
    m_store->addPayment(product);
}

void TipJarViewController::tapRestorePurchases() {
    // The pointer doubles as the "restore is running" mark, so a second tap while the alert waits
    // does nothing.
    if (m_restoreTransactionAlert) return;
    m_restoreTransactionAlert = new AlertView(std::nullopt, std::nullopt, std::nullopt, this);
    m_restoreTransactionAlert->setTitle(QStringLiteral("Restoring Transactions"));
    m_restoreTransactionAlert->setMessage(QStringLiteral("Please wait..."));
    m_restoreTransactionAlert->show();
    // Called last, so that an answer coming at once already finds the waiting alert to dismiss.
    m_store->restoreCompletedTransactions();
}

// Shows the result from the dismissal's callback, so it follows the waiting alert. If that alert
// is already gone, nothing is shown. The tints themselves come from the restored transactions, not
// from here.
void TipJarViewController::restoreCompletedTransactionsFinished() {
    if (AlertView* waiting = m_restoreTransactionAlert) {
        waiting->dismiss(true, [] {
            showTipJarAlert(QStringLiteral("Purchases Restored"),
                            QStringLiteral("Any tips that you've made in the past is highlighted in green."));
        });
    }
    m_restoreTransactionAlert = nullptr;
}

// Unlike a success, a failure is told even when no alert is waiting. Clearing the pointer lets the
// user try again.
void TipJarViewController::restoreCompletedTransactionsFailed(const QString& message) {
    print(QStringLiteral("Restore failed: ") + message, true);
    const auto tell = [message] { showTipJarAlert(QStringLiteral("Restore Failed"), message); };
    if (AlertView* waiting = m_restoreTransactionAlert) {
        waiting->dismiss(true, tell);
    } else {
        tell();
    }
    m_restoreTransactionAlert = nullptr;
}

void TipJarViewController::updatedTransactions(const QList<PaymentTransaction>& transactions) {
    handleTransactions(transactions, false);
}

// Maps each transaction's state to the page. Purchased, failed and restored ones are finished with
// the store; those still purchasing or deferred stay open. When silently is true, the page and its
// tints are updated without alerts or confetti.
void TipJarViewController::handleTransactions(const QList<PaymentTransaction>& transactions, bool silently) {
    for (const PaymentTransaction& transaction : transactions) {
        const QString& id = transaction.productIdentifier;
        QPushButton* button = buttonFor(id);
        switch (transaction.transactionState) {
        case PaymentTransaction::purchasing:
            print(QStringLiteral("Transaction processing: ") + id, true);
            enterBusyState();
            break;
        case PaymentTransaction::purchased:
            print(QStringLiteral("Transaction successful: ") + id, true);
            if (!silently) {
                m_confettiView->start();
                auto* thanks = new AlertView(QStringLiteral("Tip successful."),
                                             QStringLiteral("Thank you for supporting Penmoor! :)"));
                QPointer<CheerView> confetti = m_confettiView;
                // The confetti goes on until half a second after OK is pressed.
                thanks->addButton(QStringLiteral("OK"), AlertView::Style::Cancel, [confetti](const AlertAction&) {
                    QTimer::singleShot(500, confetti, [confetti] { confetti->stop(); });
                });
                thanks->show();
                thanks->deleteLater();
            }
            complete(transaction);
            break;
        case PaymentTransaction::failed:
            print(QStringLiteral("Transaction failed: ") + id + QStringLiteral(" - ") + transaction.errorDescription, true);
            // A payment the user cancelled needs no error message, but it is finished below like
            // other failures.
            if (!silently && transaction.errorCode != PaymentTransaction::paymentCancelledCode)
                showTipJarAlert(QStringLiteral("Error: Transaction failed."),
                                QStringLiteral("Something went wrong.\n\nThank you for trying to support the app anyway :)"));
            restoreAndFinish(transaction);
            break;
        // Restored tips get the same tint and flag as new ones, but no thanks, as one restore may
        // bring several.
        case PaymentTransaction::restored:
            complete(transaction);
            break;
        case PaymentTransaction::deferred:
            print(QStringLiteral("Transaction deferred: ") + id, true);
            // The product may not belong to this page, in which case there is no button to tint.
            if (button) setTint(button, deferredTint());
            if (!silently)
                showTipJarAlert(QStringLiteral("Transaction awaiting confirmation."),
                                QStringLiteral("Please ask your parent to confirm or reject the transaction. Come back "
                                               "to this page after you've completed the transaction."));
            // The approval may take days: the page is usable meanwhile, the
            // transaction stays open until the store speaks again.
            restorePage();
            break;
        default:
            break;
        }
    }
}

// The shared end of purchased and restored transactions. One for a product not on this page
// changes no tint or flag, yet it is still finished with the store.
void TipJarViewController::complete(const PaymentTransaction& transaction) {
    const QString& id = transaction.productIdentifier;
    if (transaction.transactionState == PaymentTransaction::restored)
        print(QStringLiteral("Transaction restored: ") + id, true);
    if (QPushButton* button = buttonFor(id)) {
        setTint(button, purchasedTint());
        scrollTextToStart();
        UserDefaults& defaults = UserDefaults::standard();
        // Makes later taps ask for confirmation and later visits open with confetti.
        defaults.set(kHasTippedBefore, true);
        defaults.synchronize();
    }
    restoreAndFinish(transaction);
}

// Holds the user on the page while a payment runs. restorePage undoes each of these steps, so a
// step added here needs its counterpart there.
void TipJarViewController::enterBusyState() {
    navigationItem()->setHidesBackButton(true);
    if (NavigationController* stack = navigationController()) stack->setModalInPresentation(true);
    setTitle(QStringLiteral("Processing Transaction..."));
    setButtonsEnabled(false);
}

void TipJarViewController::restorePage() {
    navigationItem()->setHidesBackButton(false);
    if (NavigationController* stack = navigationController()) stack->setModalInPresentation(false);
    setTitle(kTitle);
    // A transaction can end before the product request is answered, for instance in the pass made
    // on appearing. The buttons then stay off until productsReceived enables them.
    if (m_pricingLoaded) setButtonsEnabled(true);
}

// Used for transactions that have reached their end; the page is usable again before the store is
// told.
void TipJarViewController::restoreAndFinish(const PaymentTransaction& transaction) {
    restorePage();
    print(QStringLiteral("Transaction completion: ") + transaction.productIdentifier, true);
    m_store->finishTransaction(transaction);
}

// An unset property gives an invalid variant, which reads as no tint; a null button gives the
// same.
std::optional<QColor> TipJarViewController::tint(QPushButton* button) const {
    const QVariant value = button ? button->property(kTintProperty) : QVariant();
    return value.isValid() ? std::optional<QColor>(value.value<QColor>()) : std::nullopt;
}

void TipJarViewController::setTint(QPushButton* button, const std::optional<QColor>& tint) {
    if (!tint) {
        // Setting an invalid variant removes the dynamic property, so tint() reports none again.
        button->setProperty(kTintProperty, QVariant());
        button->setStyleSheet(QString());
        return;
    }
    button->setProperty(kTintProperty, *tint);
    // The colour over the page's own background, to pick a text that reads on it.
    const QColor base = palette().color(QPalette::Window);
    // Blends each channel by the tint's alpha. The green of a tip made, over white, gives 0.2,
    // 0.92 and 0.2, so a luminance of about 0.71 and black text. Over black it is still about
    // 0.51, above the 0.45 limit, and the yellow comes to about 0.59, so both tints take black
    // text on any window colour.
    const double a = tint->alphaF();
    const double r = tint->redF() * a + base.redF() * (1 - a);
    const double g = tint->greenF() * a + base.greenF() * (1 - a);
    const double b = tint->blueF() * a + base.blueF() * (1 - a);
    const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const QString text = luminance > 0.45 ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
    // A styled background and border replace the button's native look, so padding, focus border
    // and disabled text have to be given as well. The colour parts are whole numbers from 0 to
    // 255, alpha included: 0.8 becomes 204.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: rgba(%1, %2, %3, %4); color: %5; "
                                         "border: 1px solid rgba(0, 0, 0, 60); border-radius: 6px; padding: 6px 12px; }"
                                         "QPushButton:focus { border: 2px solid palette(highlight); }"
                                         "QPushButton:disabled { color: rgba(0, 0, 0, 110); }")
                              .arg(tint->red())
                              .arg(tint->green())
                              .arg(tint->blue())
                              .arg(tint->alpha())
                              .arg(text));
}

void TipJarViewController::scrollTextToStart() {
    TextViews::scrollToStart(m_textView);
}

void TipJarViewController::doneTapped() {
    NavigationController* stack = navigationController();
    // Inside the settings, Done closes the settings as a whole through their home page, not just
    // this page.
    if (auto* settings = qobject_cast<SettingsNavigationController*>(stack); settings && settings->home()) {
        settings->home()->dismiss();
        return;
    }
    // In any other stack, a running transaction blocks closing: enterBusyState sets this mark and
    // restorePage clears it.
    if (stack && !stack->isModalInPresentation()) stack->dismiss(true);
}
