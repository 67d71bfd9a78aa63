// How fast the main window's scan fills the catalogue: the real pipeline
// (Window1, ScanControl, Thread1 and the thumbnail decoders, offscreen) over
// picture sets made once into a cache folder, side by side with
// vipsthumbnail and ImageMagick on the same files in the same run; the walk
// of a large tree against find; memory per catalogue entry over distinct
// photographs at device pixel ratios 1 and 2, and for a catalogue of a
// million entries; the longest stall of the interface thread and the time
// of a page change.
//
//   bench_scan [--runs N] [--magick-runs N] [--sets name,name] [--cache folder] [--lumigrid-only]
//              [--in-process] [--stage-threads N] [--million N]
#include "app/scancontrol.h"
#include "app/thumbnailgrid.h"
#include "app/window1.h"
#include "bench/scan/benchfixtures.h"
#include "bench/scan/photoset.h"
#include "catalogue/module1.h"
#include "formats/thumbnailgeometry.h"
#include "widgets/canvas.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <vips/version.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace {

// The scan decoding in this process, on as many decoder threads as cores.
void decodeInProcess(ScanControl& control)
{
    control.makeEntry = [](const AcceptedFile& file, bool constrain, double ratio) {
        const int side = thumbnailSideFor(ratio);
        return entryFor(file, makeThumbnail(file.path, file.isjpeg, constrain, Decoders::forSide(side), side));
    };
    control.makeEntryThreads = 0;
}

using BenchFixtures::Set;

struct Options {
    int runs = 3;
    int magickRuns = 1; // ImageMagick starts a process a file: slow, so fewer runs
    QStringList sets;
    QString cache = QStringLiteral(LUMIGRID_BINARY_DIR "/bench-cache/scan");
    QString memoryChild; // internal: measure memory over this folder in a fresh process
    int millionChild = 0; // internal: a synthetic catalogue of this many entries in a fresh process
    int million = 1000000; // entries of the synthetic catalogue; 0: none
    bool othersToo = true; // false: Lumigrid alone, for profiling
    bool inProcess = false; // decode in the scan's own threads even where the window uses helpers
    int stageThreads = -1; // files the window's own decode stage may decode at once; -1: as the window says
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

// VmRSS or VmHWM of this process, in bytes.
qint64 statusBytes(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Machine pauses: a real-time thread that sleeps a millisecond at a time
// and notes every wake that came more than 5 ms late. Nothing in the
// program can delay a real-time thread, so such a gap is the machine
// itself stopping (on a virtual machine, the host taking every processor
// away for tens of milliseconds). Without permission for real time it
// notes nothing.
class PauseWatch {
public:
    PauseWatch()
    {
        m_thread = std::thread([this] {
            sched_param param {};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO);
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
                return;
            m_active = true;
            while (m_running) {
                const qint64 before = monotonicNs();
                const timespec millisecond { 0, 1000000 };
                ::nanosleep(&millisecond, nullptr);
                const qint64 after = monotonicNs();
                if (after - before > 6000000) {
                    std::lock_guard lock(m_mutex);
                    m_gaps.push_back({ before + 1000000, after });
                }
            }
        });
    }
    ~PauseWatch()
    {
        m_running = false;
        m_thread.join();
    }
    bool active() const { return m_active; }
    // How much of the span from begin to end the machine was paused.
    qint64 pausedWithin(qint64 begin, qint64 end)
    {
        std::lock_guard lock(m_mutex);
        qint64 paused = 0;
        for (const auto& [from, to] : m_gaps)
            paused += std::max<qint64>(0, std::min(end, to) - std::max(begin, from));
        return paused;
    }

    static qint64 monotonicNs()
    {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_running { true };
    std::atomic<bool> m_active { false };
    std::mutex m_mutex;
    std::vector<std::pair<qint64, qint64>> m_gaps;
};

// The longest lateness seen in any scan, machine pauses included.
double worstWithPauses = 0;

// Event-loop latency: a 1 ms timer on the interface thread measures how
// late each of its ticks comes, less the part of the lateness the machine
// itself was paused (see PauseWatch).
class StallProbe {
public:
    explicit StallProbe(PauseWatch& pauses)
        : m_pauses(pauses)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = PauseWatch::monotonicNs();
            const qint64 late = now - m_last - 1000000;
            if (late > 0) {
                worstWithPauses = std::max(worstWithPauses, late / 1e6);
                const qint64 stalled = late - m_pauses.pausedWithin(m_last + 1000000, now);
                if (stalled > m_worst) {
                    m_worst = stalled;
                    worstAtEntries = Module1::catalogue().x();
                    worstAtMs = (now - m_started) / 1e6;
                }
            }
            m_last = now;
        });
    }
    void start()
    {
        m_last = PauseWatch::monotonicNs();
        m_started = m_last;
        m_worst = 0;
        m_timer.start();
    }
    // The longest lateness since start, machine pauses left out, in milliseconds.
    double stop()
    {
        m_timer.stop();
        return m_worst / 1e6;
    }

