/*
 * Checks command-line handling in three ways. CommandLine::parse is given byte-string argument
 * lists and must produce an action, a folder when browsing, and a complaint exactly when the
 * arguments are refused. chosenFolder must turn a name into an absolute folder path, or an empty
 * result when it names no folder. The built program is run with no display at all and must answer
 * --help, --version and wrong arguments with the expected streams and exit codes.
 */
#include "app/commandline.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Action = CommandLine::Action;
// Registers the enum with Qt's meta-type system so it can serve as a column of test data.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QByteArray>("folder"); // when browsing
        QTest::newRow("nothing: the window without a scan") << QList<QByteArray> {} << Action::browse << QByteArray();
        QTest::newRow("a folder") << QList<QByteArray> { "Pictures" } << Action::browse << QByteArray("Pictures");
        QTest::newRow("a folder with spaces")
            << QList<QByteArray> { "/home/a/My Pictures" } << Action::browse << QByteArray("/home/a/My Pictures");
        // A lone dash is kept as a folder name, not read as an option.
        QTest::newRow("a lone dash is a name") << QList<QByteArray> { "-" } << Action::browse << QByteArray("-");
        // After --, every later argument is a name, even one spelled like an option.
        QTest::newRow("after --, a dash begins a name")
            << QList<QByteArray> { "--", "-old" } << Action::browse << QByteArray("-old");
        QTest::newRow("after --, --help is a name")
            << QList<QByteArray> { "--", "--help" } << Action::browse << QByteArray("--help");
        QTest::newRow("--version") << QList<QByteArray> { "--version" } << Action::showVersion << QByteArray();
        QTest::newRow("--help") << QList<QByteArray> { "--help" } << Action::showUsage << QByteArray();
        // --help after a folder still shows the usage. An unknown option ahead of --help, further
        // down, makes the line an error instead.
        QTest::newRow("--help after a folder")
            << QList<QByteArray> { "Pictures", "--help" } << Action::showUsage << QByteArray();
        QTest::newRow("unknown long option") << QList<QByteArray> { "--verbose" } << Action::usageError << QByteArray();
        QTest::newRow("a misspelt option") << QList<QByteArray> { "--versio" } << Action::usageError << QByteArray();
        QTest::newRow("single-dash spelling") << QList<QByteArray> { "-version" } << Action::usageError << QByteArray();
        // Toolkit options such as -platform are not swallowed here; they count as unknown like any
        // other.
        QTest::newRow("Qt's own options are not taken")
            << QList<QByteArray> { "-platform", "offscreen" } << Action::usageError << QByteArray();
        QTest::newRow("an unknown option before --help")
            << QList<QByteArray> { "-x", "--help" } << Action::usageError << QByteArray();
        // At most one folder is taken, so a second name is refused.
        QTest::newRow("two folders") << QList<QByteArray> { "a", "b" } << Action::usageError << QByteArray();
    }
    void parse()
    {
        QFETCH(QList<QByteArray>, arguments);
        const CommandLine line = CommandLine::parse(arguments);
        // The folder is compared only on browsing rows, as every other row leaves that column
        // empty.
        QTEST(line.action, "action");
        if (line.action == Action::browse)
            QTEST(line.folder, "folder");
        // Every refusal carries a complaint, and no accepted line does.
        QCOMPARE(line.complaint.isEmpty(), line.action != Action::usageError);
    }

    void chosenFolderIsAbsoluteAndAFolder()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QFile file(dir.filePath(QStringLiteral("picture.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The real path: the temporary folder may sit behind a link.
        const QByteArray here = QFile::encodeName(QDir::currentPath());
        // A relative name is resolved against the current folder that setCurrent just changed to,
        // so the real path read back gives the expected prefix.
        QCOMPARE(chosenFolder("sub"), here + "/sub");
        QCOMPARE(chosenFolder(root + "/sub"), root + "/sub");
        // A file, a missing name and an empty name all give an empty result.
        QCOMPARE(chosenFolder("picture.jpg"), QByteArray());
        QCOMPARE(chosenFolder("missing"), QByteArray());
        QCOMPARE(chosenFolder(""), QByteArray());
        QVERIFY(QDir::setCurrent(previous));
    }

    // The real program answers --help and --version without a display, and
    // refuses an unknown option with exit code 2 before it opens a window.
    void programAnswersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("standardOutput");
        QTest::addColumn<QByteArray>("standardError");
        // The expected version line is built from the version macro the build defines, so it
        // follows whatever version is being tested.
        QTest::newRow("--version") << QStringList { "--version" } << 0 << QByteArray("Lumigrid " LUMIGRID_VERSION "\n")
                                   << QByteArray();
        QTest::newRow("--help") << QStringList { "--help" } << 0 << CommandLine::usageText() << QByteArray();
        // A refusal goes to standard error: a one-line complaint naming the argument, then the
        // full usage text, with exit code 2.
        QTest::newRow("unknown option") << QStringList { "--bogus" } << 2 << QByteArray()
                                        << "lumigrid: unknown option '--bogus'\n" + CommandLine::usageText();
        QTest::newRow("two folders") << QStringList { "/tmp", "/" } << 2 << QByteArray()
                                     << "lumigrid: one folder at most, not also '/'\n" + CommandLine::usageText();
    }
    void programAnswersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these variables removed no display or platform is chosen, so a program that needed
        // one before answering would fail these rows.
        for (const char* variable : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QString::fromLatin1(variable));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LUMIGRID_BINARY_DIR "/lumigrid"), arguments);
        // Thirty seconds allows for a slow start; a program stuck waiting would fail here instead
        // of hanging the run.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QTEST(program.exitCode(), "exitCode");
        QTEST(program.readAllStandardOutput(), "standardOutput");
        QTEST(program.readAllStandardError(), "standardError");
    }
};

// A GUI-less main is enough, since nothing in this test opens a window.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
