#pragma once

#include "core/Date.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The system snapshot: a plain-text report of the program, the system, the
// storage, the settings and the files Penmoor keeps, for problem reports.

// Where the report is written: "systemSnapshot.log" in the Documents directory.
QString systemSnapshotURL();

// When the system was started ("btime" of /proc/stat), or none.
std::optional<Date> systemBootTime();
// The same, read from another file laid out like /proc/stat.
std::optional<Date> systemBootTime(const QString& procStatPath);

// Builds the report off the main thread and writes it in one step, readable
// by the owner only. The completion comes once, on the main thread: (true,
// URL) when written, (false, URL) when the write failed (an earlier report
// stays), (false, none) when a folder could not be listed. While the diary
// is locked, names inside the journals appear only as short tags. The
// accessibility states are read on the calling thread.
void processSystemInfoSnapshot(std::function<void(bool success, std::optional<QString> url)> completion);

// The settings as the report shows them: one member per line, indented by
// two blanks, keys in byte order, " : " between key and value, and the
// marker "<null>" unquoted.
QString snapshotSettingsText(const QVariantMap& settings);
