/*
 * Drives FolderScan over folders built under a temporary directory and checks the steps it posts.
 * A Recorder turns each ScanStep into a short line with paths relative to the chosen folder, so a
 * whole walk compares as one string list. Its optional onStep hook lets a test act in the middle
 * of a scan: flip a switch, delete files, or stop. Switches holds the scan's choices as atomics,
 * handed over through view(), and some tests flip them while the scan runs. The default entry
 * maker accepts every file the walk passes on, so most tests check only the walk, and one swaps in
 * real decoding.
 */
#include "../formats/fixtures.h"
#include "catalogue/folderscan.h"
#include "common/rawpath.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The subdirectories box is atomic because a step hook may flip it while the scan reads it, and
// boxIsReadLive expects the running scan to see the change; pdf starts off and every other type
// starts on.
struct Switches {
    std::atomic<bool> subdirectories { false };
    std::atomic<bool> jpeg { true }, png { true }, gif { true }, tiff { true }, psd { true }, pdf { false };
    std::atomic<bool> constrain { true };
    ScanSwitches view() const { return { subdirectories, jpeg, png, gif, tiff, psd, pdf, constrain }; }
};

// Every accepted file gives an entry, so the walk alone is under test.
std::optional<CatalogueEntry> anyFileIsAPicture(const AcceptedFile& file, bool)
{
    // The thumbnail is left unfilled because no test here reads its pixels.
    return CatalogueEntry { file.path, file.name, QStringLiteral("1 x 1"), QImage(100, 100, QImage::Format_RGB32) };
}

// A scan's steps as short lines, paths relative to the chosen folder.
class Recorder {
public:
    explicit Recorder(QByteArray root)
        : m_root(std::move(root))
    {
    }
    QStringList lines;
    std::function<bool(const ScanStep&)> onStep; // returns false to stop the scan

    // Lines keep only what the expectations compare: folder number, folders known so far, item
    // count and path. Item steps carry no detail, and Entry lines use the entry's own path rather
    // than step.path.
    bool post(const ScanStep& step)
    {
        switch (step.kind) {
        case ScanStep::Kind::Start:
            lines << "start " + relative(step.path);
            break;
        case ScanStep::Kind::FolderStart:
            // "(status hidden)" marks a FolderStart whose subdirectories flag is false, as the
            // unticked rows expect for the chosen folder.
            lines << QStringLiteral("folder %1 / %2%3, %4 items: %5")
                         .arg(step.folderNumber)
                         .arg(step.foldersKnown)
                         .arg(step.subdirectories ? "" : " (status hidden)")
                         .arg(step.itemCount)
                         .arg(relative(step.path));
            break;
        case ScanStep::Kind::Item:
            lines << "item";
            break;
        case ScanStep::Kind::PathShown:
            lines << "path " + relative(step.path);
            break;
        case ScanStep::Kind::Entry:
            lines << "entry " + relative(step.entry.path);
            break;
        case ScanStep::Kind::End:
            lines << "end";
            break;
        }
        // With no hook the scan always goes on; otherwise the hook's result is passed back, and
        // false ends the scan.
        return !onStep || onStep(step);
    }

    QString relative(const QByteArray& path) const
    {
        if (path == m_root)
            return QStringLiteral(".");
        // Only paths strictly below root lose the prefix, and the slash keeps a sibling such as
        // root plus "x" from being cut; with root "/" the prefix is "//", so "/etc" is shown
        // whole.
        return RawPath::display(path.startsWith(m_root + '/') ? path.mid(m_root.size() + 1) : path);
    }

private:
    QByteArray m_root;
};

void run(
    const QByteArray& root, Switches& switches, Recorder& recorder, FolderScan::MakeEntry makeEntry = anyFileIsAPicture)
{
    // The fourth argument is asked whether to go on. Here it always says yes, while
    // stoppingEndsAtOnce makes it say no.
    FolderScan scan(
        root, switches.view(), [&](ScanStep&& step) { return recorder.post(step); }, [] { return true; },
        std::move(makeEntry));
    scan.run();
}

