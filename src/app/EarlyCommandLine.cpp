/*
 * Looks for the version and help options and returns the text that answers them, or nullopt when
 * neither is found. The argc/argv form converts its strings and leaves the decision to the list
 * form.
 */
#include "app/EarlyCommandLine.h"

#include "shell/LaunchChecks.h"

std::optional<QString> EarlyCommandLine::answer(const QStringList& arguments) {
    // Index 0 holds the program's name. The first match wins, so "-h -v" gives the usage.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // What follows is not read as options: "-- --help" gives nullopt.
        if (argument == QLatin1String("--")) break;
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version"))
            return versionLine() + QLatin1Char('\n');
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) return usage();
    }
    return std::nullopt;
}

std::optional<QString> EarlyCommandLine::answer(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return answer(arguments);
}

QString EarlyCommandLine::versionLine() {
    // One arg() call fills both places in a single pass, so a "%2" within the version would stay
    // untouched.
    return QStringLiteral("Penmoor %1 (build %2)").arg(QStringLiteral(PENMOOR_VERSION), applicationBuildNumber());
}

QString EarlyCommandLine::usage() {
    return QStringLiteral(
        "Usage: penmoor [options]\n"
        "A private diary for one person.\n"
        "\n"
        "Options:\n"
        "  --new-entry    Start a new entry, in the running Penmoor if there is one.\n"
        "  -v, --version  Print the version and the build number.\n"
        "  -h, --help     Print these options.\n"
        "\n"
        "Qt's own options (-platform, -style, ...) are accepted too.\n"
        "See man penmoor for keys and files.\n");
}
