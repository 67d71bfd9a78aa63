#include "app/commandline.h"
#include "app/scancontrol.h"
#include "app/window1.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>

// lumigrid [FOLDER]: with a folder, its scan starts as if it had been chosen
// with "Choose Path".
int main(int argc, char** argv)
{
    // Read before QApplication, which needs a display: --help and --version
    // answer in a terminal without one.
    const CommandLine line = CommandLine::parse(argc, argv);
    switch (line.action) {
    case CommandLine::Action::showUsage:
        std::fputs(CommandLine::usageText().constData(), stdout);
        return 0;
    case CommandLine::Action::showVersion:
        std::fputs(CommandLine::versionText().constData(), stdout);
        return 0;
    case CommandLine::Action::usageError:
        std::fprintf(stderr, "lumigrid: %s\n%s", line.complaint.constData(), CommandLine::usageText().constData());
        return CommandLine::usageErrorExitCode;
    case CommandLine::Action::browse:
        break;
    }

    // Qt sees no arguments: a folder named after "--" may look like one of
    // Qt's own options (-style, -platform) and would be taken as one.
    int qtArgumentCount = 1;
    QApplication app(qtArgumentCount, argv);
    QApplication::setApplicationName(QStringLiteral("Lumigrid"));
    QApplication::setApplicationVersion(QStringLiteral(LUMIGRID_VERSION));
    // Damaged pictures are skipped silently; the program keeps no log.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    Window1* window = Window1::instance();
    window->show();
    const QByteArray folder = chosenFolder(line.folder);
    if (!folder.isEmpty())
        window->scanControl->startScan(folder);
    return QApplication::exec();
}
