#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The number of words, by ICU word segmentation in the current locale;
// spaces and punctuation count nothing.
int wordCount(const QString& text);

// The bytes as UTF-8 text; none when they are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray& bytes);
// Whether decodeUtf8 decodes the bytes, without decoding them.
bool isValidUtf8(QByteArrayView bytes);

// The Levenshtein distance in user-perceived characters (grapheme clusters).
int levenshtein(const QString& text, const QString& other);

// Calls `character` with the UTF-16 bounds of each user-perceived character
// (grapheme cluster) of the text, in order, until it returns false.
void forEachCharacter(const QString& text, const std::function<bool(qsizetype start, qsizetype end)>& character);

// A number of entries as a person reads it: "1 entry", "2 entries".
QString entryCountText(qint64 count);
