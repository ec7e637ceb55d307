/*
 * Plays the purchase store for tests, in memory and without any payment being made. Calls from the
 * program are counted or noted in public fields, and a payment goes no further until the test
 * calls report(). That keeps the transaction in the open list and tells the observers;
 * finishTransaction() takes it out again. The restore outcomes are sent by hand in the same way.
 */
#pragma once

// A store the test scripts: the products it answers with, whether it lets
// payments through, and the transactions it reports when told to.

#include "platform/PurchaseStore.h"

#include <QCoreApplication>
#include <QMetaObject>

class FakePurchaseStore : public PurchaseStore {
public:
    QList<StoreProduct> products;
    bool paymentsAllowed = true;
    QList<StoreProduct> payments;
    QStringList finished;  // transaction identifiers, in order
    int restoreRequests = 0;
    int productRequests = 0;
    QList<PaymentTransaction> open;

    // The requested identifiers are ignored. The products are copied now but delivered through the
    // receiver's event loop, so the caller never gets its answer during the call, and gets none if
    // the receiver is destroyed first.
    void requestProducts(const QSet<QString>&, QObject* receiver, ProductsResponse response) override {
        ++productRequests;
        QMetaObject::invokeMethod(
            receiver, [response, answer = products] { response(answer); }, Qt::QueuedConnection);
    }
    bool canMakePayments() const override { return paymentsAllowed; }
    void addPayment(const StoreProduct& product) override { payments << product; }
    void restoreCompletedTransactions() override { ++restoreRequests; }
    void finishTransaction(const PaymentTransaction& transaction) override {
        finished << transaction.transactionIdentifier;
        // The step back after a removal keeps the loop from skipping the element that slid into
        // the freed place: with two matches at 0 and 1, the second is now at 0 and is looked at
        // next.
        for (int i = 0; i < open.size(); ++i)
            if (open[i].transactionIdentifier == transaction.transactionIdentifier) open.removeAt(i--);
    }
    QList<PaymentTransaction> transactions() const override { return open; }

    // The store reports a change of the transaction (kept open until finished).
    void report(const PaymentTransaction& transaction) {
        // A known identifier is replaced in place and keeps its position; a new one goes to the
        // end.
        bool known = false;
        for (PaymentTransaction& t : open)
            if (t.transactionIdentifier == transaction.transactionIdentifier) {
                t = transaction;
                known = true;
            }
        if (!known) open << transaction;
        // Told last, so that an observer which asks for transactions() or finishes this one at
        // once finds it in the list.
        notifyObservers([transaction](PaymentTransactionObserver& o) { o.updatedTransactions({transaction}); });
    }
    // Announces the end of a restore and nothing else; restored transactions have to be sent
    // through report() beforehand.
    void finishRestore() {
        notifyObservers([](PaymentTransactionObserver& o) { o.restoreCompletedTransactionsFinished(); });
    }
    void failRestore(const QString& message) {
        notifyObservers([message](PaymentTransactionObserver& o) { o.restoreCompletedTransactionsFailed(message); });
    }

    // An error code also fills the description, so code 2 reads "code 2"; without a code the
    // description is left as it was constructed.
    static PaymentTransaction transaction(const QString& id, const QString& product, int state,
                                          std::optional<int> errorCode = std::nullopt) {
        PaymentTransaction t;
        t.transactionIdentifier = id;
        t.productIdentifier = product;
        t.transactionState = state;
        t.errorCode = errorCode;
        if (errorCode) t.errorDescription = QStringLiteral("code %1").arg(*errorCode);
        return t;
    }
};