private:
    PauseWatch& m_pauses;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_started = 0;

public:
    // When the longest stall ended: entries in the catalogue, milliseconds
    // into the scan.
    int worstAtEntries = 0;
    double worstAtMs = 0;
};

void setTypes(Window1& window, bool on, bool subdirectories)
{
    window.settingsjpeg = on;
    window.settingspng = on;
    window.settingsgif = on;
    window.settingstiff = on;
    window.settingspsd = on;
    window.settingspdf = false;
    window.settingsprop = true;
    window.CheckBox1->setChecked(subdirectories);
}

struct ScanResult {
    double seconds = 0;
    double cpuSeconds = 0;
    int entries = 0;
    double stallMs = 0;
};

// CPU time, user and system, in seconds: of this process (every thread), or
// of the children it has waited for.
double cpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One scan through the window, from the button's start to "done".
ScanResult scanOnce(Window1& window, const QString& folder, StallProbe& probe)
{
    probe.start();
    const double cpu = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    window.scanControl->startScan(QFile::encodeName(folder));
    while (window.scanControl->scanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ScanResult result;
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpu;
    result.stallMs = probe.stop();
    result.entries = Module1::catalogue().x();
    return result;
}

struct Timed {
    double seconds = -1; // negative when the command failed
    double cpuSeconds = 0;
};

// Runs a shell command: its time and the CPU time of all its processes.
Timed timeCommand(const QString& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), command });
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return { timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpu };
}

QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace('\'', QLatin1String("'\\''"));
    return '\'' + inner + '\'';
}

bool installed(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty() || QFile::exists(program);
}

void freshFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

// Reads every file once, so all runs start with the page cache warm.
void warm(const QString& folder)
{
    timeCommand(QStringLiteral("find %1 -type f -print0 | xargs -0 cat > /dev/null").arg(quoted(folder)));
}

// What a child process measured, by name ("result NAME VALUE" lines).
using Results = QHash<QString, double>;

void report(const char* name, double value) { std::printf("result %s %.6f\n", name, value); }

// Counts the paints of a widget.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

// The milliseconds from timer's start until the window has painted the
// page a change asked for (cell 1 has painted again): the repaint is a
// posted event. The idle work the change set going (the next picture of
// the neighbouring pages) runs after that, uncounted.
double untilPainted(Window1& window, const QElapsedTimer& timer)
{
    PaintCount count;
    window.cell(1)->installEventFilter(&count);
    QCoreApplication::sendPostedEvents();
    double painted = timer.nsecsElapsed() / 1e6;
    const bool paintedYet = count.paints > 0;
    QCoreApplication::processEvents();
    if (!paintedYet) // the platform painted later, not through a posted event
        painted = timer.nsecsElapsed() / 1e6;
    window.cell(1)->removeEventFilter(&count);
    return painted;
}

// The median and the longest of times, as NAMEMedian and NAMEWorst.
void reportTimes(const char* name, const std::vector<double>& times)
{
    report(qPrintable(QStringLiteral("%1Median").arg(QLatin1String(name))), median(times));
    report(qPrintable(QStringLiteral("%1Worst").arg(QLatin1String(name))),
        times.empty() ? 0 : *std::max_element(times.begin(), times.end()));
}

// Page changes through the scroll bar, from the new value until the cells
// have painted. far: jumps to pages anywhere, which are not made yet; else
// the next page, once the window has been idle long enough to make it.
void timePages(Window1& window, bool far, const char* name)
{
    std::vector<double> times, handed;
    const int maximum = window.ScrollBar1->maximum();
    quint32 state = 4242;
    for (int i = 0; i < 100 && maximum > 0; ++i) {
        int value = 0;
        if (far) {
            state = state * 1664525u + 1013904223u;
            value = int((state >> 8) % quint32(maximum + 1));
            if (value == window.ScrollBar1->value())
                value = (value + 1) % (maximum + 1);
        } else {
            if (window.ScrollBar1->value() + 5 > maximum)
                window.ScrollBar1->setValue(0);
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < 40)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            value = window.ScrollBar1->value() + 5;
        }
        QElapsedTimer timer;
        timer.start();
        window.ScrollBar1->setValue(value);
        handed.push_back(timer.nsecsElapsed() / 1e6);
        times.push_back(untilPainted(window, timer));
    }
    report(qPrintable(QStringLiteral("%1Hand").arg(QLatin1String(name))), median(handed));
    reportTimes(name, times);
}

