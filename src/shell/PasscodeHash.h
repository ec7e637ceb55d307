#pragma once

#include <QString>

// The stored form of a passcode: the lowercase hexadecimal SHA-256 of its
// UTF-8 bytes, unsalted (the passcode screen makes the same hash).
QString passcodeHash(const QString& passcode);

// Whether the whole text reads as one floating-point number, as old versions
// checked their stored passcode: "1e3" and "1.5" do, " 123" and "12a3" do not.
bool readsCompletelyAsNumber(const QString& text);

// The decimal digits "0" to "9" of the text, in their order.
QString decimalDigitsOnly(const QString& text);
