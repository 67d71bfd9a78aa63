/*
 * Checks how SettingsDocument loads, writes and refuses the settings document. Most cases start a
 * SettingsFixture, call SettingsDocument::load with its fields and a DictionaryViewer, then
 * inspect the fields, the row count, the beep counter and the bytes on disk. Beep::count() is read
 * before the call, so a case checks how many beeps were added rather than a total. FileSizeLimit
 * lowers the process's file-size limit so that a write fails partway, as it would on a full disk.
 */
#include "settingsfixture.h"

#include "settings/beep.h"
#include "settings/dictionaryviewer.h"
#include "settings/settingsdocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// The exact bytes expected after a first run: a DOCTYPE header, four-space indentation, and the
// eight keys in switch order with jpeg, png and constrain true, which switches() shows as
// 11010000.
const QByteArray firstRunDocument = "<?xml version=\"1.0\"?>\n"
                                    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                    "<plist version=\"1.0\">\n"
                                    "<dict>\n"
                                    "    <key>jpeg</key>\n"
                                    "    <true/>\n"
                                    "    <key>png</key>\n"
                                    "    <true/>\n"
                                    "    <key>gif</key>\n"
                                    "    <false/>\n"
                                    "    <key>constrain</key>\n"
                                    "    <true/>\n"
                                    "    <key>updates</key>\n"
                                    "    <false/>\n"
                                    "    <key>tiff</key>\n"
                                    "    <false/>\n"
                                    "    <key>psd</key>\n"
                                    "    <false/>\n"
                                    "    <key>pdf</key>\n"
                                    "    <false/>\n"
                                    "</dict>\n"
                                    "</plist>\n";

// Wraps entries in an XML prolog and a plist root with the given version, but no DOCTYPE line, so
// a test can build documents that differ from what the writer produces.
QByteArray plistOf(const QByteArray& entries, const QByteArray& version = "1.0")
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"" + version + "\">\n<dict>\n" + entries + "</dict>\n</plist>\n";
}

// Writes each pair as a key line and a value line, both indented four spaces, in the order given.
// The value is pasted in verbatim, so it must be a complete element such as <true/>.
QByteArray entries(std::initializer_list<std::pair<const char*, const char*>> keysAndValues)
{
    QByteArray text;
    for (const auto& [key, value] : keysAndValues)
        text += QByteArray("    <key>") + key + "</key>\n    " + value + "\n";
    return text;
}

// Makes writes beyond a few bytes fail as on a full disk, for root too.
class FileSizeLimit {
public:
    // Saves the current RLIMIT_FSIZE and SIGXFSZ handler, then ignores SIGXFSZ so that going over
    // the limit makes a write fail instead of killing the process. Only the soft limit is then
    // lowered to bytes; the hard limit is left as it was.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the saved limit first and the saved handler second, so the low limit is gone
    // before SIGXFSZ has its old action again.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace

class TestSettingsDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRunWritesTheDefaults()
    {
        SettingsFixture fixture;
        DictionaryViewer viewer;
        const int beeps = Beep::count();
        // With no document on disk, load writes the defaults and sets the fields to them. It reads
        // no rows, so countsettings and the viewer stay at 0, and no beep rings.
        SettingsDocument::load(fixture.fields(), viewer);
        QCOMPARE(fixture.document(), firstRunDocument);
        // 22 newlines: two header lines, four lines to open and close plist and dict, and eight
        // key/value pairs at two lines each.
        QCOMPARE(fixture.document().count('\n'), 22);
        QCOMPARE(fixture.switches(), QStringLiteral("11010000"));
        QCOMPARE(fixture.countsettings, 0);
        QCOMPARE(viewer.rowCount(), 0);
        QCOMPARE(Beep::count(), beeps);
        QCOMPARE(SettingsDocument::path(), fixture.documentPath());
    }

