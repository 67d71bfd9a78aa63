// The full-screen viewer as its user meets it: the real Window2 (offscreen,
// a 1920 x 1080 screen) stepped with key presses over sets of 12 and 48
// megapixel JPEG photos, decoded in the helpers as the program does.
//
//   bench_viewer [--sets 12,48] [--presses N]
//   bench_viewer --file PATH   (the time of one viewer decode of PATH in a helper)
//
// For each set: the first picture after the viewer opens; a press of Right
// every 300 ms, from the press to the new picture's paint on the canvas
// (median and 95th percentile); Right held for 3 s at 30 repeats a second,
// from its release to the paint of the picture it stopped on; the longest
// stall of the interface thread while stepping and holding (lateness of a
// 1 ms timer); the most the viewer's pictures held at once.
//
// Presses are posted from a thread of their own at their moments, as a
// keyboard would queue them, whatever the interface thread is doing.
// Fixtures are made once in bench-cache/viewer under the build folder: a
// few photos, each with a block of its own colour in its top left corner,
// and links to them, one per catalogue entry.

#include "catalogue/module1.h"
#include "decoder/decoderpool.h"
#include "viewer/changepicture.h"
#include "viewer/pictureloader.h"
#include "viewer/window2.h"
#include "widgets/canvas.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QString cacheFolder() { return QStringLiteral(LUMIGRID_BINARY_DIR "/bench-cache/viewer"); }

qint64 nowNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A screen of a common desktop size when running offscreen, whose default
// screen is only 800 x 600.
void useDesktopScreenOffscreen()
{
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        return;
    QDir().mkpath(cacheFolder());
    const QString config = cacheFolder() + QStringLiteral("/screen.json");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
}

// The marks that tell the photos apart on the canvas.
constexpr std::array<QRgb, 8> marks
    = { 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00, 0xff00ffff, 0xffff00ff, 0xffffffff, 0xff000000 };
constexpr int photosPerSet = int(marks.size());
constexpr int entriesPerSet = 180;

int markOf(QRgb colour)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < photosPerSet; ++i) {
        const int distance = std::abs(qRed(colour) - qRed(marks[i])) + std::abs(qGreen(colour) - qGreen(marks[i]))
            + std::abs(qBlue(colour) - qBlue(marks[i]));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Smooth colour with fine noise, so the JPEG holds about as much detail as
// a photo, and the photo's mark in a corner.
QString photo(QSize size, int number)
{
    const QString path
        = cacheFolder() + QStringLiteral("/photo-%1x%2-%3.jpg").arg(size.width()).arg(size.height()).arg(number);
    if (!QFile::exists(path)) {
        QImage image(size, QImage::Format_RGB32);
        QRandomGenerator noise(size.width() + number);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const int n = int(noise.bounded(24));
                line[x] = qRgb((x * 255 / size.width() + n + number * 30) & 0xff, (y * 255 / size.height() + n) & 0xff,
                    ((x + y) / 16 + n) & 0xff);
            }
        }
        const int side = size.width() / 10;
        for (int y = 0; y < side; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), side, marks[number]);
        if (!image.save(path, "jpeg", 90))
            qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// Entry i of a set is a link of its own to photo i mod photosPerSet, so no
