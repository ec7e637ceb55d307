/*
 * Compares the text of the name alone, without asking the file system whether such an entry
 * exists.
 */
#include "entrystore/PathComponent.h"

bool PathComponent::isSafe(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}