double psnr(double squares, qint64 samples)
{
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(samples) / squares);
}

// The thumbnails as the catalogue keeps them: their bytes, their kinds, and
// for one entry in step the fidelity of the picture shown against the
// thumbnail made again in this process, inside the reduced picture's place
// and over the whole thumbnail.
void reportThumbnails(const Catalogue& catalogue, double ratio, int step)
{
    qint64 bytes = 0;
    int kinds[4] = {};
    for (int i = 1; i <= catalogue.x(); ++i) {
        const PackedThumbnail packed = catalogue.packedThumbnail(i);
        bytes += packed.byteCount();
        ++kinds[int(packed.kind()) & 3];
    }
    report("thumbnailBytes", double(bytes));
    report("jpeg", kinds[int(PackedThumbnail::Kind::Jpeg)]);
    report("lossless", kinds[int(PackedThumbnail::Kind::Lossless)]);
    if (step <= 0)
        return;
    const int side = thumbnailSideFor(ratio);
    const Decoders decoders = Decoders::forSide(side);
    double placeMin = 99, placeSum = 0, wholeMin = 99;
    int samples = 0;
    for (int i = 1; i <= catalogue.x(); i += step) {
        const PackedThumbnail packed = catalogue.packedThumbnail(i);
        const std::optional<Thumbnail> made = makeThumbnail(catalogue.bildfile(i), true, true, decoders, side);
        if (!made || packed.kind() != PackedThumbnail::Kind::Jpeg)
            continue;
        const QImage shown = packed.unpack();
        const QRect place = packed.place();
        double inside = 0, outside = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(made->picture.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x) {
                double squares = 0;
                for (int d : { qRed(a[x]) - qRed(b[x]), qGreen(a[x]) - qGreen(b[x]), qBlue(a[x]) - qBlue(b[x]) })
                    squares += d * d;
                (place.contains(x, y) ? inside : outside) += squares;
            }
        }
        const double inPlace = psnr(inside, 3LL * place.width() * place.height());
        placeMin = std::min(placeMin, inPlace);
        placeSum += inPlace;
        wholeMin = std::min(wholeMin, psnr(inside + outside, 3LL * shown.width() * shown.height()));
        ++samples;
    }
    report("fidelitySamples", samples);
    report("placePsnrMin", placeMin);
    report("placePsnrMean", samples ? placeSum / samples : 0);
    report("wholePsnrMin", wholeMin);
}

// In a fresh process: the window, one scan of folder, then page changes.
int memoryChild(const QString& folder, bool inProcess, int stageThreads)
{
    Window1 window(1024);
    window.updatesTimer->stop();
    if (inProcess)
        decodeInProcess(*window.scanControl);
    if (stageThreads >= 0)
        window.scanControl->makeEntryThreads = stageThreads;
    window.show();
    setTypes(window, true, false);
    QCoreApplication::processEvents();
    PauseWatch pauses;
    StallProbe probe(pauses);
    const qint64 before = statusBytes("VmRSS:");
    const ScanResult scan = scanOnce(window, folder, probe);
    report("entries", scan.entries);
    report("rssBefore", double(before));
    report("rssAfter", double(statusBytes("VmRSS:")));
    report("rssPeak", double(statusBytes("VmHWM:")));
    report("stallMs", scan.stallMs);
    report("stallAtEntries", probe.worstAtEntries);
    report("stallAtMs", probe.worstAtMs);
    report("seconds", scan.seconds);
    const double ratio = thumbnailRatio(window.devicePixelRatio());
    report("ratio", ratio);
    reportThumbnails(Module1::catalogue(), ratio, 20);
    timePages(window, true, "pageFar");
    timePages(window, false, "pageNext");
    return 0;
}