// two entries share a path.
std::vector<QByteArray> entries(QSize size)
{
    const QString folder = cacheFolder() + QStringLiteral("/links-%1x%2").arg(size.width()).arg(size.height());
    QDir().mkpath(folder);
    std::vector<QByteArray> paths;
    for (int i = 0; i < entriesPerSet; ++i) {
        const QString target = photo(size, i % photosPerSet);
        const QString link = folder + QStringLiteral("/%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!QFile::exists(link) && !QFile::link(target, link))
            qFatal("cannot link %s", qPrintable(link));
        paths.push_back(QFile::encodeName(link));
    }
    return paths;
}

int expectedMark(int index) { return (index - 1) % photosPerSet; }

// What the canvas showed at each of its paints.
struct Paint {
    qint64 at = 0;
    qint64 key = 0;
    int mark = -1;
    int clickedpic = 0;
};

// The bytes of the pictures the viewer holds: those kept for the steps to
// come, and the one on show when it is no longer among them.
qint64 viewerPictureBytes(Window2* viewer)
{
    const PictureLoader& loader = PictureLoader::instance();
    qint64 bytes = loader.keptBytes();
    if (viewer && viewer->Canvas1->hasPicture() && !loader.keeps(viewer->Canvas1->picture()))
        bytes += viewer->Canvas1->picture().sizeInBytes();
    return bytes;
}

// The canvas's paints, and the viewer's pictures at every paint and every
// 5 ms (pictures decoded ahead arrive without a paint).
class CanvasWatch : public QObject {
public:
    std::vector<Paint> paints;
    qint64 peakBytes = 0;

    CanvasWatch()
    {
        connect(&m_sampler, &QTimer::timeout, this,
            [this] { peakBytes = std::max(peakBytes, viewerPictureBytes(m_viewer)); });
        m_sampler.start(5);
    }

    void watch(Window2* viewer)
    {
        m_viewer = viewer;
        viewer->Canvas1->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_viewer && watched == m_viewer->Canvas1) {
            const QImage& picture = m_viewer->Canvas1->picture();
            if (!picture.isNull()) {
                paints.push_back(
                    { nowNs(), picture.cacheKey(), markOf(picture.pixel(8, 8)), Module1::catalogue().clickedpic });
            }
            peakBytes = std::max(peakBytes, viewerPictureBytes(m_viewer));
        }
        return false;
    }

private:
    QPointer<Window2> m_viewer;
    QTimer m_sampler;
};

// Event-loop latency: how late each tick of a 1 ms timer comes.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = nowNs();
            m_worst = std::max(m_worst, now - m_last - 1000000);
            m_last = now;
        });
    }
    void start()
    {
        m_last = nowNs();
        m_worst = 0;
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return m_worst / 1e6;
    }

