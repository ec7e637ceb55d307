#pragma once

#include <QString>

// The number of words, by ICU word segmentation in the current locale;
// spaces and punctuation count nothing.
int wordCount(const QString& text);

// The Levenshtein distance in user-perceived characters (grapheme clusters).
int levenshtein(const QString& text, const QString& other);
