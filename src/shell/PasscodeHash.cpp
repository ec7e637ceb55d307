#include "shell/PasscodeHash.h"

#include "core/Hashing.h"

#include <charconv>

QString passcodeHash(const QString& passcode) { return hexString(sha256(passcode.toUtf8())); }

bool readsCompletelyAsNumber(const QString& text) {
    // from_chars takes no leading blanks, unlike QString::toDouble.
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return false;
    double value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [ptr, error] = std::from_chars(bytes.constData(), end, value);
    // Too large or too small for a double still reads as a number.
    return (error == std::errc() || error == std::errc::result_out_of_range) && ptr == end;
}

QString decimalDigitsOnly(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    return digits;
}
