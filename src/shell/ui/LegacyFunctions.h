#pragma once

#include <QString>

#include <optional>

// The passcode that old versions kept in clear under "AppPassword". Used only
// by the passcode lookup, which moves it into the keyring.
class LegacyFunctions {
public:
    LegacyFunctions() = delete;

    // A stored passcode that is not a number is cut to its digits, with an alert.
    static void repairLegacyPasscode();
    // The stored passcode, trimmed, left in place; none when there is none.
    static std::optional<QString> legacyPasscode();
    // Removes the stored passcode and returns it trimmed; none when there was
    // none or it was empty.
    static std::optional<QString> takeLegacyPasscode();
};
