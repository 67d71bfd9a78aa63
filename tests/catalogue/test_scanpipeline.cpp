/*
 * Checks that a ScanPipeline gives the same steps as a FolderScan run directly on the test thread.
 * The pipeline is fed by a walk of a temporary folder tree on a thread of its own and drained by a
 * consumer that takes steps whenever it is woken. Each step is turned into text with paths
 * relative to the scanned root, so a whole run compares as one string list. Walker owns the
 * walking thread and stops the pipeline before joining it. Taker counts wake-ups on a semaphore
 * and calls take() after each one. The tests vary the number of decoder threads and how far
 * decoding may run ahead, check which switch values each file is handed over with, and check what
 * stop() throws away.
 */
#include "../formats/fixtures.h"
#include "catalogue/scanpipeline.h"
#include "common/rawpath.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Scan switches kept as atomics, because a hook on the walking thread flips them while the walk
// runs. PDF starts off and every other switch starts on.
struct Switches {
    std::atomic<bool> subdirectories { true };
    std::atomic<bool> jpeg { true }, png { true }, gif { true }, tiff { true }, psd { true }, pdf { false };
    std::atomic<bool> constrain { true };
    ScanSwitches view() const { return { subdirectories, jpeg, png, gif, tiff, psd, pdf, constrain }; }
};

// An entry for every accepted file but those named "broken..."; its size
// text records the proportions setting the decode was given.
std::optional<CatalogueEntry> entryFor(const AcceptedFile& file, bool constrain)
{
    // Names beginning with "broken" act as files that fail to decode, so the walk posts no entry
    // for them. Both the reference run and the threaded runs use this rule.
    if (file.name.startsWith(QLatin1String("broken")))
        return std::nullopt;
    return CatalogueEntry { file.path, file.name,
        constrain ? QStringLiteral("constrained") : QStringLiteral("stretched"), QImage() };
}

// Renders one step as one line. Paths are made relative to root, so lines from different temporary
// folders compare equal.
QString describeOne(const ScanStep& step, const QByteArray& root)
{
    // mid(root.size() + 1) skips the root and its slash. For example, root "/tmp/x" and path
    // "/tmp/x/sub/a.jpg" give "sub/a.jpg", and the root itself becomes ".".
    const auto relative = [&](const QByteArray& path) {
        return RawPath::display(path == root ? QByteArray(".") : path.mid(root.size() + 1));
    };
    switch (step.kind) {
    case ScanStep::Kind::Start:
        return "start " + relative(step.path);
    case ScanStep::Kind::FolderStart:
        // Folder lines carry folderNumber, foldersKnown and itemCount, so any change in how the
        // walk numbers or counts folders breaks the comparison.
        return QStringLiteral("folder %1 / %2, %3 items")
            .arg(step.folderNumber)
            .arg(step.foldersKnown)
            .arg(step.itemCount);
    case ScanStep::Kind::Item:
        return QStringLiteral("item");
    case ScanStep::Kind::PathShown:
        return "path " + relative(step.path);
    case ScanStep::Kind::Entry:
        return "entry " + relative(step.entry.path) + ' ' + step.entry.size;
    case ScanStep::Kind::End:
        return QStringLiteral("end");
    }
    // Reached only for a kind value that is none of the listed enumerators.
    return {};
}

// A step that raises the bar by several items reads as that many items.
QStringList describe(const ScanStep& step, const QByteArray& root)
{
    QStringList lines;
    // An Item step with count 3 gives three "item" lines, so the text does not depend on how the
    // walk batched its items.
    for (int i = 0; i < (step.kind == ScanStep::Kind::Item ? step.count : 1); ++i)
        lines << describeOne(step, root);
    return lines;
}

// The walk of one scan on its own thread, feeding a pipeline; hook sees
// every step the walk posts, before the pipeline does.
class Walker {
public:
    // The thread captures root by value and pipeline and switches by reference. The scan's
    // callbacks capture the lambda's own copies by reference, which live as long as the thread.
    Walker(ScanPipeline& pipeline, const QByteArray& root, Switches& switches,
        std::function<void(const ScanStep&)> hook = {})
        : m_pipeline(pipeline)
        , m_thread([&pipeline, root, &switches, hook = std::move(hook), this] {
            FolderScan scan(
                root, switches.view(),
                [&](ScanStep&& step) {
                    if (hook)
                        hook(step);
                    // The hook runs synchronously before post(), so any switch it flips is already
                    // set when the walk goes on from this step.
                    return pipeline.post(std::move(step));
                },
                [&] { return !pipeline.stopped(); },
                [&](AcceptedFile&& file, bool constrain) {
                    // Counts every file handed to the pipeline, decoded or not.
                    // stopDropsWhatWasDecodedAhead reads this to see where the walk is held.
                    ++handedOver;
                    return pipeline.decode(std::move(file), constrain);
                });
            scan.run();
            // walked is set before finish(), so a test can act between the end of the walk and the
            // end of the pipeline.
            walked = true;
            // finish() is called after run() returns, whether the walk completed or was cut short
            // by a stop.
            pipeline.finish();
            finished = true;
        })
    {
    }
    // Stops the pipeline first, so the walk's keep-going check fails and the thread can end, then
    // joins it.
    ~Walker()
    {
        m_pipeline.stop();
        m_thread.join();
    }
    // The three counters are written on the walking thread and read on the test thread, hence
    // atomic.
    std::atomic<int> handedOver { 0 };
    std::atomic<bool> walked { false };
    std::atomic<bool> finished { false };

private:
    ScanPipeline& m_pipeline;
    std::thread m_thread;
};

