#pragma once

#include <QString>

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

    // Whether PAM starts a transaction for the user with the "login" service.
    static bool pamAcceptsUser(const QString& userName);

    // True when PAM is set up for the user and the user has a password, or
    // when the password is out of this process's sight (PAM then asks for it
    // and checks it through its own helper).
    static bool canAuthenticateOwner();
};