    void firstRunMakesTheFolder()
    {
        SettingsFixture fixture;
        const QString folder = fixture.folder() + QStringLiteral("/not/yet");
        // Points the config folder two missing levels deep, so load has to create both folders
        // before the document can be written there.
        qputenv("XDG_CONFIG_HOME", folder.toLocal8Bit());
        DictionaryViewer viewer;
        SettingsDocument::load(fixture.fields(), viewer);
        QFile file(folder + u'/' + SettingsDocument::fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), firstRunDocument);
    }

    void secondRunReadsWithoutWriting()
    {
        SettingsFixture fixture;
        fixture.setDocument(documentFor("10011001"));
        // Backdates the modification time by three days; finding the same time after load shows
        // that load read the document without writing it.
        const QDateTime written = QDateTime::currentDateTimeUtc().addDays(-3);
        {
            QFile file(fixture.documentPath());
            // The file is opened only to give setFileTime a handle; nothing is written to it.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
        }
        DictionaryViewer viewer;
        SettingsDocument::load(fixture.fields(), viewer);
        QCOMPARE(fixture.countsettings, 8);
        QCOMPARE(viewer.rowCount(), 8);
        QCOMPARE(fixture.switches(), QStringLiteral("10011001"));
        QCOMPARE(fixture.document(), documentFor("10011001"));
        QCOMPARE(QFileInfo(fixture.documentPath()).lastModified().toUTC(), written);
    }

    void olderFiveKeyLayoutIsMigrated()
    {
        SettingsFixture fixture;
        // The older layout has five keys, so countsettings is 5, the absent tiff, psd and pdf read
        // as off, and the document is rewritten in the eight-key form as 10101000.
        fixture.setDocument(plistOf(entries({ { "jpeg", "<true/>" }, { "png", "<false/>" }, { "gif", "<true/>" },
            { "constrain", "<false/>" }, { "updates", "<true/>" } })));
        DictionaryViewer viewer;
        SettingsDocument::load(fixture.fields(), viewer);
        QCOMPARE(fixture.countsettings, 5);
        QCOMPARE(fixture.switches(), QStringLiteral("10101000"));
        QCOMPARE(fixture.document(), documentFor("10101000"));
    }

    void refusedDocumentBeepsAndStaysAsItWas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray eightTrue
            = entries({ { "jpeg", "<true/>" }, { "png", "<true/>" }, { "gif", "<true/>" }, { "constrain", "<true/>" },
                { "updates", "<true/>" }, { "tiff", "<true/>" }, { "psd", "<true/>" }, { "pdf", "<true/>" } });
        // Each row must be refused whole: plist version 2.0, text that is not XML, an empty file,
        // an array before the dict, arrays nested 300 deep, and 17 MiB of padding.
        QTest::newRow("version 2.0") << plistOf(eightTrue, "2.0");
        QTest::newRow("not XML") << QByteArray("jpeg=true\npng=true\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("array before dict")
            << QByteArray("<plist version=\"1.0\"><array/><dict>" + eightTrue + "</dict></plist>");
        QTest::newRow("nested too deep") << plistOf(
            "<key>k</key>" + QByteArray("<array>").repeated(300) + QByteArray("</array>").repeated(300));
        QTest::newRow("too large") << plistOf(eightTrue + QByteArray(17 * 1024 * 1024, ' '));
    }
    void refusedDocumentBeepsAndStaysAsItWas()
    {
        QFETCH(QByteArray, bytes);
        SettingsFixture fixture;
        fixture.setDocument(bytes);
        DictionaryViewer viewer;
        const int beeps = Beep::count();
        SettingsDocument::load(fixture.fields(), viewer);
        // A refused document rings exactly one beep, sets no switch, fills no row, and is not
        // overwritten with defaults.
        QCOMPARE(Beep::count(), beeps + 1);
        QCOMPARE(fixture.switches(), QStringLiteral("00000000"));
        QCOMPARE(fixture.countsettings, 0);
        QCOMPARE(viewer.rowCount(), 0);
        QVERIFY(fixture.document() == bytes);
    }

    // The rows set the fields by position; only "True" (any letter case)
    // switches a field on, whatever kind of value shows it.
    void rowsSetFieldsByPosition_data()
    {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("switches");
        // Position decides, not the key. The gif row comes first and is true, so the first switch
        // (jpeg) goes on, while the real jpeg row in second place sets png off.
        QTest::newRow("gif first") << entries(
            { { "gif", "<true/>" }, { "jpeg", "<false/>" }, { "png", "<false/>" }, { "constrain", "<false/>" },
                { "updates", "<false/>" }, { "tiff", "<false/>" }, { "psd", "<false/>" }, { "pdf", "<false/>" } })
                                   << 8 << "10000000";
        // Trace: True and true switch on jpeg and png, while yes and integer 1 leave gif and
        // constrain off. Then updates false, tiff true, psd false and pdf true give 11000101.
        QTest::newRow("strings and numbers")
            << entries({ { "jpeg", "<string>True</string>" }, { "png", "<string>true</string>" },
                   { "gif", "<string>yes</string>" }, { "constrain", "<integer>1</integer>" },
                   { "updates", "<false/>" }, { "tiff", "<true/>" }, { "psd", "<false/>" }, { "pdf", "<true/>" } })
            << 8 << "11000101";
        // Seven rows are read and counted, yet no switch is set, the document is not rewritten and
        // no beep rings, because seven rows match neither the eight-key nor the five-key layout.
        QTest::newRow("seven keys: nothing set")
            << entries({ { "jpeg", "<true/>" }, { "png", "<true/>" }, { "gif", "<true/>" }, { "constrain", "<true/>" },
                   { "updates", "<true/>" }, { "tiff", "<true/>" }, { "psd", "<true/>" } })
            << 7 << "00000000";
    }
    void rowsSetFieldsByPosition()
    {
        QFETCH(QByteArray, entries);
        SettingsFixture fixture;
        const QByteArray document = plistOf(entries);
        fixture.setDocument(document);
        DictionaryViewer viewer;
        const int beeps = Beep::count();
        SettingsDocument::load(fixture.fields(), viewer);
        QCOMPARE(Beep::count(), beeps);
        QTEST(fixture.countsettings, "rows");
        QTEST(fixture.switches(), "switches");
        // None of these documents is rewritten, not even the one holding strings and integers.
        QCOMPARE(fixture.document(), document);
    }

    void readAsWindows1252()
    {
        SettingsFixture fixture;
        // The bytes 0xE9 and 0x80 are not valid UTF-8 on their own; read as Windows-1252 they give
        // é and the euro sign.
        fixture.setDocument(plistOf("<key>caf\xe9 \x80</key><true/>"));
        DictionaryViewer viewer;
        // loadInto fills only the viewer; cell(0, 0) holds the first row's key.
        QVERIFY(SettingsDocument::loadInto(viewer));
        QCOMPARE(viewer.cell(0, 0), QString::fromUtf8("café €"));
    }

    void savedDocumentHasNoTab()
    {
        // Unlike XMLDictionary's tab-indented export, the saved document indents with spaces only.
        const QByteArray document = documentFor("01100110");
        QVERIFY(!document.contains('\t'));
        for (const QByteArray& line : document.split('\n')) {
            // Key and value lines must begin with exactly four spaces and then '<'.
            if (line.contains("<key>") || line.contains("<true/>") || line.contains("<false/>"))
                QVERIFY(line.startsWith("    <") && !line.startsWith("     "));
        }
    }

    // A write that cannot finish leaves the old document whole and beeps.
    void failedWriteKeepsTheOldDocument()
    {
        SettingsFixture fixture;
        fixture.setDocument(documentFor("11111111"));
        const int beeps = Beep::count();
        {
            // 100 bytes is far below the size of a full document, so the write stops partway. The
            // inner scope lifts the limit again before the checks and the second write.
            const FileSizeLimit fullDisk(100);
            QVERIFY(!SettingsDocument::write(SettingsDocument::firstRunDefaults));
        }
        QCOMPARE(Beep::count(), beeps + 1);
        QCOMPARE(fixture.document(), documentFor("11111111"));
        // Only the document is in the folder, hidden files included, so the failed write left no
        // partial or temporary file beside it.
        QCOMPARE(
            QDir(fixture.folder()).entryList(QDir::Files | QDir::Hidden), QStringList { SettingsDocument::fileName() });

        // With the limit lifted, the same write succeeds, so the failure came from the limit
        // alone.
        QVERIFY(SettingsDocument::write(SettingsDocument::firstRunDefaults));
        QCOMPARE(fixture.document(), firstRunDocument);
    }

    void unwritableFolderBeeps()
    {
        SettingsFixture fixture;
        // A regular file sits where the config folder should be, so both creating the folder and
        // writing the document fail.
        const QString notAFolder = fixture.folder() + QStringLiteral("/file");
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", notAFolder.toLocal8Bit());
        DictionaryViewer viewer;
        const int beeps = Beep::count();
        SettingsDocument::load(fixture.fields(), viewer);
        QCOMPARE(Beep::count(), beeps + 1);
        // The defaults hold for this run all the same.
        QCOMPARE(fixture.switches(), QStringLiteral("11010000"));
    }
};

QTEST_MAIN(TestSettingsDocument)
#include "test_settingsdocument.moc"
