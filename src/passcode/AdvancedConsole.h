#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The support console's words and its settings editor: a key typed between
// dollar signs and a value whose text decides the stored type.
namespace AdvancedConsole {

enum class Operation { none, settingsEdit, generateSnapshot, generateDummy };

// The word is lower-cased, never trimmed; "generate_dummy" only in developer mode.
Operation operationFor(const QString& word, bool developerMode);

// "$name$" gives "name"; anything else none.
std::optional<QString> settingsKey(const QString& typed);

// What a value's text stores: none removes the key ("nil", "null", "NIL",
// "NULL"); "true"/"false" are booleans; a whole 64-bit integer an integer;
// a whole finite C-locale number a double; anything else the text.
std::optional<QVariant> settingsValue(const QString& typed);

// Stores the pair in the user's settings; the report ("key=VALUE") when
// something was stored or removed, none when the input is refused.
std::optional<QString> editSettings(const QString& keyText, const QString& valueText);

}  // namespace AdvancedConsole
