#pragma once

#include <QByteArray>
#include <QList>

// What the command line asks for: `lumigrid [FOLDER]`, `lumigrid --help`,
// `lumigrid --version`. Read before the application object exists, so the
// answers to --help and --version need no display.
struct CommandLine {
    enum class Action {
        browse, // open the main window, scanning folder when one is named
        showUsage, // --help: the usage text on standard output, exit code 0
        showVersion, // --version: name and version on standard output, exit code 0
        usageError, // an unknown option or a second folder: the complaint and
                    // the usage text on standard error, exit code 2
    };
    Action action = Action::browse;
    QByteArray folder; // the folder argument as given, empty when none
    QByteArray complaint; // what was wrong, for usageError

    // The arguments after the program's name. "--" ends the options, so a
    // folder whose name begins with "-" can still be named.
    static CommandLine parse(const QList<QByteArray>& arguments);
    static CommandLine parse(int argc, const char* const* argv);

    static QByteArray usageText();
    static QByteArray versionText();
    static constexpr int usageErrorExitCode = 2;
};

// The folder argument as absolute path bytes (relative to the current
// folder); empty when it names no folder, which starts the program without
// a scan.
QByteArray chosenFolder(const QByteArray& argument);
