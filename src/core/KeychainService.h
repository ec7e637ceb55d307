#pragma once

#include "platform/SecretStore.h"

#include <QString>

#include <atomic>
#include <optional>

// The service name of the passcode-hash item. Its absence means no passcode is set.
extern const QString passwordHashService;

// The keyring store of the passcode hash: generic-password items of one fixed
// account ("LocalAuthenticatedUser"), one per service. Static members only;
// synchronous and callable from any thread. The stored text is never logged.
//
// Every answer tells "no item" (notFound) apart from a keyring that failed, is
// locked or is absent (failed): a caller deciding whether a passcode is set
// must treat a failure as "unknown", never as "no passcode".
class KeychainService {
public:
    using Status = SecretStore::Status;

    static const QString account;

    struct LoadResult {
        Status status = Status::failed;
        std::optional<QString> text;  // set only on success
        QString errorMessage;         // on failure, what went wrong (never item data)

        bool found() const { return status == Status::success; }
        bool notFound() const { return status == Status::notFound; }
        bool failed() const { return status == Status::failed; }
    };

    KeychainService() = delete;

    // Replaces the item of the service with one holding the text; true when stored.
    static bool save(const QString& service, const QString& data);
    // The item's text; notFound when there is none, failed when the keyring
    // could not be asked or the item is not UTF-8 text.
    static LoadResult load(const QString& service);
    // success when an item was deleted.
    static Status remove(const QString& service);

    // With a hash, saves it; with none, removes the item. True when the keyring
    // now holds exactly what was asked (removing a missing item counts).
    //
    // False means the passcode stays what it was, even when the keyring takes
    // the change after all (it was waiting on its unlock prompt, or frozen):
    // the one before is kept aside in the keyring first, and put back by
    // settlePasswordHash() once the keyring answers again, in this run or the
    // next.
    //
    // `withdrawn`, when given, may be set from another thread while the
    // keyring waits: the change is then given up as if it had failed, and
    // undone should it land.
    static bool savePasswordHash(const std::optional<QString>& hash, const std::atomic<bool>* withdrawn = nullptr);
    // The passcode hash, once a change that did not go through is undone;
    // failed while it cannot be.
    static LoadResult loadPasswordHash();
    // Undoes a change that did not go through, when there is one; true when
    // none is left (false while the keyring does not answer, or a call of
    // this run may still land).
    static bool settlePasswordHash();
    // A change that did not go through waits to be undone.
    static bool passwordHashUnsettled();
    // The last answer of loadPasswordHash() or what the last successful
    // savePasswordHash() left, without asking the keyring; none before the
    // first, and after a store whose outcome is not known.
    static std::optional<LoadResult> lastKnownPasswordHash();
};

// Whether the device's owner can be authenticated by the system itself:
// biometrics, or the OS user's own login password. Asks anew at each call.
bool deviceIsPasswordProtected();