// The interface side: takes what the pipeline offers each time it wakes.
struct Taker {
    // Each wake from the pipeline adds one permit, and takeUntilEnd uses up one permit per take.
    QSemaphore woken;
    QStringList lines;
    QByteArray root;

    // The callback captures this, so the Taker must outlive the pipeline's use of it. Every test
    // declares it before the pipeline for that reason.
    std::function<void()> wake()
    {
        return [this] { woken.release(); };
    }
    // Takes until the end step, or until timeout passes without it.
    bool takeUntilEnd(ScanPipeline& pipeline, int timeout = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeout) {
            // Waits at most 20 ms per round, so the overall timeout is still checked when no wake
            // comes.
            if (!woken.tryAcquire(1, 20))
                continue;
            // Stops at End, so any steps after End in the same batch are not recorded.
            for (const ScanStep& step : pipeline.take()) {
                lines << describe(step, root);
                if (step.kind == ScanStep::Kind::End)
                    return true;
            }
        }
        return false;
    }
};

// Names ending in '/' become folders and other names become one-byte files. mkdir is not
// recursive, so a parent must come before its contents in names.
void make(const QByteArray& root, const QList<QByteArray>& names)
{
    for (const QByteArray& name : names) {
        const QByteArray path = root + '/' + name;
        if (name.endsWith('/'))
            QVERIFY(::mkdir(path.chopped(1).constData(), 0755) == 0);
        else
            QVERIFY(Fixtures::writeBytes(path, "x"));
    }
}

// The steps of the same walk made one after the other on this thread.
QStringList walkedInOrder(const QByteArray& root, Switches& switches)
{
    // Here decoding is entryFor itself, run inline, and the keep-going check always passes. This
    // gives the reference lines that the threaded runs must match.
    QStringList lines;
    FolderScan scan(
        root, switches.view(),
        [&](ScanStep&& step) {
            lines << describe(step, root);
            // Returning true lets the walk continue after every step.
            return true;
        },
        [] { return true; }, entryFor);
    scan.run();
    return lines;
}

} // namespace

