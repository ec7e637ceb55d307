/*
 * Passes biometric questions to the registered backend, held in an atomic pointer, and answers for
 * itself when there is none or, for an evaluation, when the backend reports itself unavailable.
 */
#include "platform/Biometrics.h"

#include <QThreadPool>

#include <atomic>

namespace {
std::atomic<Biometrics::Backend*> registered{nullptr};
}

void Biometrics::registerBackend(Backend* backend) { registered.store(backend); }

bool Biometrics::isAvailable() {
    Backend* backend = registered.load();
    return backend && backend->isAvailable();
}

Biometrics::BiometryType Biometrics::biometryType() {
    Backend* backend = registered.load();
    return backend ? backend->biometryType() : BiometryType::none;
}

QString Biometrics::unavailableReason() {
    return QStringLiteral("Biometric authentication is not available on this device.");
}

void Biometrics::evaluate(const QString& localizedReason, Reply reply) {
    if (!reply) return;
    // One load serves both the check and the call, so a change of registration between them cannot
    // yield null.
    if (Backend* backend = registered.load(); backend && backend->isAvailable()) {
        backend->evaluate(localizedReason, std::move(reply));
        return;
    }
    QThreadPool::globalInstance()->start([reply = std::move(reply)] { reply(false, unavailableReason()); });
}
