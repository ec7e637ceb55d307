#include "platform/PurchaseStore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

PurchaseStore::~PurchaseStore() = default;

void PurchaseStore::addTransactionObserver(PaymentTransactionObserver* observer) {
    // Null and repeated observers are ignored, so one event reaches an observer once.
    if (observer && !m_observers.contains(observer)) m_observers.append(observer);
}

void PurchaseStore::removeTransactionObserver(PaymentTransactionObserver* observer) {
    m_observers.removeAll(observer);
}

void PurchaseStore::notifyObservers(const std::function<void(PaymentTransactionObserver&)>& call) {
    // Iterates over a copy because a callback may change the list; the check below skips an
    // observer that an earlier one removed.
    const QList<PaymentTransactionObserver*> observers = m_observers;
    for (PaymentTransactionObserver* observer : observers)
        if (m_observers.contains(observer)) call(*observer);
}

namespace {

std::mutex& purchaseStoreMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<PurchaseStore>& purchaseStoreSlot() {
    static std::shared_ptr<PurchaseStore> store;
    return store;
}

}  // namespace

std::shared_ptr<PurchaseStore> PurchaseStore::current() {
    std::lock_guard lock(purchaseStoreMutex());
    // Also reached after setCurrent() was given null, so callers always get a store.
    if (!purchaseStoreSlot()) purchaseStoreSlot() = std::make_shared<UnavailablePurchaseStore>();
    return purchaseStoreSlot();
}

void PurchaseStore::setCurrent(std::shared_ptr<PurchaseStore> store) {
    std::lock_guard lock(purchaseStoreMutex());
    purchaseStoreSlot() = std::move(store);
}

QString UnavailablePurchaseStore::restoreFailedMessage() {
    return QStringLiteral("The store is not available on this computer.");
}

void UnavailablePurchaseStore::requestProducts(const QSet<QString>&, QObject* receiver, ProductsResponse response) {
    if (!receiver || !response) return;
    // With the receiver as context, the answer is dropped if it is deleted first.
    QMetaObject::invokeMethod(
        receiver, [response = std::move(response)] { response({}); }, Qt::QueuedConnection);
}

void UnavailablePurchaseStore::restoreCompletedTransactions() {
    // Told on a later turn, as a store would; a store deleted meanwhile says nothing.
    std::weak_ptr<int> alive = m_alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive] {
            // Tested before this is used.
            if (alive.expired()) return;
            notifyObservers([](PaymentTransactionObserver& o) { o.restoreCompletedTransactionsFailed(restoreFailedMessage()); });
        },
        Qt::QueuedConnection);
}
