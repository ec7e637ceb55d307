#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A product the store sells, as a product request returns it.
struct StoreProduct {
    QString productIdentifier;
    double price = 0;
    QString priceLocale;  // a locale name such as "de_DE"; its currency prices the product
};

// One payment the store is working on or has worked on.
struct PaymentTransaction {
    enum State { purchasing = 0, purchased = 1, failed = 2, restored = 3, deferred = 4 };
    // The only error code told apart: the person cancelled the payment.
    static constexpr int paymentCancelledCode = 2;

    QString transactionIdentifier;
    QString productIdentifier;  // of its payment
    int transactionState = purchasing;
    std::optional<int> errorCode;
    QString errorDescription;
};

// What a screen that sells something hears from the store. Main thread.
class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void updatedTransactions(const QList<PaymentTransaction>& transactions) = 0;
    virtual void restoreCompletedTransactionsFinished() = 0;
    // A restore that could not run; the message is fit for the person.
    virtual void restoreCompletedTransactionsFailed(const QString& message) = 0;
};

// The store that in-app purchases go through. Linux has none, so by default
// UnavailablePurchaseStore answers: no products, no payments, no restore.
// Every answer reaches the main thread, on a later turn of its event loop.
class PurchaseStore {
public:
    using ProductsResponse = std::function<void(const QList<StoreProduct>& products)>;

    virtual ~PurchaseStore();

    // Asks for the products of these identifiers; the response comes on the
    // main thread unless the receiver is gone by then.
    virtual void requestProducts(const QSet<QString>& productIdentifiers, QObject* receiver,
                                 ProductsResponse response) = 0;
    virtual bool canMakePayments() const = 0;
    virtual void addPayment(const StoreProduct& product) = 0;
    virtual void restoreCompletedTransactions() = 0;
    virtual void finishTransaction(const PaymentTransaction& transaction) = 0;
    // Transactions not finished yet.
    virtual QList<PaymentTransaction> transactions() const = 0;

    void addTransactionObserver(PaymentTransactionObserver* observer);
    void removeTransactionObserver(PaymentTransactionObserver* observer);

    static std::shared_ptr<PurchaseStore> current();
    static void setCurrent(std::shared_ptr<PurchaseStore> store);

protected:
    // Calls each observer registered at the time of the call, skipping any
    // removed meanwhile.
    void notifyObservers(const std::function<void(PaymentTransactionObserver&)>& call);

private:
    QList<PaymentTransactionObserver*> m_observers;
};

// No store: products never come (the empty answer arrives a turn later),
// payments cannot be made and a restore fails with a message saying why.
class UnavailablePurchaseStore : public PurchaseStore {
public:
    static QString restoreFailedMessage();

    void requestProducts(const QSet<QString>& productIdentifiers, QObject* receiver,
                         ProductsResponse response) override;
    bool canMakePayments() const override { return false; }
    void addPayment(const StoreProduct&) override {}
    void restoreCompletedTransactions() override;
    void finishTransaction(const PaymentTransaction&) override {}
    QList<PaymentTransaction> transactions() const override { return {}; }

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
