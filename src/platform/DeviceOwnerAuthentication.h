#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Whether the OS user running the program can be authenticated by the system
// with their own login password (through PAM).
class DeviceOwnerAuthentication {
public:
    enum class PasswordState {
        set,      // a usable password hash is on record
        notSet,   // empty, locked ("!") or disabled ("*"): PAM would not ask for one
        unknown,  // kept in the shadow file, which only root may read
    };

    DeviceOwnerAuthentication() = delete;

    // The login name of the effective user; empty when the account has no entry.
    static QString currentUserName();

    // The state of the current user's password, read from the account
    // database where this process may read it.
    static PasswordState currentPasswordState();
    // The state for a passwd password field and, when readable, the shadow one.
    static PasswordState passwordStateOf(const QString& passwdField, const std::optional<QString>& shadowField);

    // The PAM service both the check below and evaluate() use.
    static const char* const pamServiceName;  // "login"

    // Whether PAM starts a transaction for the user with the service.
    static bool pamAcceptsUser(const QString& userName);

    // True when PAM is set up for the user and the user has a password, or
    // when the password is out of this process's sight (PAM then asks for it
    // and checks it through its own helper).
    static bool canAuthenticateOwner();

    // ---- Asking the owner for their password.
    using Reply = std::function<void(bool success, std::optional<QString> error)>;
    // Runs one typed password through PAM off the main thread; the answer
    // (accepted or not) comes on the main thread. The buffer is wiped once
    // PAM is done with it.
    using PasswordCheck = std::function<void(QByteArray password, std::function<void(bool accepted)> answer)>;
    // The screen that asks for the password, on the main thread: it shows the
    // reason and the login name, hands each password to check and calls
    // finish exactly once (true after an accepted password).
    using PasswordPrompt = std::function<void(const QString& localizedReason, const QString& userName,
                                              PasswordCheck check, std::function<void(bool success)> finish)>;
    // Installed at start-up by the screen layer; none refuses every evaluation.
    static void setPasswordPrompt(PasswordPrompt prompt);

    // Asks the owner for their account password. Without PAM for the user
    // the reply is false at once and nothing is asked. The reply comes on a
    // thread-pool thread, never inside this call.
    static void evaluate(const QString& localizedReason, Reply reply);

    // One password through pam_authenticate for the user, synchronously.
    // The conversation answers the first hidden prompt with the password and
    // a visible one with the login name; a second hidden prompt fails it.
    static bool checkPassword(const QString& userName, const QByteArray& password);

    // ---- Seams for tests: another service and folder of PAM configuration
    // (none: the system's), and a fixed answer for canAuthenticateOwner().
    static void setPamConfigurationForTesting(std::optional<QByteArray> serviceName,
                                              std::optional<QByteArray> configurationFolder);
    static void setCanAuthenticateOwnerOverride(std::optional<bool> answer);
};
