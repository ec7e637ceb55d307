/*
 * Turns text typed into the support console into an operation, or into a change of the user's
 * settings. For an edit, the key is unwrapped from its dollar signs, the value's text is tried as
 * ever looser types until one fits, and the store is then written or the key removed. Nothing is
 * kept here between calls apart from constant lookup data.
 */
#include "passcode/AdvancedConsole.h"

#include "platform/UserDefaults.h"

#include <QRegularExpression>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace AdvancedConsole {

Operation operationFor(const QString& word, bool developerMode) {
    const QString lowered = word.toLower();
    if (lowered == QLatin1String("settings_edit")) return Operation::settingsEdit;
    if (lowered == QLatin1String("generate_snapshot")) return Operation::generateSnapshot;
    // Outside developer mode this word falls through to none, just like an unknown one.
    if (lowered == QLatin1String("generate_dummy") && developerMode) return Operation::generateDummy;
    return Operation::none;
}

std::optional<QString> settingsKey(const QString& typed) {
    // The length test refuses "$", which both starts and ends with the sign, and "$$", so a key is
    // never empty; "$a$" gives "a".
    if (typed.size() <= 2 || !typed.startsWith(QLatin1Char('$')) || !typed.endsWith(QLatin1Char('$')))
        return std::nullopt;
    return typed.mid(1, typed.size() - 2);
}

namespace {

// strtod in the C locale, whatever the program's locale is.
std::optional<double> wholeCNumber(const QByteArray& text) {
    // strtod skips leading white space by itself, so it is refused here; trailing characters are
    // caught by the end check below.
    if (text.isEmpty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    errno = 0;
    const double value = ::strtod_l(text.constData(), &end, cLocale);
    if (end != text.constData() + text.size()) return std::nullopt;
    // "inf" and "nan" are words, not numbers, here; so is an overflow.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<QVariant> settingsValue(const QString& typed) {
    static const QStringList noneWords{QStringLiteral("nil"), QStringLiteral("null"), QStringLiteral("NIL"),
                                       QStringLiteral("NULL")};
    // Case matters: "Null" is not in the list and ends up stored as text.
    if (noneWords.contains(typed)) return std::nullopt;
    if (typed == QLatin1String("true")) return QVariant(true);
    if (typed == QLatin1String("false")) return QVariant(false);
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(typed).hasMatch()) {
        bool ok = false;
        const qlonglong value = typed.toLongLong(&ok);
        // Digits beyond 64 bits fail here and go on to the double: 9223372036854775808 is stored
        // as about 9.22e18.
        if (ok) return QVariant(qint64(value));
    }
    // Kept in double precision: a date in seconds keeps its minutes.
    if (const std::optional<double> number = wholeCNumber(typed.toUtf8())) return QVariant(*number);
    return QVariant(typed);
}

std::optional<QString> editSettings(const QString& keyText, const QString& valueText) {
    const std::optional<QString> key = settingsKey(keyText);
    // An empty value is refused rather than read as a removal; removing takes one of the none
    // words.
    if (!key || valueText.isEmpty()) return std::nullopt;
    UserDefaults& defaults = UserDefaults::standard();
    if (const std::optional<QVariant> value = settingsValue(valueText)) {
        if (!defaults.set(*key, *value)) return std::nullopt;
    } else {
        defaults.remove(*key);
    }
    defaults.synchronize();
    // Reports the value as typed, not as converted, so a removal reads "key=nil".
    return *key + QLatin1Char('=') + valueText;
}

}  // namespace AdvancedConsole
