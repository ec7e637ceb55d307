#pragma once

// The pages "Themes" (light, auto, system or dark) and its two pickers
// "Themes_LightPicker" and "Themes_DarkPicker" (a theme's style and colour).
namespace ThemePages {

void registerPages();

}  // namespace ThemePages
