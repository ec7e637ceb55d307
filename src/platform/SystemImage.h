#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

// Named symbol images ("trash", "arrow.clockwise", …). Each name maps to icons
// of the desktop's icon theme, with a bundled drawing when the theme has none.
class SystemImage {
public:
    SystemImage() = delete;

    // The icon for the symbol; a null icon for a name that is not a symbol.
    static QIcon named(const QString& symbolName);
    static bool exists(const QString& symbolName);
    static QStringList allNames();
    // The bundled drawing alone, without asking the icon theme.
    static QIcon bundled(const QString& symbolName);
};
