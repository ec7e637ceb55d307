#pragma once

#include <QStringList>

// The colour-scheme control of the themes page: four segments over the
// settings "darkMode" (absent, false or true) and "darkModePrefersSystem".
//   0 "Light"   darkMode false
//   1 "Auto"    darkMode absent, darkModePrefersSystem false
//   2 "System"  darkMode absent, darkModePrefersSystem true (also when absent)
//   3 "Dark"    darkMode true
namespace ColorSchemeChoice {

const QStringList& titles();
// The segment the stored settings select.
int selectedIndex();
// Stores the segment's state; another index stores nothing and returns false.
bool store(int index);

}  // namespace ColorSchemeChoice