private:
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Runs the interface thread's events, waiting for them as the program's own
// event loop does: a loop that polled would take a core from the helpers.
// A timer wakes it at least every 5 ms to look at the clock.
void runEventsUntil(qint64 endNs, const std::function<bool()>& done = {})
{
    QTimer wake;
    wake.start(5);
    while (nowNs() < endNs && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void runEventsFor(int ms) { runEventsUntil(nowNs() + qint64(ms) * 1000000); }

// Posts key events to the viewer at planned moments from a thread of its
// own; the moment each was posted comes back.
std::vector<qint64> postKeys(Window2* viewer, const std::vector<std::pair<qint64, QEvent::Type>>& plan, bool repeat)
{
    std::vector<qint64> posted(plan.size());
    // Made here: a key event's first making sets up the keyboard, which
    // belongs to the interface thread.
    std::vector<QKeyEvent*> events;
    for (size_t i = 0; i < plan.size(); ++i) {
        const bool autoRepeat = repeat && i > 0 && i + 1 < plan.size();
        events.push_back(new QKeyEvent(plan[i].second, Qt::Key_Right, Qt::NoModifier, QString(), autoRepeat));
    }
    std::atomic<bool> finished { false };
    std::thread poster([&] {
        for (size_t i = 0; i < plan.size(); ++i) {
            const qint64 wait = plan[i].first - nowNs();
            if (wait > 0) {
                const timespec pause { time_t(wait / 1000000000), long(wait % 1000000000) };
                ::nanosleep(&pause, nullptr);
            }
            posted[i] = nowNs();
            QCoreApplication::postEvent(viewer, events[i]);
        }
        finished = true;
    });
    runEventsUntil(LLONG_MAX, [&] { return finished.load(); });
    poster.join();
    return posted;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(rank, values.size() - 1)];
}

struct SetResult {
    double decodeMs = -1;
    double firstMs = -1;
    double stepMedianMs = -1;
    double stepP95Ms = -1;
    double stepStallMs = 0;
    double releaseMs = -1;
    double holdStallMs = 0;
    int steps = 0;
    int stepsShown = 0;
    int holdSteps = 0;
    int holdShown = 0;
    qint64 peakBytes = 0;
};

// The first paint after `after` that shows a picture other than `before`,
// with the mark of entry index and (when asked) while clickedpic is index.
const Paint* firstShown(const CanvasWatch& watch, qint64 after, qint64 before, int index, bool atIndex)
{
    for (const Paint& paint : watch.paints) {
        if (paint.at >= after && paint.key != before && paint.mark == expectedMark(index)
            && (!atIndex || paint.clickedpic == index))
            return &paint;
    }
    return nullptr;
}

SetResult measureSet(const std::vector<QByteArray>& paths, int presses)
{
    Catalogue& catalogue = Module1::catalogue();
    catalogue.empty();
    for (const QByteArray& path : paths)
        catalogue.append({ path, QString(), QString(), QImage() });
    SetResult result;
    CanvasWatch watch;

    // One decode in a helper, with nothing else running: what a step costs
    // when its picture was not decoded ahead.
    std::vector<double> decodes;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    for (int i = 0; i < photosPerSet; ++i) {
        const qint64 start = nowNs();
        if (DecoderPool::instance().viewerPicture({ paths[size_t(i)], screen, true }).picture.isNull())
            qFatal("a fixture could not be decoded");
        if (i > 0)
            decodes.push_back((nowNs() - start) / 1e6);
    }
    result.decodeMs = percentile(decodes, 0.5);

    // The first picture: the viewer opened afresh on an entry it has not shown.
    std::vector<double> firsts;
    for (int run = 0; run < 5; ++run) {
        const int index = 150 + run * 5;
        catalogue.clickedpic = index;
        Window2* viewer = Window2::instance();
        watch.paints.clear();
        watch.watch(viewer);
        const qint64 start = nowNs();
        viewer->present();
        runEventsUntil(start + 20000000000LL, [&] { return firstShown(watch, start, 0, index, true); });
        if (const Paint* shown = firstShown(watch, start, 0, index, true))
            firsts.push_back((shown->at - start) / 1e6);
        // Long enough for any decode left running to end.
        viewer->close();
        runEventsFor(1500);
    }
    result.firstMs = percentile(firsts, 0.5);

    // A press every 300 ms.
    catalogue.clickedpic = 1;
    Window2* viewer = Window2::instance();
    watch.paints.clear();
    watch.watch(viewer);
    viewer->present();
    runEventsFor(1500);
    StallProbe probe;
    std::vector<std::pair<qint64, QEvent::Type>> plan;
    const qint64 begin = nowNs() + 100000000;
    for (int i = 0; i < presses; ++i) {
        plan.push_back({ begin + qint64(i) * 300000000, QEvent::KeyPress });
        plan.push_back({ begin + qint64(i) * 300000000 + 60000000, QEvent::KeyRelease });
    }
    probe.start();
    std::vector<qint64> posted = postKeys(viewer, plan, false);
    // A viewer that cannot keep up works off the presses queued meanwhile.
    const int lastStep = 1 + presses;
    runEventsUntil(nowNs() + 120000000000LL, [&] { return firstShown(watch, begin, 0, lastStep, true); });
    runEventsFor(1500);
    result.stepStallMs = probe.stopMs();
    std::vector<double> steps;
    for (int i = 0; i < presses; ++i) {
        const qint64 pressed = posted[size_t(2 * i)];
        qint64 before = 0;
        for (const Paint& paint : watch.paints) {
            if (paint.at < pressed)
                before = paint.key;
        }
        if (const Paint* shown = firstShown(watch, pressed, before, 2 + i, false))
            steps.push_back((shown->at - pressed) / 1e6);
    }
    result.stepsShown = int(steps.size());
    result.steps = presses;
    if (qEnvironmentVariableIsSet("BENCH_VIEWER_TRACE")) {
        for (const Paint& paint : watch.paints)
            std::printf(
                "  paint at %.1f ms: mark %d, clickedpic %d\n", (paint.at - begin) / 1e6, paint.mark, paint.clickedpic);
    }
    result.stepMedianMs = percentile(steps, 0.5);
    result.stepP95Ms = percentile(steps, 0.95);

    // Right held for 3 s at 30 repeats a second.
    const int holdStart = catalogue.clickedpic;
    plan.clear();
    const qint64 holdBegin = nowNs() + 100000000;
    constexpr int repeats = 90;
    plan.push_back({ holdBegin, QEvent::KeyPress });
    for (int i = 1; i <= repeats; ++i) {
        const qint64 at = holdBegin + qint64(i) * 1000000000 / 30;
        plan.push_back({ at, QEvent::KeyRelease });
        plan.push_back({ at, QEvent::KeyPress });
    }
    plan.push_back({ holdBegin + qint64(repeats + 1) * 1000000000 / 30, QEvent::KeyRelease });
    watch.paints.clear();
    probe.start();
    posted = postKeys(viewer, plan, true);
    const qint64 released = posted.back();
    const int finalIndex = std::min(catalogue.x(), holdStart + 1 + repeats);
    qint64 atRelease = 0;
    for (const Paint& paint : watch.paints)
        atRelease = paint.key;
    runEventsUntil(released + 120000000000LL, [&] { return firstShown(watch, released, atRelease, finalIndex, true); });
    result.holdStallMs = probe.stopMs();
    if (const Paint* shown = firstShown(watch, released, atRelease, finalIndex, true))
        result.releaseMs = (shown->at - released) / 1e6;
    result.holdSteps = catalogue.clickedpic - holdStart;
    qint64 last = 0;
    for (const Paint& paint : watch.paints) {
        if (paint.at <= released && paint.key != last)
            ++result.holdShown;
        last = paint.key;
    }
    runEventsFor(1000);
    result.peakBytes = watch.peakBytes;
    viewer->close();
    runEventsFor(300);
    return result;
}

// How long the viewer's decode of one (large) file takes in a helper, so
// the helpers' time limit for the viewer can be judged against it.
int timeOneDecode(const QByteArray& path, QSize screen)
{
    DecoderPool::Options options;
    options.viewerTimeLimit = std::chrono::minutes(10);
    DecoderPool pool(options);
    // A helper started, so its start is not counted.
    pool.thumbnail({ "/nonexistent.png", false, true });
    const qint64 start = nowNs();
    const DecoderPool::Result result = pool.viewerPicture({ path, screen, path.endsWith(".jpg") });
    std::printf("%s: %s in %.1f ms\n", path.constData(),
        result.picture.isNull()
            ? "no picture"
            : qPrintable(QStringLiteral("%1 x %2").arg(result.picture.width()).arg(result.picture.height())),
        (nowNs() - start) / 1e6);
    return result.picture.isNull() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    useDesktopScreenOffscreen();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    Module1::setMissingFileAlert([] { qFatal("a fixture could not be decoded"); });

    QStringList sets = { QStringLiteral("12"), QStringLiteral("48") };
    int presses = 24;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QStringLiteral("--sets"))
            sets = arguments[i + 1].split(QLatin1Char(','));
        else if (arguments[i] == QStringLiteral("--presses"))
            presses = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QStringLiteral("--file"))
            return timeOneDecode(QFile::encodeName(arguments[i + 1]), screen);
    }

    std::printf("viewer, screen %dx%d, photos decoded in the helpers (ms)\n", screen.width(), screen.height());
    std::printf("%-6s %8s %8s %9s %11s %8s %11s %11s %9s %11s %9s\n", "photo", "decode", "first", "shown", "step med",
        "p95", "step stall", "release", "held", "hold stall", "peak MB");
    for (const QString& set : sets) {
        const QSize size = set == QStringLiteral("48") ? QSize(8000, 6000) : QSize(4000, 3000);
        const SetResult r = measureSet(entries(size), presses);
        std::printf("%-6s %8.1f %8.1f %4d/%-4d %11.1f %8.1f %11.1f %11.1f %4d/%-4d %11.1f %9.1f\n",
            qPrintable(set + QStringLiteral(" MP")), r.decodeMs, r.firstMs, r.stepsShown, r.steps, r.stepMedianMs,
            r.stepP95Ms, r.stepStallMs, r.releaseMs, r.holdShown, r.holdSteps, r.holdStallMs, r.peakBytes / 1048576.0);
    }
    std::printf("decode: one picture in a helper, alone (median of 7); first: from the opening to the picture's paint "
                "(median of 5); step: a press of Right every 300 ms, "
                "from the press to the new picture's paint (shown: presses whose picture was painted at all); release: "
                "Right held 3 s at 30 repeats a second, from "
                "the release to the paint of the last picture; held: pictures shown / steps taken while held; "
                "stall: the longest lateness of a 1 ms timer on the interface thread; peak: the viewer's pictures\n");
    return 0;
}
