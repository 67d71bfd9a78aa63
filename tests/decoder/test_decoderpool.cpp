/*
 * Tests DecoderPool, which decodes pictures in helper processes, optionally inside a bubblewrap
 * sandbox. The tests use both the real helper and a faulty one that misbehaves according to the
 * file's name. Each test writes real pictures or placeholder files into a QTemporaryDir, builds a
 * pool from options(), and checks the outcome of thumbnail() and viewerPicture(). It reads
 * started() as the count of helpers launched so far, which shows whether a helper was reused or
 * replaced. Results from the helper are compared with in-process decoding after as32. Further
 * tests cover request bounds, time limits, requests queued in a helper, priorities among waiting
 * callers, sandbox reach, and fallbacks when no sandbox or helper can run.
 */
#include "../formats/fixtures.h"
#include "catalogue/acceptedfile.h"
#include "decoder/decoderpool.h"
#include "decoder/isolateddecoding.h"
#include "formats/picturedecoder.h"
#include "formats/thumbnailgeometry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Both helper locations come from build-time macros.
const QString realHelper = QStringLiteral(LUMIGRID_BINARY_DIR "/lumigrid-decoder");
const QString faultyHelper = QStringLiteral(FAULTY_HELPER);
const QString bwrap = QStringLiteral("/usr/bin/bwrap");

using Outcome = DecoderPool::Outcome;

// Installed and allowed to make namespaces here (some systems forbid them).
bool haveBwrap()
{
    // Computed once per run. bwrap must be executable and must also complete an --unshare-all run
    // of true within 10 seconds with exit code 0.
    static const bool works = [] {
        if (!QFileInfo(bwrap).isExecutable())
            return false;
        QProcess probe;
        probe.start(bwrap,
            { QStringLiteral("--unshare-all"), QStringLiteral("--ro-bind"), QStringLiteral("/"), QStringLiteral("/"),
                QStringLiteral("true") });
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return works;
}

// Every pool here gets a 1 GiB memory limit and a 2 s time limit unless a test overrides them.
// helpers defaults to one.
DecoderPool::Options options(const QString& program, DecoderPool::Sandbox sandbox, int helpers = 1)
{
    DecoderPool::Options o;
    o.program = program;
    o.sandbox = sandbox;
    o.helpers = helpers;
    o.memoryLimit = 1LL << 30;
    o.timeLimit = std::chrono::milliseconds(2000);
    return o;
}

QImage pattern(QSize size, bool alpha)
{
    // The background is transparent only for alpha formats, and write() asks for alpha just for
    // .png names. PNG files therefore cover the alpha path and JPEG files the opaque one.
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 30, 40, 180));
    painter.drawEllipse(QRect(QPoint(0, 0), size / 2));
    painter.setBrush(QColor(20, 90, 220));
    painter.drawRect(size.width() / 2, size.height() / 3, size.width() / 3, size.height() / 2);
    return image;
}

// Noise does not compress, so it makes files of the medium and large classes.
QImage noisy(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed 7 makes the noise, and so the file lengths, the same on every run. The length
    // bounds in the data rows rely on that.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000 | random.generate();
    }
    return image;
}

QByteArray write(const QTemporaryDir& dir, const QString& name, QSize size, bool noise = false)
{
    const QString path = dir.filePath(name);
    const QImage image = noise ? noisy(size) : pattern(size, name.endsWith(QLatin1String(".png")));
    // JPEG files are saved at quality 95, other formats at Qt's default (-1). qFatal ends the
    // whole run if a file cannot be written.
    if (!image.save(path, nullptr, name.endsWith(QLatin1String(".jpg")) ? 95 : -1))
        qFatal("cannot write %s", qPrintable(path));
    return QFile::encodeName(path);
}

// Qt cannot write Photoshop files; ImageMagick converts a PNG (skips without it).
QByteArray photoshop(const QTemporaryDir& dir, const QString& name, QSize size)
{
    const QString convert = QStringLiteral("/usr/bin/convert");
    if (!QFileInfo(convert).isExecutable())
        return {};
    // The noise is saved as source.png next to the target, and convert picks the output format
    // from the target's name.
    const QString png = dir.filePath(QStringLiteral("source.png"));
    noisy(size).save(png);
    QProcess::execute(convert, { png, dir.filePath(name) });
    return QFile::encodeName(dir.filePath(name));
}