// In a fresh process: a catalogue of count entries whose thumbnails are
// made once from the photographs (the first 500) and stored count times,
// each through the compression the scan uses; its memory and page changes.
int millionChild(int count, const QString& photos)
{
    Window1 window(1024);
    window.updatesTimer->stop();
    window.show();
    QCoreApplication::processEvents();
    const QStringList names = QDir(photos).entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name).mid(0, 500);
    // Thumbnails at the window's ratio, as a scan would make them.
    const double ratio = thumbnailRatio(window.devicePixelRatio());
    const int side = thumbnailSideFor(ratio);
    const Decoders decoders = Decoders::forSide(side);
    std::vector<Thumbnail> made;
    for (const QString& name : names) {
        if (std::optional<Thumbnail> thumbnail
            = makeThumbnail(QFile::encodeName(photos + '/' + name), true, true, decoders, side))
            made.push_back(std::move(*thumbnail));
    }
    if (made.empty())
        return 1;
    Catalogue& catalogue = Module1::catalogue();
    catalogue.empty();
    const qint64 before = statusBytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const QByteArray folder = QFile::encodeName(photos) + "/synthetic/";
    constexpr int batch = 8192;
    std::vector<CatalogueEntry> entries;
    for (int first = 0; first < count; first += batch) {
        const int n = std::min(batch, count - first);
        entries.assign(size_t(n), CatalogueEntry());
        const auto packEvery = [&](int from) {
            for (int j = from; j < n; j += 2) {
                const int number = first + j + 1;
                const Thumbnail& thumbnail = made[size_t(number) % made.size()];
                CatalogueEntry& entry = entries[size_t(j)];
                entry.name = QStringLiteral("IMG_%1.jpg").arg(number, 7, 10, QLatin1Char('0'));
                entry.path = folder + entry.name.toUtf8();
                entry.size = thumbnail.size;
                entry.thumbnail = thumbnail.picture;
                entry.pack();
            }
        };
        std::thread second(packEvery, 1);
        packEvery(0);
        second.join();
        for (CatalogueEntry& entry : entries)
            catalogue.append(std::move(entry));
    }
    report("entries", catalogue.x());
    report("seconds", timer.nsecsElapsed() / 1e9);
    report("rssBefore", double(before));
    report("rssAfter", double(statusBytes("VmRSS:")));
    report("rssPeak", double(statusBytes("VmHWM:")));
    report("ratio", ratio);
    reportThumbnails(catalogue, ratio, 0);
    window.grid->applyScrollRange();
    // The first page is on show, as a scan leaves it; then the end of the
    // catalogue, then pages anywhere in it.
    window.grid->pageRefresh();
    QCoreApplication::processEvents();
    // The first jump to the end finds the memory of the catalogue's end
    // cold; later ones, from the first page each time, find that page let
    // go and make it again.
    std::vector<double> ends;
    for (int jump = 0; jump < 21; ++jump) {
        window.ScrollBar1->setValue(0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QElapsedTimer end;
        end.start();
        window.ScrollBar1->setValue(window.ScrollBar1->maximum());
        ends.push_back(untilPainted(window, end));
    }
    report("pageEnd", ends.front());
    ends.erase(ends.begin());
    reportTimes("pageEnd", ends);
    timePages(window, true, "pageFar");
    timePages(window, false, "pageNext");
    return 0;
}

// Runs this program as a child with the arguments (and, for ratio 2, a
// screen scaled by 2) and reads what it reports.
bool inChild(const QStringList& arguments, double ratio, Results& results)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (ratio != 1)
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(ratio));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    results.clear();
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "result")
            results.insert(QString::fromLatin1(fields[1]), fields[2].toDouble());
    }
    return results.contains(QStringLiteral("entries"));
}

bool memoryInChild(const QString& folder, bool inProcess, int stageThreads, double ratio, Results& results)
{
    QStringList arguments { QStringLiteral("--memory-child"), folder };
    if (inProcess)
        arguments << QStringLiteral("--in-process");
    if (stageThreads >= 0)
        arguments << QStringLiteral("--stage-threads") << QString::number(stageThreads);
    return inChild(arguments, ratio, results);
}

struct Row {
    QString label;
    int files = 0;
    double lumigrid = 0, vips = 0, magick = 0; // files per second, 0 when not measured
    double lumigridCpu = 0, vipsCpu = 0; // CPU milliseconds per file
    double stall = 0; // the longest stall of the interface thread, ms
    double inProcess = 0; // files per second decoding in this process, when the window does not
    double isolation = 0; // median over back-to-back pairs: helpers' rate / in-process rate
    double target = 0; // wanted ratio to vipsthumbnail, or files per second when absolute
    bool absolute = false;
};

QString ratio(double ours, double theirs)
{
    return theirs > 0 ? QString::asprintf("%.2fx", ours / theirs) : QStringLiteral("-");
}

QString rate(double filesPerSecond)
{
    return filesPerSecond > 0 ? QString::asprintf("%.1f", filesPerSecond) : QStringLiteral("-");
}

} // namespace

