/*
 * Turns the program's arguments into one CommandLine decision and resolves the folder argument
 * into an absolute path to an existing directory. The argv overload drops the program name and
 * passes the rest to the list overload, which reads left to right and returns at the first --help,
 * --version, unknown option or second folder, leaving later arguments unread. chosenFolder is
 * applied to the folder bytes afterwards; an empty result means no scan.
 */
#include "app/commandline.h"

#include <sys/stat.h>
#include <unistd.h>

CommandLine CommandLine::parse(const QList<QByteArray>& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    bool folderNamed = false;
    for (const QByteArray& argument : arguments) {
        // A lone "-" is one byte long and so counts as a folder name; after "--" nothing counts as
        // an option, so "-- -x" names the folder "-x".
        const bool isOption = !optionsEnded && argument.size() > 1 && argument.startsWith('-');
        // A second "--" is no longer an option and is taken as a folder name.
        if (isOption && argument == "--") {
            optionsEnded = true;
        } else if (isOption && argument == "--help") {
            // Returning here means "--help --bogus" shows the usage, not an error.
            line.action = Action::showUsage;
            return line;
        } else if (isOption && argument == "--version") {
            line.action = Action::showVersion;
            return line;
        } else if (isOption) {
            line.action = Action::usageError;
            line.complaint = "unknown option '" + argument + "'";
            return line;
        } else if (folderNamed) {
            line.action = Action::usageError;
            line.complaint = "one folder at most, not also '" + argument + "'";
            return line;
        } else {
            line.folder = argument;
            folderNamed = true;
        }
    }
    return line;
}

CommandLine CommandLine::parse(int argc, const char* const* argv)
{
    QList<QByteArray> arguments;
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return parse(arguments);
}

QByteArray CommandLine::usageText()
{
    return "Usage: lumigrid [FOLDER]\n"
           "Browse the pictures in FOLDER, or in a folder chosen with \"Choose Path\",\n"
           "as a grid of thumbnails.\n"
           "\n"
           "  --help     show this text and quit\n"
           "  --version  show the version and quit\n";
}

// Relies on LUMIGRID_VERSION being a string literal, joined to the text at compile time.
QByteArray CommandLine::versionText() { return "Lumigrid " LUMIGRID_VERSION "\n"; }

QByteArray chosenFolder(const QByteArray& argument)
{
    if (argument.isEmpty())
        return {};
    QByteArray folder = argument;
    if (!folder.startsWith('/')) {
        // A current folder whose path does not fit in 4096 bytes makes getcwd fail, and the
        // program starts without a scan.
        char here[4096];
        if (!::getcwd(here, sizeof here))
            return {};
        // With the current folder /data, "pics" becomes "/data/pics"; "." and ".." segments are
        // kept as given.
        folder = QByteArray(here) + '/' + folder;
    }
    struct stat status { };
    // stat follows links, so a link to a directory is accepted; a missing path or a plain file
    // gives empty.
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    return folder;
}
