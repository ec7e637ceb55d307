#pragma once

#include <QByteArray>
#include <QString>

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
