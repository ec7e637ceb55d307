#pragma once

#include <QString>

// Tells the person, in words and once per run of failed writes, that the
// settings could not be saved; the store tries again with every change.
namespace SettingsSaveNotice {

// "Penmoor could not save its settings: " + reason + "."
QString text(const QString& reason);

// Has the store's failed writes shown over the frontmost screen (main thread).
void install();
// A screen that told of the failure itself; the notice of this run of
// failures is not shown again.
void markTold();

}  // namespace SettingsSaveNotice
