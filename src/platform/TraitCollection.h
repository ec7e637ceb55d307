#pragma once

// The traits a screen is laid out and painted for: light or dark, and how much
// room its window gives it. Plain data, so logic that picks colours can take it
// without knowing about widgets.

enum class UserInterfaceStyle { Unspecified, Light, Dark };

enum class UserInterfaceSizeClass { Unspecified, Compact, Regular };

struct TraitCollection {
    UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::Unspecified;
    UserInterfaceSizeClass horizontalSizeClass = UserInterfaceSizeClass::Unspecified;
    UserInterfaceSizeClass verticalSizeClass = UserInterfaceSizeClass::Unspecified;

    bool operator==(const TraitCollection&) const = default;
};