// Writes a file that is not a picture by default. The faulty helper reacts to the name alone.
QByteArray touch(const QTemporaryDir& dir, const QString& name, const QByteArray& content = "not a picture")
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(content);
    return QFile::encodeName(file.fileName());
}

// isjpeg follows a .jpg ending, and the third field is true in every request made here.
ThumbnailRequest thumbnailOf(const QByteArray& path) { return { path, path.endsWith(".jpg"), true }; }

// Pictures travel at 32 bits per pixel; other formats are converted on the way.
QImage as32(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        // Premultiplied is chosen whenever there is alpha, so an expected picture must go through
        // the same conversion before comparing.
        return image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
}

void addSandboxColumn() { QTest::addColumn<DecoderPool::Sandbox>("sandbox"); }

void skipWithoutBwrap(DecoderPool::Sandbox sandbox)
{
    // Only Required needs bwrap. Off and WhenAvailable rows run anywhere.
    if (sandbox == DecoderPool::Sandbox::Required && !haveBwrap())
        QSKIP("bubblewrap is not installed or cannot make a sandbox here");
}

} // namespace

Q_DECLARE_METATYPE(DecoderPool::Sandbox)
Q_DECLARE_METATYPE(DecoderPool::Outcome)

class TestDecoderPool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Both helpers must have been built before any test can run.
        QVERIFY2(QFileInfo(realHelper).isExecutable(), qPrintable(realHelper));
        QVERIFY2(QFileInfo(faultyHelper).isExecutable(), qPrintable(faultyHelper));
    }

    // One row per route of thumbnail making: the size class and the type
    // decide the decoder, and the helper must follow the same route.
    void helperAnswersAsInProcess_data()
    {
        addSandboxColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("noise");
        QTest::addColumn<qint64>("minimumLength");
        QTest::addColumn<qint64>("maximumLength");
        QTest::addColumn<QSize>("screen");
        const QSize screen(1280, 1024);
        for (const auto& [mode, sandbox] :
            { std::pair("plain", DecoderPool::Sandbox::Off), std::pair("bwrap", DecoderPool::Sandbox::Required) }) {
            const QByteArray tag(mode);
            // The length bounds keep each file inside its size class. The classes split at 10240
            // and 1024000 bytes, which both bounds exclude. The text after the comma names the
            // route that class and type should take.
            QTest::newRow(tag + " small png, general decoder")
                << sandbox << "small.png" << QSize(80, 60) << false << 0LL << 10239LL << screen;
            QTest::newRow(tag + " medium png, importer")
                << sandbox << "noise.png" << QSize(300, 200) << true << 10241LL << 1023999LL << screen;
            QTest::newRow(tag + " medium jpeg, jpeg decoder")
                << sandbox << "photo.jpg" << QSize(1600, 1200) << false << 10241LL << 1023999LL << screen;
            QTest::newRow(tag + " photoshop, importer through ImageMagick")
                << sandbox << "layers.psd" << QSize(300, 200) << true << 10241LL << 1023999LL << screen;
            // The big JPEG gets a 1024 x 768 screen, so its 2000 x 1500 picture is above it.
            QTest::newRow(tag + " large jpeg above the screen, importer")
                << sandbox << "big.jpg" << QSize(2000, 1500) << true << 1024001LL << (1LL << 30) << QSize(1024, 768);
        }
    }
    void helperAnswersAsInProcess()
    {
        QFETCH(DecoderPool::Sandbox, sandbox);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, noise);
        QFETCH(qint64, minimumLength);
        QFETCH(qint64, maximumLength);
        QFETCH(QSize, screen);
        skipWithoutBwrap(sandbox);
        // Pictures in the scratch folder of the tests (often /tmp) are visible to the sandbox too.
        QTemporaryDir dir;
        const QByteArray path
            = name.endsWith(QLatin1String(".psd")) ? photoshop(dir, name, size) : write(dir, name, size, noise);
        if (path.isEmpty())
            QSKIP("ImageMagick's convert is not installed");
        const qint64 length = QFileInfo(QFile::decodeName(path)).size();
        // When a file falls outside its class, the message reports its actual length.
        QVERIFY2(length >= minimumLength && length <= maximumLength, QByteArray::number(length));
        DecoderPool pool(options(realHelper, sandbox));

        // The screen's ratio travels in the request: the helper makes the
        // thumbnail of that side, and it comes back marked with the ratio.
        for (const double ratio : { 1.0, 2.0 }) {
            // Ratio 1 builds the expected entry with makeEntry and the usual thumbnail decoders.
            // Ratio 2 uses makeThumbnail with decoders for the side that thumbnailSideFor gives
            // for that ratio.
            const int side = thumbnailSideFor(ratio);
            for (const bool constrain : { true, false }) {
                const AcceptedFile file { path, name, name.endsWith(QLatin1String(".jpg")) };
                const std::optional<CatalogueEntry> expected = ratio == 1
                    ? makeEntry(file, constrain, Decoders::forThumbnails())
                    : entryFor(file, makeThumbnail(path, file.isjpeg, constrain, Decoders::forSide(side), side));
                QVERIFY(expected);
                const std::optional<CatalogueEntry> entry
                    = entryFor(file, makeThumbnailInHelper(pool, file.path, file.isjpeg, constrain, ratio));
                QVERIFY(entry);
                QCOMPARE(entry->path, path);
                QCOMPARE(entry->name, name);
                QCOMPARE(entry->size, QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
                QCOMPARE(entry->size, expected->size);
                // The thumbnail is square with the side for this ratio, and it carries the ratio
                // as its device pixel ratio.
                QCOMPARE(entry->thumbnail.size(), QSize(side, side));
                QCOMPARE(entry->thumbnail.devicePixelRatio(), ratio);
                // Compared after as32, since the helper's pixels travel at 32 bits whatever the
                // in-process decoder produced.
                QCOMPARE(entry->thumbnail, as32(expected->thumbnail));
            }
        }
        // Required must report sandboxed, and Off must not.
        QCOMPARE(pool.sandboxed(), sandbox == DecoderPool::Sandbox::Required);

        const QImage shown = decodeForScreenInHelper(pool, path, screen, Fixtures::jpegName(path));
        QVERIFY(!shown.isNull());
        QCOMPARE(shown, as32(decodeForScreen(path, screen, Fixtures::jpegName(path))));
        // Still 1: the four thumbnails and the screen picture all went through the same helper.
        QCOMPARE(pool.started(), 1);
    }

    void filesWithoutAPictureGiveNoPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text named png") << "notes.png" << QByteArray("not a picture");
        QTest::newRow("empty jpeg") << "empty.jpg" << QByteArray();
        QTest::newRow("truncated png") << "cut.png" << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    }
    void filesWithoutAPictureGiveNoPicture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        DecoderPool pool(options(realHelper, DecoderPool::Sandbox::WhenAvailable));
        const QByteArray path = touch(dir, name, content);
        // A file that is not a picture gives NoPicture rather than Failed, for both kinds of
        // request.
        QCOMPARE(pool.thumbnail(thumbnailOf(path)).outcome, Outcome::NoPicture);
        QCOMPARE(pool.viewerPicture({ path, QSize(800, 600) }).outcome, Outcome::NoPicture);
        // A missing file and a folder also give NoPicture.
        QCOMPARE(pool.thumbnail(thumbnailOf(QFile::encodeName(dir.filePath("gone.png")))).outcome, Outcome::NoPicture);
        QCOMPARE(pool.thumbnail(thumbnailOf(QFile::encodeName(dir.path()))).outcome, Outcome::NoPicture);
        // A plain "no picture" does not cost the helper.
        QCOMPARE(pool.started(), 1);
    }

    void requestsOutOfBoundsAreNotSent()
    {
        DecoderPool pool(options(realHelper, DecoderPool::Sandbox::Off));
        // Each request here is refused before any helper starts, so started() stays 0. The
        // requests are an empty path, an embedded NUL kept by the explicit length 8, a 5001-byte
        // path, and screens with a zero side or a side of 16385.
        QCOMPARE(pool.thumbnail(thumbnailOf({})).outcome, Outcome::NoPicture);
        QCOMPARE(pool.thumbnail(thumbnailOf(QByteArray("/a\0b.png", 8))).outcome, Outcome::NoPicture);
        QCOMPARE(pool.thumbnail(thumbnailOf("/" + QByteArray(5000, 'a'))).outcome, Outcome::NoPicture);
        QCOMPARE(pool.viewerPicture({ "/x.png", QSize(0, 10) }).outcome, Outcome::NoPicture);
        QCOMPARE(pool.viewerPicture({ "/x.png", QSize(16385, 10) }).outcome, Outcome::NoPicture);
        QCOMPARE(pool.started(), 0);
    }

    void faultyHelperGivesNoPictureAndIsRestarted_data()
    {
        addSandboxColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<Outcome>("outcome");
        for (const auto& [mode, sandbox] :
            { std::pair("plain", DecoderPool::Sandbox::Off), std::pair("bwrap", DecoderPool::Sandbox::Required) }) {
            const QByteArray tag(mode);
            QTest::newRow(tag + " crash") << sandbox << "crash.png" << Outcome::Failed;
            QTest::newRow(tag + " endless loop") << sandbox << "hang.png" << Outcome::Failed;
            QTest::newRow(tag + " memory without bound") << sandbox << "hog.png" << Outcome::Failed;
            QTest::newRow(tag + " decoder throws") << sandbox << "throw.png" << Outcome::Failed;
            QTest::newRow(tag + " garbage answer") << sandbox << "garbage.png" << Outcome::Failed;
            QTest::newRow(tag + " four gigabyte answer") << sandbox << "oversized.png" << Outcome::Failed;
            QTest::newRow(tag + " thumbnail of the wrong size") << sandbox << "wrongsize.png" << Outcome::Failed;
            QTest::newRow(tag + " shared picture above the bound")
                << sandbox << "sharedtoolarge.png" << Outcome::Failed;
        }
    }
    void faultyHelperGivesNoPictureAndIsRestarted()
    {
        QFETCH(DecoderPool::Sandbox, sandbox);
        QFETCH(QString, name);
        QFETCH(Outcome, outcome);
        skipWithoutBwrap(sandbox);
#if defined(__SANITIZE_ADDRESS__)
        // With the 512 MiB limit missing, the hog would go on to touch its full 1024 x 64 MiB,
        // that is 64 GiB.
        if (name.startsWith(QLatin1String("hog")))
            QSKIP("a sanitizer build runs helpers without a memory limit");
#endif
        QTemporaryDir dir;
        const QByteArray good = write(dir, QStringLiteral("good.png"), QSize(40, 30));
        const QByteArray bad = touch(dir, name);
        DecoderPool::Options o = options(faultyHelper, sandbox);
        // 512 MiB is reached after eight of the hog's 64 MiB blocks.
        o.memoryLimit = 512LL << 20;
        DecoderPool pool(o);
        // A first good request starts the helper, so started() can only reach 2 below if the bad
        // request replaced it.
        QCOMPARE(pool.thumbnail(thumbnailOf(good)).outcome, Outcome::Picture);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(pool.thumbnail(thumbnailOf(bad)).outcome, outcome);
        // Generous: only a helper left running would break it.
        QVERIFY(clock.elapsed() < o.timeLimit.count() + 3000);

        // The very next request gets a picture of the right size, so the replacement happens
        // before it is answered.
        const DecoderPool::Result next = pool.thumbnail(thumbnailOf(good));
        QCOMPARE(next.outcome, Outcome::Picture);
        QCOMPARE(next.sizeText, QStringLiteral("40 x 30"));
        QCOMPARE(pool.started(), 2);

        QCOMPARE(pool.viewerPicture({ bad, QSize(640, 480) }).outcome, outcome);
        QCOMPARE(pool.viewerPicture({ good, QSize(640, 480) }).outcome, Outcome::Picture);
        // 3: the bad viewer request cost one more helper, and the good one ran on its replacement.
        QCOMPARE(pool.started(), 3);
    }

    void helperThatDiedWhileIdleIsReplacedBeforeUse()
    {
        QTemporaryDir dir;
        const QByteArray good = write(dir, QStringLiteral("good.png"), QSize(40, 30));
        DecoderPool pool(options(faultyHelper, DecoderPool::Sandbox::Off));
        // quit.png gives no picture, and the helper then exits on its own 50 ms later. The 300 ms
        // wait makes sure it is dead while idle, and the 2 shows it was replaced before the good
        // request.
        QCOMPARE(pool.thumbnail(thumbnailOf(touch(dir, QStringLiteral("quit.png")))).outcome, Outcome::NoPicture);
        QTest::qWait(300);
        QCOMPARE(pool.thumbnail(thumbnailOf(good)).outcome, Outcome::Picture);
        QCOMPARE(pool.started(), 2);
    }

    void concurrentCallsAllComplete()
    {
        QTemporaryDir dir;
        QList<QByteArray> paths;
        for (int i = 0; i < 12; ++i)
            paths << write(dir, QStringLiteral("p%1.png").arg(i), QSize(50 + i, 40));
        const QByteArray crash = touch(dir, QStringLiteral("crash.png"));
        // Two helpers, sandboxed where possible, shared by four threads.
        DecoderPool pool(options(faultyHelper, DecoderPool::Sandbox::WhenAvailable, 2));

        std::atomic<int> pictures = 0;
        std::atomic<int> wrong = 0;
        std::atomic<int> failures = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&, t] {
                for (int round = 0; round < 3; ++round) {
                    for (int i = 0; i < paths.size(); ++i) {
                        // Alternates thumbnails and viewer pictures, offset by thread, so both
                        // kinds of request are in flight at once.
                        const bool thumbnail = (i + t) % 2;
                        const DecoderPool::Result result = thumbnail
                            ? pool.thumbnail(thumbnailOf(paths[i]))
                            : pool.viewerPicture({ paths[i], QSize(800, 600) });
                        // A thumbnail must be 100 wide, and a viewer picture keeps the file's own
                        // width, 50 + i, since no file is larger than the 800 x 600 screen.
                        if (result.outcome != Outcome::Picture || result.picture.width() != (thumbnail ? 100 : 50 + i))
                            ++wrong;
                        else
                            ++pictures;
                    }
                    if (pool.thumbnail(thumbnailOf(crash)).outcome == Outcome::Failed)
                        ++failures;
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        QCOMPARE(wrong.load(), 0);
        // 4 threads x 3 rounds x 12 files gives 144 pictures, and one crash per thread per round
        // gives 12 failures. With wrong at 0, no crash cost another caller its picture.
        QCOMPARE(pictures.load(), 4 * 3 * 12);
        QCOMPARE(failures.load(), 4 * 3);
    }

    // A helper gets the next file while it decodes one, so it never waits
    // for its caller to come back; a file queued behind one that breaks the
    // helper was never decoded and still gets its picture.
    void helperHoldsTheNextRequest()
    {
        QTemporaryDir dir;
        const QByteArray good = write(dir, QStringLiteral("good.png"), QSize(40, 30));
        const QByteArray waiting = touch(dir, QStringLiteral("nextwaiting.png"));
        const QByteArray hang = touch(dir, QStringLiteral("hang.png"));
        DecoderPool pool(options(faultyHelper, DecoderPool::Sandbox::Off));
        // With one helper, the full load is just the number of requests a single helper may hold.
        QCOMPARE(pool.fullLoad(), DecoderPool::requestsPerHelper);

        for (const QByteArray& first : { waiting, hang }) {
            DecoderPool::Result firstResult;
            // The first request runs on its own thread, and 300 ms later the good file is sent and
            // queues behind it in the same helper.
            std::thread before([&] { firstResult = pool.thumbnail(thumbnailOf(first)); });
            QTest::qWait(300);
            const DecoderPool::Result behind = pool.thumbnail(thumbnailOf(good));
            before.join();
            // nextwaiting gives a picture only if the good request is already waiting on its
            // input, which shows it was sent early. hang runs into the time limit and comes back
            // as Failed.
            QCOMPARE(firstResult.outcome, first == waiting ? Outcome::Picture : Outcome::Failed);
            QCOMPARE(behind.outcome, Outcome::Picture);
            QCOMPARE(behind.sizeText, QStringLiteral("40 x 30"));
        }
        // 2: only the hang cost a helper, and the good file behind it was still decoded.
        QCOMPARE(pool.started(), 2);
    }

    // A viewer's picture travels through the helper's one shared pixel
    // area, so a second viewer request waits until the first picture is
    // read; a thumbnail may wait in the helper behind it.
    void viewerRequestsNeverShareAHelper()
    {
        QTemporaryDir dir;
        const QByteArray good = write(dir, QStringLiteral("good.png"), QSize(40, 30));
        const QByteArray waiting = touch(dir, QStringLiteral("nextwaiting.png"));
        DecoderPool pool(options(faultyHelper, DecoderPool::Sandbox::Off));
        for (const bool viewerBehind : { false, true }) {
            DecoderPool::Result first;
            std::thread viewer([&] { first = pool.viewerPicture({ waiting, QSize(640, 480) }); });
            QTest::qWait(300);
            const DecoderPool::Result behind
                = viewerBehind ? pool.viewerPicture({ good, QSize(640, 480) }) : pool.thumbnail(thumbnailOf(good));
            viewer.join();
            // nextwaiting gives NoPicture when a second viewer request is held back by the pool.
            // It gives a picture when a thumbnail was sent into the helper behind it.
            QCOMPARE(first.outcome, viewerBehind ? Outcome::NoPicture : Outcome::Picture);
            QCOMPARE(behind.outcome, Outcome::Picture);
        }
    }

    // Two callers wait for a place on a helper busy with two slow files;
    // the one of the higher priority gets the first place freed, whatever
    // the order they came in: the viewer's picture, then its preloads, then
    // thumbnails.
    void freedPlacesGoToTheHighestPriority_data()
    {
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<QStringList>("finished");
        const QString thumbnail = QStringLiteral("thumbnail");
        const QString preload = QStringLiteral("preload");
        const QString viewer = QStringLiteral("viewer");
        QTest::newRow("preload before thumbnail")
            << QStringList { thumbnail, preload } << QStringList { preload, thumbnail };
        QTest::newRow("viewer before preload") << QStringList { preload, viewer } << QStringList { viewer, preload };
        QTest::newRow("viewer before thumbnail")
            << QStringList { thumbnail, viewer } << QStringList { viewer, thumbnail };
    }
    void freedPlacesGoToTheHighestPriority()
    {
        QFETCH(QStringList, waiting);
        QFETCH(QStringList, finished);
        QTemporaryDir dir;
        const QByteArray slow = touch(dir, QStringLiteral("slow.png"));
        const QByteArray good = write(dir, QStringLiteral("good.png"), QSize(40, 30));
        DecoderPool::Options o = options(faultyHelper, DecoderPool::Sandbox::Off);
        // 20 s, so that the two 1.5 s slow decodes never time out while the callers queue.
        o.timeLimit = std::chrono::milliseconds(20000);
        DecoderPool pool(o);
        // The helper is started first: a cold start that outlasts the
        // callers' spacing would let them all find the helper free at once.
        QCOMPARE(pool.thumbnail(thumbnailOf(good)).outcome, Outcome::Picture);

        std::mutex mutex;
        QStringList order;
        std::vector<std::thread> callers;
        auto call = [&](const QString& name) {
            callers.emplace_back([&, name] {
                DecoderPool::Result result;
                if (name == QStringLiteral("preload"))
                    result = pool.viewerPicture({ good, QSize(640, 480) }, DecoderPool::Priority::Preload);
                else if (name == QStringLiteral("viewer"))
                    result = pool.viewerPicture({ good, QSize(640, 480) });
                else
                    result = pool.thumbnail(thumbnailOf(name == QStringLiteral("thumbnail") ? good : slow));
                std::lock_guard lock(mutex);
                // Records callers in the order they finish. A failed result appears as its own
                // entry.
                order << (result.outcome == Outcome::Picture ? name : name + QStringLiteral(" failed"));
            });
            // Each caller is waiting before the next one comes.
            QTest::qWait(300);
        };
        // The two slow thumbnails take the helper first, then the waiting callers come in the
        // row's order.
        for (const QString& name : QStringList { QStringLiteral("slow 1"), QStringLiteral("slow 2") } + waiting)
            call(name);
        for (std::thread& caller : callers)
            caller.join();
        // The slow ones finish first, then the waiting callers in priority order, whatever order
        // they arrived in.
        QCOMPARE(order, QStringList({ QStringLiteral("slow 1"), QStringLiteral("slow 2") }) + finished);
    }

    // A picture that takes longer than a thumbnail may still open in the
    // viewer, whose requests have a time limit of their own.
    void viewerRequestsHaveTheirOwnTimeLimit()
    {
        QTemporaryDir dir;
        const QByteArray slow = touch(dir, QStringLiteral("slow.png"));
        DecoderPool::Options o = options(faultyHelper, DecoderPool::Sandbox::Off);
        o.timeLimit = std::chrono::milliseconds(500);
        o.viewerTimeLimit = std::chrono::milliseconds(10000);
        DecoderPool pool(o);
        // The 1.5 s slow decode exceeds the 500 ms thumbnail limit but not the 10 s viewer limit,
        // at both viewer priorities.
        QCOMPARE(pool.thumbnail(thumbnailOf(slow)).outcome, Outcome::Failed);
        QCOMPARE(pool.viewerPicture({ slow, QSize(640, 480) }).outcome, Outcome::Picture);
        QCOMPARE(
            pool.viewerPicture({ slow, QSize(640, 480) }, DecoderPool::Priority::Preload).outcome, Outcome::Picture);
    }

    void sandboxKeepsFilesAndNetworkOutOfReach_data()
    {
        addSandboxColumn();
        QTest::addColumn<bool>("writes");
        QTest::newRow("plain") << DecoderPool::Sandbox::Off << true;
        // Without a sandbox the helper can create a file next to the probe, but inside bwrap it
        // cannot.
        QTest::newRow("bwrap") << DecoderPool::Sandbox::Required << false;
    }
    void sandboxKeepsFilesAndNetworkOutOfReach()
    {
        QFETCH(DecoderPool::Sandbox, sandbox);
        QFETCH(bool, writes);
        skipWithoutBwrap(sandbox);
        QTemporaryDir dir;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        DecoderPool pool(options(faultyHelper, sandbox));

        const QByteArray probe = touch(dir, QStringLiteral("writeprobe.png"));
        QCOMPARE(pool.thumbnail(thumbnailOf(probe)).outcome, writes ? Outcome::Picture : Outcome::NoPicture);
        QCOMPARE(QFileInfo::exists(QFile::decodeName(probe + ".written")), writes);

        // No helper opens a socket, sandbox or not.
        const QByteArray connect = touch(dir, QStringLiteral("connect-%1.png").arg(server.serverPort()));
        QCOMPARE(pool.thumbnail(thumbnailOf(connect)).outcome, Outcome::NoPicture);
        // The refused connection comes back as an ordinary NoPicture answer, so no helper was
        // replaced.
        QCOMPARE(pool.started(), 1);
    }

    // Where bubblewrap is installed but may not make namespaces.
    void refusedSandboxFallsBackToPlainHelpers()
    {
        QTemporaryDir dir;
        const QByteArray good = write(dir, QStringLiteral("good.png"), QSize(40, 30));
        DecoderPool::Options o = options(realHelper, DecoderPool::Sandbox::WhenAvailable);
        // Using /bin/false as bwrap makes every sandboxed start fail.
        o.bwrap = QStringLiteral("/bin/false");
        DecoderPool pool(o);
        QCOMPARE(pool.thumbnail(thumbnailOf(good)).outcome, Outcome::Picture);
        // WhenAvailable falls back to a plain helper, so the picture comes back unsandboxed.
        QVERIFY(!pool.sandboxed());

        o.sandbox = DecoderPool::Sandbox::Required;
        DecoderPool strict(o);
        // Required does not fall back and reports Unavailable instead.
        QCOMPARE(strict.thumbnail(thumbnailOf(good)).outcome, Outcome::Unavailable);
    }

    void missingHelperIsUnavailable()
    {
        QTemporaryDir dir;
        // A helper path that does not exist gives Unavailable for both kinds of request, rather
        // than NoPicture or Failed.
        DecoderPool pool(options(dir.filePath(QStringLiteral("no-such-helper")), DecoderPool::Sandbox::WhenAvailable));
        const QByteArray good = write(dir, QStringLiteral("good.png"), QSize(40, 30));
        QCOMPARE(pool.thumbnail(thumbnailOf(good)).outcome, Outcome::Unavailable);
        QCOMPARE(pool.viewerPicture({ good, QSize(800, 600) }).outcome, Outcome::Unavailable);
    }
};

QTEST_GUILESS_MAIN(TestDecoderPool)
#include "test_decoderpool.moc"
