#pragma once

#include "core/ui/AlertView.h"
#include "platform/PurchaseStore.h"
#include "platform/ui/ViewController.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class CheerView;
class QLabel;
class QPushButton;
class QTextBrowser;

// The tip jar: a voluntary tip through the store, one-time or monthly. A tip
// unlocks nothing. Prices come from the store's product request; a tip goes
// through the confirmation page, then the store's transactions drive the
// page (busy while one runs, green for a tip made, yellow for one waiting
// for approval). Observes the store only while shown. Main thread.
class TipJarViewController : public ViewController, public PaymentTransactionObserver {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("TipJarVC");
    static inline const QString CONTINUOUS_TIP_ID = QStringLiteral("PN_Continuous_Tip_1");
    static inline const QString SMALL_TIP_ID = QStringLiteral("PN_Small_Tip");
    static inline const QString MEDIUM_TIP_ID = QStringLiteral("PN_Medium_Tip");
    static inline const QString LARGE_TIP_ID = QStringLiteral("PN_Large_Tip");
    static inline const QString kHasTippedBefore = QStringLiteral("hasTippedBefore");

    // A price in the product's own currency and locale; empty when it cannot be told.
    static QString priceText(const StoreProduct& product);
    static QColor purchasedTint() { return QColor::fromRgbF(0.0, 0.9, 0.0, 0.8); }
    static QColor deferredTint() { return QColor::fromRgbF(0.8, 0.8, 0.0, 0.8); }

    explicit TipJarViewController(QWidget* parent = nullptr);
    ~TipJarViewController() override;

    QTextBrowser* textView() const { return m_textView; }
    QPushButton* smallTipButton() const { return m_smallTipButton; }
    QPushButton* mediumTipButton() const { return m_mediumTipButton; }
    QPushButton* largeTipButton() const { return m_largeTipButton; }
    QPushButton* continuousTipButton() const { return m_continuousTipButton; }
    QPushButton* restoreTipsButton() const { return m_restoreTipsButton; }
    CheerView* confettiView() const { return m_confettiView; }
    bool pricingLoaded() const { return m_pricingLoaded; }
    // Shown, with the buttons off, when the computer has no store to tip through.
    QLabel* noStoreLabel() const { return m_noStoreLabel; }
    AlertView* restoreTransactionAlert() const { return m_restoreTransactionAlert; }
    QList<StoreProduct> iapProducts() const { return m_iapProducts; }
    // The tint a button wears; none for the plain look.
    std::optional<QColor> tint(QPushButton* button) const;

    // PaymentTransactionObserver
    void updatedTransactions(const QList<PaymentTransaction>& transactions) override;
    void restoreCompletedTransactionsFinished() override;
    void restoreCompletedTransactionsFailed(const QString& message) override;

public slots:
    void tapTipButton(QPushButton* sender);
    void tapRestorePurchases();

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void requestProducts();
    void purchase(const StoreProduct& product);
    void handleTransactions(const QList<PaymentTransaction>& transactions, bool silently);

private:
    struct Tip {
        QString productIdentifier;
        QString title;
        QPushButton* button = nullptr;
    };
    QList<Tip> tips() const;
    QPushButton* buttonFor(const QString& productIdentifier) const;
    QString productIdentifierFor(const QPushButton* button) const;
    void productsReceived(const QList<StoreProduct>& products);
    void chooseTip(QPushButton* sender);
    void complete(const PaymentTransaction& transaction);
    void enterBusyState();
    void restorePage();
    void restoreAndFinish(const PaymentTransaction& transaction);
    void setButtonsEnabled(bool enabled);
    void setTint(QPushButton* button, const std::optional<QColor>& tint);
    void scrollTextToStart();
    void doneTapped();

    std::shared_ptr<PurchaseStore> m_store;
    bool m_observing = false;
    QTextBrowser* m_textView = nullptr;
    QPushButton* m_smallTipButton = nullptr;
    QPushButton* m_mediumTipButton = nullptr;
    QPushButton* m_largeTipButton = nullptr;
    QPushButton* m_continuousTipButton = nullptr;
    QPushButton* m_restoreTipsButton = nullptr;
    QList<StoreProduct> m_iapProducts;
    CheerView* m_confettiView = nullptr;
    bool m_pricingLoaded = false;
    QLabel* m_noStoreLabel = nullptr;
    bool m_noStore = false;
    QPointer<AlertView> m_restoreTransactionAlert;
    std::shared_ptr<int> m_requestToken;  // answers to an older request are ignored
};
