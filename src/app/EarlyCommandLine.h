#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// "penmoor --version" and "penmoor --help", answered from the arguments alone
// before the application object exists: no display, no folder, no log line and
// no contact with a running Penmoor. Every other argument is left to Qt and
// the program's own parser.
class EarlyCommandLine {
public:
    // What to print before ending with 0, none when the program starts.
    // The first of -v/--version and -h/--help decides; "--" ends the options.
    static std::optional<QString> answer(const QStringList& arguments);
    static std::optional<QString> answer(int argc, const char* const* argv);

    // "Penmoor <version> (build <n>)".
    static QString versionLine();
    static QString usage();
};
