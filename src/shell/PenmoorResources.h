#pragma once

#include <QIcon>
#include <QString>

// Penmoor's own picture and texts, built into the program, so an uninstalled
// build shows them too. Main thread (icons are GUI objects).
class PenmoorResources {
public:
    // The icon the desktop's theme gives "penmoor" (an installed Penmoor), else
    // the built-in drawing.
    static QIcon applicationIcon();
    // The built-in drawing itself.
    static QString applicationIconPath();
    // The credits of the libraries Penmoor links, as Markdown.
    static QString acknowledgementsMarkdown();
};
