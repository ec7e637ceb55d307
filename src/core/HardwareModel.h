#pragma once

#include <QString>

// The machine's model as the firmware names it (/sys/class/dmi/id/product_name),
// for the log banner and the system snapshot. A machine whose firmware names
// none (no DMI table, as on most ARM boards and some virtual machines) is
// named from its kernel and processor, as "Linux PC (x86_64)".
QString hardwareModelIdentifier();
// The same, read from another folder laid out like /sys/class/dmi/id, with the
// kernel's name and machine as uname(2) gives them.
QString hardwareModelIdentifier(const QString& dmiDirectory, const QString& systemName, const QString& machine);