int main(int argc, char** argv)
{
    // The window reads its settings at opening; a scratch folder keeps the
    // user's own out of it and makes no update request.
    // Each figure is printed as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (argument == QLatin1String("--runs"))
            options.runs = std::max(1, value.toInt()), ++i;
        else if (argument == QLatin1String("--magick-runs"))
            options.magickRuns = std::max(0, value.toInt()), ++i;
        else if (argument == QLatin1String("--sets"))
            options.sets = value.split(','), ++i;
        else if (argument == QLatin1String("--cache"))
            options.cache = value, ++i;
        else if (argument == QLatin1String("--stage-threads"))
            options.stageThreads = std::max(0, value.toInt()), ++i;
        else if (argument == QLatin1String("--in-process"))
            options.inProcess = true;
        else if (argument == QLatin1String("--lumigrid-only"))
            options.othersToo = false;
        else if (argument == QLatin1String("--memory-child"))
            options.memoryChild = value, ++i;
        else if (argument == QLatin1String("--million-child"))
            options.millionChild = std::max(1, value.toInt()), ++i;
        else if (argument == QLatin1String("--million"))
            options.million = std::max(0, value.toInt()), ++i;
    }
    if (!options.memoryChild.isEmpty() && options.millionChild > 0)
        return millionChild(options.millionChild, options.memoryChild);
    if (!options.memoryChild.isEmpty())
        return memoryChild(options.memoryChild, options.inProcess, options.stageThreads);

    const QString startLoad = loadAverage();
    std::printf("scan benchmark: %u cores, load average %s, Qt %s, libvips %s; median of %d runs (ImageMagick %d)\n",
        std::thread::hardware_concurrency(), qPrintable(startLoad), qVersion(), VIPS_VERSION, options.runs,
        options.magickRuns);
    std::printf("fixtures: %s\n", qPrintable(options.cache));
    std::fflush(stdout);
    if (!BenchFixtures::ensure(options.cache))
        return 1;

    const QString out = options.cache + QStringLiteral("/out");
    const bool haveVips = options.othersToo && installed(QStringLiteral("vipsthumbnail"));
    const QString convert = QStringLiteral("/usr/bin/convert");
    const bool haveMagick = options.othersToo && installed(convert);

    Window1 window(1024);
    window.updatesTimer->stop();
    if (options.inProcess)
        decodeInProcess(*window.scanControl);
    if (options.stageThreads >= 0)
        window.scanControl->makeEntryThreads = options.stageThreads;
    if (!options.inProcess)
        std::printf("decoding: the window's own decode stage (ScanControl::makeEntry as Window1 sets it), %s\n",
            window.scanControl->makeEntryThreads == 0
                ? "as many files at once as cores"
                : qPrintable(QStringLiteral("%1 file(s) at once").arg(window.scanControl->makeEntryThreads)));
    else
        std::printf("decoding: the platform decoders in the scan's decoder threads, as many as cores\n");
    window.show();
    QCoreApplication::processEvents();
    PauseWatch pauses;
    StallProbe probe(pauses);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("machine pauses: %s\n",
        pauses.active() ? "watched by a real-time thread, left out of the stalls"
                        : "not watched (no permission for a real-time thread), stalls include them");
    double worstStall = 0;
    QStringList commands;
    std::vector<Row> rows;
    bool walked = false;
    double walkOurs = 0, walkFind = 0, walkStall = 0;
    int walkItems = 0;
    QString walkCommand;
    bool measuredMemory = false;
    Results memory;

    for (const Set& set : BenchFixtures::sets()) {
        if (!options.sets.isEmpty() && !options.sets.contains(set.name))
            continue;
        const QString folder = BenchFixtures::folder(options.cache, set);
        std::printf("measuring %s ...\n", qPrintable(set.description));
        std::fflush(stdout);
        warm(folder);

        if (set.name == QLatin1String("entries-10k")) {
            measuredMemory = memoryInChild(folder, options.inProcess, options.stageThreads, 1, memory);
            worstStall = std::max(worstStall, memory.value(QStringLiteral("stallMs")));
            continue;
        }

        if (!set.pictures) {
            walkCommand = QStringLiteral("find %1 > /dev/null").arg(quoted(folder));
            std::vector<double> ours, theirs;
            for (int run = 0; run < options.runs; ++run) {
                setTypes(window, false, true);
                const ScanResult scan = scanOnce(window, folder, probe);
                walkStall = std::max(walkStall, scan.stallMs);
                ours.push_back(scan.seconds);
                if (options.othersToo)
                    theirs.push_back(timeCommand(walkCommand).seconds);
            }
            walked = true;
            worstStall = std::max(worstStall, walkStall);
            walkOurs = median(ours);
            walkFind = median(theirs);
            walkItems = set.count;
            continue;
        }

        const int half = (set.count + 1) / 2;
        const QString list
            = QStringLiteral("cd %1 && find . -maxdepth 1 -type f -printf '%f\\0' | sort -z").arg(quoted(folder));
        const QString vipsCommand = QStringLiteral("%1 | xargs -0 -n %2 -P 2 vipsthumbnail --size 100x100 -o %3/%s.jpg")
                                        .arg(list)
                                        .arg(half)
                                        .arg(quoted(out));
        const QString magickCommand = QStringLiteral(
            "%1 | xargs -0 -P 2 -I{} %2 -define jpeg:size=200x200 '{}[0]' -thumbnail 100x100 %3/'{}'.jpg")
                                          .arg(list, convert, quoted(out));
        std::vector<double> ours, vips, magick, oursCpu, vipsCpu, inProcess, pairs;
        double setStall = 0;
        int entries = 0;
        double scanned = 0; // seconds of Lumigrid's scans of this set
        const auto scanLumigrid = [&] {
            setTypes(window, true, false);
            const ScanResult scan = scanOnce(window, folder, probe);
            setStall = std::max(setStall, scan.stallMs);
            entries = scan.entries;
            scanned += scan.seconds;
            ours.push_back(set.count / scan.seconds);
            if (!options.inProcess) {
                // The same scan with the platform decoders in this process;
                // helper processes' time is not this process's.
                const ScanControl::MakeEntry stage = window.scanControl->makeEntry;
                const int stageThreads = window.scanControl->makeEntryThreads;
                decodeInProcess(*window.scanControl);
                const ScanResult local = scanOnce(window, folder, probe);
                window.scanControl->makeEntry = stage;
                window.scanControl->makeEntryThreads = stageThreads;
                inProcess.push_back(set.count / local.seconds);
                pairs.push_back(local.seconds / scan.seconds);
                oursCpu.push_back(local.cpuSeconds * 1000 / set.count);
            } else {
                oursCpu.push_back(scan.cpuSeconds * 1000 / set.count);
            }
        };
        for (int run = 0; run < options.runs; ++run) {
            scanLumigrid();
            if (haveVips) {
                freshFolder(out);
                const Timed timed = timeCommand(vipsCommand);
                if (timed.seconds > 0) {
                    vips.push_back(set.count / timed.seconds);
                    vipsCpu.push_back(timed.cpuSeconds * 1000 / set.count);
                }
            }
            if (haveMagick && run < options.magickRuns) {
                freshFolder(out);
                const Timed timed = timeCommand(magickCommand);
                if (timed.seconds > 0)
                    magick.push_back(set.count / timed.seconds);
            }
        }
        // A small set scans in tens of milliseconds, where one pause of the
        // machine moves a median of three; such sets are scanned again
        // (helpers and in-process in turn) until three seconds of scanning
        // are measured. The two ways of decoding are compared pair by pair,
        // each pair run back to back, so that the machine's own drift (other
        // guests on its host) falls on both alike.
        while (scanned < 3.0 && int(ours.size()) < std::max(options.runs, 91))
            scanLumigrid();
        if (entries != set.count)
            std::printf("  warning: %d entries for %d files\n", entries, set.count);
        commands << vipsCommand << magickCommand;
        worstStall = std::max(worstStall, setStall);
        Row row { set.description, set.count, median(ours), median(vips), median(magick), median(oursCpu),
            median(vipsCpu), setStall, median(inProcess), median(pairs), 1.0, false };
        if (set.name == QLatin1String("jpeg-12mp"))
            row.target = 1.3;
        if (set.name == QLatin1String("jpeg-vga"))
            row.target = 1000, row.absolute = true;
        rows.push_back(row);
    }
    freshFolder(out);
    QDir(out).removeRecursively();

    const bool helpers = !rows.empty() && rows.front().inProcess > 0;
    std::printf("\n%-28s %5s %10s %15s %6s %13s %6s %8s %8s %7s%s  %s\n", "set", "files", "Lumigrid/s",
        "vipsthumbnail/s", "ratio", "ImageMagick/s", "ratio", "CPU ms/f", "vips CPU", "stall",
        helpers ? " in-process/s helpers/in-process" : "", "target");
    for (const Row& row : rows) {
        const QString target = row.absolute ? QString::asprintf(">= %.0f files/s", row.target)
                                            : QString::asprintf(">= %.1fx vipsthumbnail", row.target);
        const bool met
            = row.absolute ? row.lumigrid >= row.target : row.vips > 0 && row.lumigrid / row.vips >= row.target;
        std::printf("%-28s %5d %10s %15s %6s %13s %6s %8s %8s %4.1f ms%s  %s %s\n", qPrintable(row.label), row.files,
            qPrintable(rate(row.lumigrid)), qPrintable(rate(row.vips)), qPrintable(ratio(row.lumigrid, row.vips)),
            qPrintable(rate(row.magick)), qPrintable(ratio(row.lumigrid, row.magick)),
            qPrintable(rate(row.lumigridCpu)), qPrintable(rate(row.vipsCpu)), row.stall,
            helpers ? qPrintable(QString::asprintf(
                " %13s %17s", qPrintable(rate(row.inProcess)), qPrintable(QString::asprintf("%.3fx", row.isolation))))
                    : "",
            qPrintable(target), met ? "met" : "NOT MET");
    }
    std::printf("(Lumigrid: the window's scan of the folder, ScanControl::startScan to \"done\", offscreen; files/s: "
                "median of the runs (Lumigrid's: runs until three seconds of scans are measured, up to 91), wall "
                "clock; CPU ms/f: user and system time of every thread or process per file%s; "
                "stall: the longest lateness of a 1 ms timer on the interface thread during Lumigrid's scans, less the "
                "time a real-time watch thread saw the whole machine paused)\n",
        helpers ? ", Lumigrid's decoding in-process; helpers/in-process: the median over back-to-back pairs of "
                  "scans of the helpers' rate to the in-process rate"
                : "");
    if (walked) {
        const double times = walkFind > 0 ? walkOurs / walkFind : 0;
        std::printf("walk of %d entries, every type off: Lumigrid %.3f s, find %.3f s: %.2f x find (target <= 3x) %s; "
                    "stall %.1f ms\n",
            walkItems, walkOurs, walkFind, times, times > 0 && times <= 3 ? "met" : "NOT MET", walkStall);
    }
    const auto perEntry = [](const Results& r) {
        const double entries = r.value(QStringLiteral("entries"));
        return entries > 0 ? (r.value(QStringLiteral("rssAfter")) - r.value(QStringLiteral("rssBefore"))) / entries : 0;
    };
    const auto pages = [](const Results& r) {
        const double worst
            = std::max(r.value(QStringLiteral("pageFarWorst")), r.value(QStringLiteral("pageNextWorst")));
        return QString::asprintf("page change (until painted): to a page not made yet median %.2f ms, longest %.2f "
                                 "ms (the hand-over to the cells %.2f ms); to the next page, made ahead, median %.2f "
                                 "ms, longest %.2f ms (hand-over %.2f ms) (target < 5 ms) %s",
            r.value(QStringLiteral("pageFarMedian")), r.value(QStringLiteral("pageFarWorst")),
            r.value(QStringLiteral("pageFarHand")), r.value(QStringLiteral("pageNextMedian")),
            r.value(QStringLiteral("pageNextWorst")), r.value(QStringLiteral("pageNextHand")),
            worst < 5 ? "met" : "NOT MET");
    };
    if (measuredMemory) {
        const double entry = perEntry(memory);
        std::printf("memory at %.0f entries (%s): RSS %.1f MB before the scan, %.1f MB after, peak %.1f MB; %.0f bytes "
                    "(%.1f KB) per entry, thumbnails %.0f bytes each\n",
            memory.value(QStringLiteral("entries")), "640 x 480 JPEG links, 1,000 distinct",
            memory.value(QStringLiteral("rssBefore")) / 1048576.0, memory.value(QStringLiteral("rssAfter")) / 1048576.0,
            memory.value(QStringLiteral("rssPeak")) / 1048576.0, entry, entry / 1024,
            memory.value(QStringLiteral("thumbnailBytes")) / std::max(1.0, memory.value(QStringLiteral("entries"))));
        std::printf("  that scan: %.1f files/s, stall %.1f ms; %s\n",
            memory.value(QStringLiteral("entries")) / std::max(1e-9, memory.value(QStringLiteral("seconds"))),
            memory.value(QStringLiteral("stallMs")), qPrintable(pages(memory)));
    }
    // Distinct photographs at the ratios of common screens, and a catalogue
    // of a million entries.
    const QString photos = options.sets.isEmpty() || options.sets.contains(QStringLiteral("photos"))
        ? PhotoSet::ensure(options.cache, 10000)
        : QString();
    if (!photos.isEmpty()) {
        warm(photos);
        for (double ratio : { 1.0, 2.0 }) {
            Results r;
            if (!memoryInChild(photos, options.inProcess, options.stageThreads, ratio, r)) {
                std::printf("photographs at ratio %.0f: the measuring process failed\n", ratio);
                continue;
            }
            worstStall = std::max(worstStall, r.value(QStringLiteral("stallMs")));
            const double entry = perEntry(r);
            const double limit = ratio == 1 ? 6 : 16;
            const double entries = std::max(1.0, r.value(QStringLiteral("entries")));
            std::printf("memory at %.0f distinct photographs, device pixel ratio %.0f (thumbnails %d x %d): %.0f bytes "
                        "(%.1f KB) per entry (target <= %.0f KB) %s; thumbnails %.0f bytes each (%.0f JPEG, %.0f "
                        "without loss); RSS %.1f MB after, peak %.1f MB\n",
                r.value(QStringLiteral("entries")), r.value(QStringLiteral("ratio")), thumbnailSideFor(ratio),
                thumbnailSideFor(ratio), entry, entry / 1024, limit, entry <= limit * 1024 ? "met" : "NOT MET",
                r.value(QStringLiteral("thumbnailBytes")) / entries, r.value(QStringLiteral("jpeg")),
                r.value(QStringLiteral("lossless")), r.value(QStringLiteral("rssAfter")) / 1048576.0,
                r.value(QStringLiteral("rssPeak")) / 1048576.0);
            std::printf("  fidelity of %.0f thumbnails shown against the thumbnails made: inside the picture's place "
                        "PSNR min %.1f dB, mean %.1f dB; over the whole thumbnail min %.1f dB (target >= 40 dB) %s\n",
                r.value(QStringLiteral("fidelitySamples")), r.value(QStringLiteral("placePsnrMin")),
                r.value(QStringLiteral("placePsnrMean")), r.value(QStringLiteral("wholePsnrMin")),
                r.value(QStringLiteral("wholePsnrMin")) >= 40 ? "met" : "NOT MET");
            std::printf("  that scan: %.1f files/s, stall %.1f ms (ended at %.0f entries, %.0f ms into the scan); %s\n",
                r.value(QStringLiteral("entries")) / std::max(1e-9, r.value(QStringLiteral("seconds"))),
                r.value(QStringLiteral("stallMs")), r.value(QStringLiteral("stallAtEntries")),
                r.value(QStringLiteral("stallAtMs")), qPrintable(pages(r)));
        }
        Results r;
        if (options.million > 0
            && inChild({ QStringLiteral("--memory-child"), photos, QStringLiteral("--million-child"),
                           QString::number(options.million) },
                1, r)) {
            const double rss = r.value(QStringLiteral("rssAfter"));
            std::printf("synthetic catalogue of %.0f entries (500 thumbnails of the photographs, each entry packed "
                        "on its own): RSS %.2f GB (target <= 8 GB) %s, %.0f bytes per entry, thumbnails %.0f bytes "
                        "each, made in %.1f s; from the first page to the last (not made yet): the first time "
                        "%.2f ms, then median %.2f ms, longest %.2f ms; %s\n",
                r.value(QStringLiteral("entries")), rss / 1073741824.0, rss <= 8.0 * 1073741824.0 ? "met" : "NOT MET",
                perEntry(r),
                r.value(QStringLiteral("thumbnailBytes")) / std::max(1.0, r.value(QStringLiteral("entries"))),
                r.value(QStringLiteral("seconds")), r.value(QStringLiteral("pageEnd")),
                r.value(QStringLiteral("pageEndMedian")), r.value(QStringLiteral("pageEndWorst")),
                qPrintable(pages(r)));
        } else if (options.million > 0) {
            std::printf("synthetic catalogue: the measuring process failed\n");
        }
    }
    std::printf("longest stall of the interface thread during the scans: %.1f ms (target <= 50 ms) %s; "
                "with the machine's own pauses counted in: %.1f ms\n",
        worstStall, worstStall <= 50 ? "met" : "NOT MET", worstWithPauses);
    std::printf("load average at the start %s, at the end %s\n", qPrintable(startLoad), qPrintable(loadAverage()));
    std::printf("\ncommands (run from anywhere; %s must exist):\n", qPrintable(out));
    commands.removeDuplicates();
    for (const QString& command : std::as_const(commands))
        std::printf("  %s\n", qPrintable(command));
    if (!walkCommand.isEmpty())
        std::printf("  %s\n", qPrintable(walkCommand));
    return 0;
}
