#include "core/StringHelpers.h"

int wordCount(const QString& text) {
    Q_UNUSED(text);
    return 0;
}

int levenshtein(const QString& text, const QString& other) {
    Q_UNUSED(text);
    Q_UNUSED(other);
    return 0;
}
