#pragma once

#include <QString>

// The machine's model as the firmware names it (/sys/class/dmi/id/product_name),
// for the log banner and the system snapshot. "Mac" when it cannot be read.
QString hardwareModelIdentifier();
// The same, read from another folder laid out like /sys/class/dmi/id.
QString hardwareModelIdentifier(const QString& dmiDirectory);