// Files and folders under root; a name ending in "/" is a folder.
void make(const QByteArray& root, const QList<QByteArray>& names)
{
    // Names are made in list order, so a folder must come before anything inside it. A failing
    // QVERIFY here returns only from make, but the failure is still recorded.
    for (const QByteArray& name : names) {
        const QByteArray path = root + '/' + name;
        if (name.endsWith('/'))
            QVERIFY(::mkdir(path.chopped(1).constData(), 0755) == 0);
        else
            QVERIFY(Fixtures::writeBytes(path, "x"));
    }
}

} // namespace

class TestFolderScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void walkOrder_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("typesOn");
        QTest::addColumn<QStringList>("expected");
        // The walk is breadth first. The root's items come in name order, each with an Item step
        // followed by an Entry for a picture or a PathShown for a folder, and folders are entered
        // afterwards in the order they were shown. foldersKnown reaches 3 after the root shows
        // sub1 and sub2, and 4 once sub1 shows deep; notes.txt gives an item but no entry.
        QTest::newRow("ticked: breadth first, c growing") << true << true
                                                          << QStringList {
                                                                 "start .",
                                                                 "folder 1 / 1, 4 items: .",
                                                                 "item",
                                                                 "entry a.jpg",
                                                                 "item", // notes.txt
                                                                 "item",
                                                                 "path sub1",
                                                                 "item",
                                                                 "path sub2",
                                                                 "folder 2 / 3, 2 items: sub1",
                                                                 "item",
                                                                 "entry sub1/b.jpg",
                                                                 "item",
                                                                 "path sub1/deep",
                                                                 "folder 3 / 4, 1 items: sub2",
                                                                 "item",
                                                                 "entry sub2/c.png",
                                                                 "folder 4 / 4, 1 items: sub1/deep",
                                                                 "item",
                                                                 "entry sub1/deep/d.gif",
                                                                 "end",
                                                             };
        // Unticked, subfolders still appear as items with their paths, but none is entered.
        QTest::newRow("unticked: only the chosen folder") << false << true
                                                          << QStringList {
                                                                 "start .",
                                                                 "folder 1 / 1 (status hidden), 4 items: .",
                                                                 "item",
                                                                 "entry a.jpg",
                                                                 "item",
                                                                 "item",
                                                                 "path sub1",
                                                                 "item",
                                                                 "path sub2",
                                                                 "end",
                                                             };
        // With every type off, each file is still an item and every folder is still walked.
        QTest::newRow("every type off: every folder, no entry") << true << false
                                                                << QStringList {
                                                                       "start .",
                                                                       "folder 1 / 1, 4 items: .",
                                                                       "item",
                                                                       "item",
                                                                       "item",
                                                                       "path sub1",
                                                                       "item",
                                                                       "path sub2",
                                                                       "folder 2 / 3, 2 items: sub1",
                                                                       "item",
                                                                       "item",
                                                                       "path sub1/deep",
                                                                       "folder 3 / 4, 1 items: sub2",
                                                                       "item",
                                                                       "folder 4 / 4, 1 items: sub1/deep",
                                                                       "item",
                                                                       "end",
                                                                   };
    }
    void walkOrder()
    {
        QFETCH(bool, ticked);
        QFETCH(bool, typesOn);
        QTemporaryDir dir;
        // The scan takes paths as raw bytes, so the temporary folder's name is encoded first.
        const QByteArray root = QFile::encodeName(dir.path());
        make(root,
            { "a.jpg", "notes.txt", "sub1/", "sub2/", "sub1/b.jpg", "sub1/deep/", "sub1/deep/d.gif", "sub2/c.png" });
        Switches switches;
        switches.subdirectories = ticked;
        if (!typesOn)
            switches.jpeg = switches.png = switches.gif = switches.tiff = switches.psd = false;
        Recorder recorder(root);
        run(root, switches, recorder);
        QTEST(recorder.lines, "expected");
    }

    void boxIsReadLive_data()
    {
        QTest::addColumn<bool>("tickedAtStart");
        QTest::addColumn<int>("flipAtFolder"); // the box flips when this folder starts
        QTest::addColumn<QStringList>("folders");
        // The first row starts unticked, so the chosen folder reports hidden status, yet the flip
        // during its start lets all three subfolders be entered. The second row unticks at folder
        // 2, which still runs; then the scan posts End without entering folders 3 and 4.
        QTest::newRow("ticked while the chosen folder is scanned")
            << false << 1 << QStringList { "1 / 1 (status hidden)", "2 / 3", "3 / 4", "4 / 4" };
        QTest::newRow("unticked in the middle: ends after that folder")
            << true << 2 << QStringList { "1 / 1", "2 / 3" };
    }
    void boxIsReadLive()
    {
        QFETCH(bool, tickedAtStart);
        QFETCH(int, flipAtFolder);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        make(root, { "a.jpg", "sub1/", "sub2/", "sub1/deep/" });
        Switches switches;
        switches.subdirectories = tickedAtStart;
        Recorder recorder(root);
        QStringList folders;
        recorder.onStep = [&](const ScanStep& step) {
            if (step.kind == ScanStep::Kind::FolderStart) {
                folders << QStringLiteral("%1 / %2%3")
                               .arg(step.folderNumber)
                               .arg(step.foldersKnown)
                               .arg(step.subdirectories ? "" : " (status hidden)");
                // The flip happens inside the hook, after the folder's start step and before its
                // items.
                if (step.folderNumber == flipAtFolder)
                    switches.subdirectories = !tickedAtStart;
            }
            return true;
        };
        run(root, switches, recorder);
        QTEST(folders, "folders");
        QCOMPARE(recorder.lines.last(), QStringLiteral("end"));
    }

    void itemsInNaturalNameOrder()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // Letter case is ignored and digit runs compare as numbers, so Img1, img2 and img10 keep
        // that order and b.JPEG comes first; MYJPEG, which has no dot, is still expected as the
        // last entry.
        make(root, { "img10.jpg", "img2.jpg", "Img1.jpg", "b.JPEG", "MYJPEG" });
        Switches switches;
        Recorder recorder(root);
        run(root, switches, recorder);
        QCOMPARE(recorder.lines.filter("entry"),
            QStringList({ "entry b.JPEG", "entry Img1.jpg", "entry img2.jpg", "entry img10.jpg", "entry MYJPEG" }));
    }

    void linksNeverEnterAFolderTwice()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        make(root, { "a.jpg", "sub/", "sub/b.jpg" });
        // Four links: up points back to the root, self to the root, twin to sub, and loop to
        // itself. Only root and sub are entered, while the links still count as items: 5 in the
        // root (a.jpg, loop, self, sub, twin) and 2 in sub (b.jpg, up). The self-pointing loop
        // does not stall the walk.
        QCOMPARE(::symlink("..", (root + "/sub/up").constData()), 0);
        QCOMPARE(::symlink(".", (root + "/self").constData()), 0);
        QCOMPARE(::symlink("sub", (root + "/twin").constData()), 0);
        QCOMPARE(::symlink("loop", (root + "/loop").constData()), 0);
        Switches switches;
        switches.subdirectories = true;
        Recorder recorder(root);
        run(root, switches, recorder);
        QCOMPARE(
            recorder.lines.filter("folder"), QStringList({ "folder 1 / 1, 5 items: .", "folder 2 / 2, 2 items: sub" }));
        QCOMPARE(recorder.lines.filter("entry"), QStringList({ "entry a.jpg", "entry sub/b.jpg" }));
        QCOMPARE(recorder.lines.last(), QStringLiteral("end"));
    }

    void vanishedFoldersAndItemsAreSkipped()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        make(root, { "gone/", "sub/" });
        // Real PNG bytes are needed, since this test decodes with Decoders::forThumbnails instead
        // of accepting any file.
        const QByteArray picture = Fixtures::encode(Fixtures::solid(40, 30, Qt::red), "png");
        QVERIFY(Fixtures::writeBytes(root + "/a.png", picture));
        QVERIFY(Fixtures::writeBytes(root + "/b.png", picture));
        QVERIFY(Fixtures::writeBytes(root + "/sub/c.png", picture));
        Switches switches;
        switches.subdirectories = true;
        Recorder recorder(root);
        recorder.onStep = [&](const ScanStep& step) {
            // When the root's FolderStart is posted, its listing already has 4 items, so b.png and
            // gone are still listed but vanish before they are reached.
            if (step.kind == ScanStep::Kind::FolderStart && step.folderNumber == 1) {
                ::unlink((root + "/b.png").constData());
                ::rmdir((root + "/gone").constData());
            }
            // Removing sub as soon as its path is shown leaves folder 2 with 0 items; the scan
            // still starts it and still reaches End.
            if (step.kind == ScanStep::Kind::PathShown && step.path.endsWith("/sub"))
                QDir(QFile::decodeName(step.path)).removeRecursively();
            return true;
        };
        FolderScan scan(
            root, switches.view(), [&](ScanStep&& step) { return recorder.post(step); }, [] { return true; },
            [](const AcceptedFile& file, bool constrain) {
                // Uses the free makeEntry with real decoders, so the expected entries are only
                // those that can be read: a.png but not the vanished b.png.
                return makeEntry(file, constrain, Decoders::forThumbnails());
            });
        scan.run();
        QCOMPARE(recorder.lines.filter("entry"), QStringList({ "entry a.png" }));
        QCOMPARE(
            recorder.lines.filter("folder"), QStringList({ "folder 1 / 1, 4 items: .", "folder 2 / 2, 0 items: sub" }));
        QCOMPARE(recorder.lines.last(), QStringLiteral("end"));
    }

    void namesKeepTheirBytes()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // A file name and a folder name containing bytes that are not valid UTF-8.
        make(root, { "caf\xe9.jpg", "dir\xff/", "dir\xff/x.png" });
        Switches switches;
        switches.subdirectories = true;
        QList<CatalogueEntry> entries;
        QList<QByteArray> shown;
        FolderScan scan(
            root, switches.view(),
            [&](ScanStep&& step) {
                if (step.kind == ScanStep::Kind::Entry)
                    entries << step.entry;
                if (step.kind == ScanStep::Kind::PathShown)
                    shown << step.path;
                return true;
            },
            [] { return true; }, anyFileIsAPicture);
        scan.run();
        // PathShown and entry paths keep the raw bytes, while the entry's display name holds
        // U+FFFD, the Unicode replacement character, where the bytes fail to decode.
        QCOMPARE(shown, QList<QByteArray>({ root + "/dir\xff" }));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].path, root + "/caf\xe9.jpg");
        QCOMPARE(entries[0].name, QStringLiteral("caf\uFFFD.jpg"));
        QCOMPARE(entries[1].path, root + "/dir\xff/x.png");
        // QTemporaryDir removes by decoded names, which these are not.
        ::unlink((root + "/caf\xe9.jpg").constData());
        ::unlink((root + "/dir\xff/x.png").constData());
        ::rmdir((root + "/dir\xff").constData());
    }

    void stoppingEndsAtOnce()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        make(root, { "a.jpg", "b.jpg", "c.jpg" });
        Switches switches;
        Recorder recorder(root);
        int items = 0;
        FolderScan scan(
            root, switches.view(), [&](ScanStep&& step) { return recorder.post(step); }, [&] { return ++items < 2; },
            anyFileIsAPicture);
        scan.run();
        // Entries for a.jpg and b.jpg are posted but none for c.jpg, and a stopped scan posts no
        // End.
        QCOMPARE(recorder.lines.filter("entry"), QStringList({ "entry a.jpg", "entry b.jpg" }));
        QVERIFY(!recorder.lines.contains("end"));
    }

    void emptyFolderGoesStraightToTheEnd()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        Switches switches;
        switches.subdirectories = true;
        // An empty folder and a folder that does not exist both give exactly two lines, ending
        // with End, with no folder line between them.
        for (const QByteArray& chosen : { root, root + "/missing" }) {
            Recorder recorder(root);
            run(chosen, switches, recorder);
            QCOMPARE(recorder.lines.size(), 2);
            QCOMPARE(recorder.lines.last(), QStringLiteral("end"));
        }
    }

    // Scans the real root but stops early: the hook returns false past the first level, so only
    // the root's own subfolders are seen, and with every type off no file is decoded.
    void rootSkipsSystemFolders()
    {
        Switches switches;
        switches.subdirectories = true;
        switches.jpeg = switches.png = switches.gif = switches.tiff = switches.psd = false;
        QStringList firstLevel;
        int known = 0;
        Recorder recorder("/");
        recorder.onStep = [&](const ScanStep& step) {
            if (step.kind != ScanStep::Kind::FolderStart)
                return true;
            // Because the walk is breadth first, the root's listing has counted all its subfolders
            // by the time folder 2 starts, so foldersKnown there is 1 plus their number, and
            // folders 2..known are exactly the first level.
            if (step.folderNumber == 2)
                known = step.foldersKnown;
            if (step.folderNumber > 1 && step.folderNumber <= known)
                firstLevel << QString::fromUtf8(step.path);
            // known is still 0 while folder 1 starts, which is why folder 1 is let through by its
            // own test.
            return step.folderNumber == 1 || step.folderNumber <= known;
        };
        run("/", switches, recorder);
        QVERIFY(firstLevel.contains("/etc"));
        QVERIFY(firstLevel.contains("/usr"));
        // A name absent on this machine passes trivially; one that is present must not have been
        // entered.
        for (const char* skipped : { "/proc", "/sys", "/dev", "/run", "/Volumes", "/automount", "/media", "/mnt" })
            QVERIFY2(!firstLevel.contains(skipped), skipped);
    }

    // The same rule on a folder standing in for the root, which can hold
    // every such folder with pictures in it.
    void systemFoldersAtTheRoot_data()
    {
        QTest::addColumn<QByteArray>("folder"); // made below the stand-in root, with pictures
        QTest::addColumn<QByteArray>("chosen"); // the scan's folder, "." for the root
        QTest::addColumn<bool>("entered");
        // Each system name gets two rows: skipped when it sits directly below the root, and
        // entered when it is itself the chosen folder.
        for (const char* name : { "media", "mnt", "run", "proc", "sys", "dev", "Volumes", "automount" }) {
            QTest::addRow("%s skipped at the root", name) << QByteArray(name) << QByteArray(".") << false;
            QTest::addRow("%s entered when chosen", name) << QByteArray(name) << QByteArray(name) << true;
        }
        // Names are matched without letter case, system names deeper than the root are entered,
        // and a chosen folder's subfolders are not skipped even when named like system folders.
        QTest::newRow("MNT: names compare without letter case") << QByteArray("MNT") << QByteArray(".") << false;
        QTest::newRow("home entered at the root") << QByteArray("home") << QByteArray(".") << true;
        QTest::newRow("media below the root entered") << QByteArray("home/media") << QByteArray(".") << true;
        QTest::newRow("mnt entered in a chosen folder") << QByteArray("home/mnt") << QByteArray("home") << true;
        QTest::newRow("media entered in a chosen media folder")
            << QByteArray("media/media") << QByteArray("media") << true;
    }
    void systemFoldersAtTheRoot()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, chosen);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // mkpath makes the folder, its parents such as home, and its deeper subfolder in one call;
        // make() needs every parent listed first.
        QVERIFY(QDir().mkpath(QFile::decodeName(root + "/" + folder + "/deeper")));
        make(root, { folder + "/a.jpg", folder + "/deeper/b.jpg" });
        Switches switches;
        switches.subdirectories = true;
        const QByteArray start = chosen == "." ? root : root + '/' + chosen;
        Recorder recorder(root);
        FolderScan scan(
            start, switches.view(), [&](ScanStep&& step) { return recorder.post(step); }, [] { return true; },
            anyFileIsAPicture);
        // Called before run(), so the temporary folder counts as the root when the walk judges its
        // first level.
        scan.treatAsFileSystemRoot(root);
        scan.run();
        QFETCH(bool, entered);
        // Entered rows expect both pictures, the deeper one showing the walk went below the
        // folder; skipped rows expect none.
        const QStringList walked = entered ? QStringList { "entry " + QString::fromUtf8(folder) + "/a.jpg",
            "entry " + QString::fromUtf8(folder) + "/deeper/b.jpg" }
                                           : QStringList {};
        QCOMPARE(recorder.lines.filter("entry"), walked);
        QCOMPARE(recorder.lines.last(), QStringLiteral("end"));
    }
};

QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folderscan.moc"