class TestScanPipeline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows vary decoder threads and decodesAhead, including more threads than decodesAhead
    // leaves room for.
    void stepsKeepTheWalkOrderWhateverOrderDecodesEnd_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("decodesAhead");
        QTest::newRow("one decoder thread") << 1 << 3;
        QTest::newRow("four threads, eight ahead") << 4 << 8;
        QTest::newRow("more threads than room") << 6 << 2;
    }
    void stepsKeepTheWalkOrderWhateverOrderDecodesEnd()
    {
        QFETCH(int, threads);
        QFETCH(int, decodesAhead);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QList<QByteArray> names { "sub/", "sub/deep/", "notes.txt", "sub/broken1.png", "sub/deep/z.gif" };
        // 7 is tested before 5. So 7, 14, 21, 28 and 35 become .txt, the other multiples of 5
        // become .png (seven files), and the remaining 28 become .jpg.
        for (int i = 1; i <= 40; ++i)
            names << "p" + QByteArray::number(i) + (i % 7 == 0 ? ".txt" : i % 5 == 0 ? ".png" : ".jpg");
        for (int i = 1; i <= 12; ++i)
            names << "sub/q" + QByteArray::number(i) + ".jpg"
                  << "sub/broken" + QByteArray::number(i + 1) + ".jpg";
        make(root, names);
        Switches switches;
        const QStringList expected = walkedInOrder(root, switches);
        // With the switches' defaults, the entries come from the 28 JPEG and 7 PNG files at the
        // top, the 12 q files and z.gif, 48 in all. notes.txt and the broken files give none.
        QVERIFY(expected.filter("entry").size() > 40);

        // Random delays, so later files often finish first.
        Taker taker;
        taker.root = root;
        ScanPipeline pipeline(
            [](const AcceptedFile& file, bool constrain) {
                // Sleeps up to 3 ms per decode at random, so decodes finish out of walk order.
                QThread::usleep(QRandomGenerator::global()->bounded(3000));
                return entryFor(file, constrain);
            },
            taker.wake(), { threads, 16, decodesAhead });
        Walker walker(pipeline, root, switches);
        QVERIFY(taker.takeUntilEnd(pipeline));
        // Equal lines mean the pipeline put the finished decodes back into walk order, with broken
        // files still giving no entry at their place.
        QCOMPARE(taker.lines, expected);
        // finished is set on the walking thread after finish() returns, so it can lag the End that
        // the taker has already seen.
        QTRY_VERIFY(walker.finished);
    }

    void settingsAreReadWhenTheWalkExaminesTheItem()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        make(root, { "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.png", "6.gif" });
        Switches switches;
        switches.subdirectories = false;
        QSemaphore gate;
        Taker taker;
        taker.root = root;
        ScanPipeline pipeline(
            [&](const AcceptedFile& file, bool constrain) {
                // Every decode blocks here until the test releases the gate, so no decode runs
                // while the switches are flipped or restored.
                gate.acquire();
                return entryFor(file, constrain);
            },
            taker.wake(), { 2, 64, 8 });
        // Touched only by the hook on the walking thread.
        int items = 0;
        // Before the walk examines item 3 the proportions setting flips, and
        // before item 6 the GIF type goes off; every decode begins after the
        // walk has ended and both are back.
        Walker walker(pipeline, root, switches, [&](const ScanStep& step) {
            if (step.kind != ScanStep::Kind::Item)
                return;
            ++items;
            // Flipped before the walk examines item 3, so items 3 onward are handed over
            // unconstrained.
            if (items == 3)
                switches.constrain = false;
            // GIF goes off before item 6, 6.gif. Its absence from the result, although GIF is back
            // on before any decode runs, shows that the type was judged during the walk.
            if (items == 6)
                switches.gif = false;
        });
        // Waits until run() has returned, so every item has been examined under the flipped
        // values.
        QTRY_VERIFY(walker.walked);
        switches.constrain = true;
        switches.gif = true;
        // Six permits, one per file. With 6.gif dropped, only five decodes take one.
        gate.release(6);
        QVERIFY(taker.takeUntilEnd(pipeline));
        QCOMPARE(taker.lines.filter("entry"),
            QStringList({ "entry 1.jpg constrained", "entry 2.jpg constrained", "entry 3.jpg stretched",
                "entry 4.jpg stretched", "entry 5.png stretched" }));
    }

    void stopDropsWhatWasDecodedAhead()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QList<QByteArray> names;
        for (int i = 1; i <= 30; ++i)
            names << QByteArray::number(100 + i) + ".jpg";
        make(root, names);
        Switches switches;
        QSemaphore headGate;
        std::atomic<bool> headDone { false };
        std::atomic<int> decoded { 0 };
        Taker taker;
        taker.root = root;
        ScanPipeline pipeline(
            [&](const AcceptedFile& file, bool constrain) {
                // The fourth file is slow; the files behind it are decoded
                // ahead while it runs.
                if (file.name == QLatin1String("104.jpg")) {
                    headGate.acquire();
                    headDone = true;
                }
                ++decoded;
                return entryFor(file, constrain);
            },
            taker.wake(), { 2, 64, 6 });
        Walker walker(pipeline, root, switches);
        QStringList entries;
        QElapsedTimer timer;
        timer.start();
        // Polls take() directly, without the wake semaphore, until three entries arrive or ten
        // seconds pass.
        while (entries.size() < 3 && timer.elapsed() < 10000) {
            for (const ScanStep& step : pipeline.take()) {
                if (step.kind == ScanStep::Kind::Entry)
                    entries << step.entry.name;
            }
            QThread::msleep(5);
        }
        QCOMPARE(entries, QStringList({ "101.jpg", "102.jpg", "103.jpg" }));
        // 105 ... 109 are decoded ahead and wait behind 104; the walk waits
        // with 110 until the interface takes something.
        QTRY_COMPARE(int(decoded), 3 + 5);
        // 101 to 103 were taken. 104 and the five behind it fill the six places of decodesAhead,
        // and the final 1 is 110.
        QTRY_COMPARE(int(walker.handedOver), 3 + 6 + 1);
        // Waiting 50 ms and checking again shows the counts have settled rather than just passing
        // through these values.
        QTest::qWait(50);
        QCOMPARE(int(decoded), 3 + 5);
        QCOMPARE(int(walker.handedOver), 3 + 6 + 1);
        // Nothing can be taken, because 105 to 109 wait behind 104, which has not finished.
        QVERIFY(pipeline.take().empty());

        // Returns although 104 is still being decoded.
        pipeline.stop();
        QVERIFY(pipeline.stopped());
        QVERIFY(!headDone);
        // Releasing 104 lets its decoder thread return, so the walk and the pipeline can wind
        // down.
        headGate.release();
        QTRY_VERIFY(walker.finished);
        // After the stop, the entries decoded ahead and 104's late result are not offered.
        QVERIFY(pipeline.take().empty());
        // The only decode after the stop is 104's. 110, handed over before, is never decoded, and
        // the walk hands over nothing more.
        QCOMPARE(int(decoded), 3 + 5 + 1);
        QCOMPARE(int(walker.handedOver), 3 + 6 + 1);
    }
};

QTEST_GUILESS_MAIN(TestScanPipeline)
#include "test_scanpipeline.moc"
