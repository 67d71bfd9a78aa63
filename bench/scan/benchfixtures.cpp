/*
 * Builds cached benchmark fixture folders of synthetic pictures, empty-file trees and hard links,
 * and makes each set only once. ensure walks sets() in order and skips any set whose marker file
 * exists. Otherwise it wipes and recreates the set's folder, dispatches by name through make to a
 * generator, and writes the marker only after that succeeds. Picture sets share one photoLike
 * texture per width; each file is a cropped, tinted and grained copy, encoded either in process by
 * Qt or by an external convert process, and files are made in parallel by onAllCores. The link set
 * reads the VGA set's files, so it must come after that set in sets().
 */
#include "bench/scan/benchfixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace BenchFixtures {

namespace {

    // The version of the sets' content: a change of what a set holds bumps it,
    // so old caches are made again.
    constexpr int contentVersion = 1;

    // Linear congruential step. The multiply and add wrap modulo 2^32 because quint32 is unsigned,
    // and the caller's state advances, so one seed always gives the same sequence.
    quint32 nextRandom(quint32& state)
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }

    // Value noise of one scale: random values on a grid of the given period,
    // smoothly interpolated.
    class Octave {
    public:
        // The grid gets width/period + 3 columns and rows, so a cell and its right and lower
        // neighbours (c + 1, cellY + 1) stay inside for every x < width and y < height. For
        // example, width 100 and period 40 give 5 columns while the largest c is 2. The seed is
        // taken by value, so filling the grid does not advance the caller's generator.
        Octave(int width, int height, int period, quint32 seed)
            : m_period(period)
            , m_columns(width / period + 3)
        {
            const int rows = height / period + 3;
            m_grid.resize(size_t(m_columns) * rows);
            // Each value takes the top 24 bits of the generator, scales them to [0, 1) and maps
            // them to [-1, 1).
            for (float& value : m_grid)
                value = float(nextRandom(seed) >> 8) / float(1 << 24) * 2.0f - 1.0f;
            // The cell index and smoothed fraction of a column are the same for every row, so they
            // are computed once here rather than in each addRow call.
            m_cellOf.resize(width);
            m_weightOf.resize(width);
            for (int x = 0; x < width; ++x) {
                m_cellOf[x] = x / period;
                m_weightOf[x] = smooth(float(x % period) / float(period));
            }
        }

        // Adds amplitude times the noise along row y to row.
        void addRow(int y, float amplitude, float* row, int width) const
        {
            // Bilinear interpolation between the four grid values around (x, y), weighted by
            // smoothed fractions. Here top and bottom are the grid rows above and below y.
            const int cellY = y / m_period;
            const float ty = smooth(float(y % m_period) / float(m_period));
            const float* top = &m_grid[size_t(cellY) * m_columns];
            const float* bottom = top + m_columns;
            for (int x = 0; x < width; ++x) {
                const int c = m_cellOf[x];
                const float tx = m_weightOf[x];
                // Horizontal blend: top[c] = 0.2, top[c + 1] = 0.6 and tx = 0.5 give upper = 0.4.
                const float upper = top[c] + (top[c + 1] - top[c]) * tx;
                const float lower = bottom[c] + (bottom[c + 1] - bottom[c]) * tx;
                row[x] += amplitude * (upper + (lower - upper) * ty);
            }
        }

        // Hard-edged shapes: a step wherever the noise crosses a level.
        void addSteps(int y, float amplitude, float level, float* row, int width) const
        {
            // Uses the same interpolation as addRow, but the value only decides whether the full
            // amplitude is added. Neighbouring pixels therefore jump between 0 and amplitude where
            // the noise crosses level.
            const int cellY = y / m_period;
            const float ty = smooth(float(y % m_period) / float(m_period));
            const float* top = &m_grid[size_t(cellY) * m_columns];
            const float* bottom = top + m_columns;
            for (int x = 0; x < width; ++x) {
                const int c = m_cellOf[x];
                const float tx = m_weightOf[x];
                const float upper = top[c] + (top[c + 1] - top[c]) * tx;
                const float lower = bottom[c] + (bottom[c + 1] - bottom[c]) * tx;
                if (upper + (lower - upper) * ty > level)
                    row[x] += amplitude;
            }
        }

    private:
        // Smoothstep: 0 at t = 0, 1 at t = 1, with zero slope at both ends so cell borders show no
        // creases; t = 0.5 gives 0.5.
        static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

        int m_period;
        int m_columns;
        std::vector<float> m_grid;
        std::vector<int> m_cellOf;
        std::vector<float> m_weightOf;
    };

    // Rounds to the nearest integer, with halves away from zero, then limits the result to 0..255;
    // for example, -3.6 gives 0 and 127.5 gives 128.
    int clampByte(float value) { return std::clamp(int(std::lround(value)), 0, 255); }

    // throughConvert signals failure with empty data, so an empty buffer counts as failure instead
    // of leaving a zero-byte file.
    bool writeFile(const QString& path, const QByteArray& data)
    {
        if (data.isEmpty())
            return false;
        QFile file(path);
        // Truncate means a rerun over an existing file leaves no stale tail. The call succeeds
        // only if every byte was written.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

    // A negative quality leaves the writer's default in place, so the PNG and TIFF callers leave
    // it out.
    QByteArray encode(const QImage& picture, const char* format, int quality = -1)
    {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (quality >= 0)
            writer.setQuality(quality);
        writer.write(picture);
        return data;
    }

    // A picture through ImageMagick's convert, written as options say.
    QByteArray throughConvert(const QImage& picture, const QStringList& options)
    {
        // The picture goes to convert's stdin as PPM ("ppm:-"), and the options end with an output
        // format written to stdout ("psd:-", "tiff:-").
        QProcess convert;
        convert.start(QStringLiteral("/usr/bin/convert"), QStringList { QStringLiteral("ppm:-") } + options);
        if (!convert.waitForStarted())
            return {};
        // The whole input is written and then the write channel is closed, so convert sees end of
        // input and can finish.
        convert.write(encode(picture, "ppm"));
        convert.closeWriteChannel();
        QByteArray data;
        // waitForReadyRead(-1) returns false once the process stops producing output or exits,
        // which ends the loop. The read after waitForFinished collects anything left.
        while (convert.waitForReadyRead(-1))
            data += convert.readAllStandardOutput();
        convert.waitForFinished(-1);
        data += convert.readAllStandardOutput();
        // Output from a crash or a nonzero exit is thrown away and replaced by empty data, which
        // writeFile treats as failure.
        return convert.exitStatus() == QProcess::NormalExit && convert.exitCode() == 0 ? data : QByteArray();
    }

    // Photoshop files as ImageMagick writes them: 8 bits a channel, run-length
    // compressed, a layer and the merged picture.
    QByteArray encodePsd(const QImage& picture)
    {
        return throughConvert(picture,
            { QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("-compress"), QStringLiteral("RLE"),
                QStringLiteral("psd:-") });
    }

    // 16-bit TIFF as ImageMagick writes it: LZW with the horizontal
    // predictor, strips of 48 rows.
    QByteArray encodeDeepTiff(const QImage& picture)
    {
        return throughConvert(picture,
            { QStringLiteral("-depth"), QStringLiteral("16"), QStringLiteral("-compress"), QStringLiteral("LZW"),
                QStringLiteral("tiff:-") });
    }

    // Runs make(i) for i = 0 ... count - 1 on every core; false if any failed.
    template <typename Make> bool onAllCores(int count, Make make)
    {
        // Work is handed out through a shared counter: each thread takes the next index with
        // next++, so every index is claimed once whatever the thread count. After a failure, the
        // flag stops threads from taking more indices, but calls already running still finish.
        std::atomic<int> next { 0 };
        std::atomic<bool> failed { false };
        std::vector<std::thread> threads;
        // hardware_concurrency may report 0, so at least one thread always runs.
        const int cores = std::max(1u, std::thread::hardware_concurrency());
        for (int t = 0; t < cores; ++t) {
            threads.emplace_back([&] {
                for (int i = next++; i < count && !failed; i = next++) {
                    if (!make(i))
                        failed = true;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        return !failed;
    }

    // A set of count pictures of one size: one large texture is made once and
    // every file is a different crop of it with its own tint and grain.
    bool makePictures(const QString& folder, int count, int width, int height, const char* suffix,
        const std::function<QByteArray(const QImage&)>& encoder)
    {
        // The base texture is margin pixels larger in each direction, so crop offsets can range
        // over 0..255 and still fit.
        const int margin = 256;
        // The seed depends only on width, so sets with the same width (the two 4000-wide sets, the
        // two 3000-wide sets) share one base texture.
        const QImage base = photoLike(width + margin, height + margin, 20240601u + quint32(width));
        return onAllCores(count, [&](int i) {
            // Each picture's generator starts from its own index, 7919 × (i + 1). Its crop, tint
            // and grain are therefore the same on every run, whichever thread makes it.
            quint32 state = 7919u * quint32(i + 1);
            const int left = int(nextRandom(state) % margin);
            const int top = int(nextRandom(state) % margin);
            QImage picture = base.copy(left, top, width, height);
            // Red and blue tints lie in -20..20 per picture; green gets no tint.
            const int tintR = int(nextRandom(state) % 41) - 20;
            const int tintB = int(nextRandom(state) % 41) - 20;
            for (int y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    // Per-pixel grain in -6..6 is taken from bits 16 and up of the state, and is
                    // added to all three channels alike.
                    const int grain = int((nextRandom(state) >> 16) % 13) - 6;
                    const QRgb p = line[x];
                    line[x] = qRgb(std::clamp(qRed(p) + tintR + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                        std::clamp(qBlue(p) + tintB + grain, 0, 255));
                }
            }
            // Names are 1-based and zero-padded to four digits; for example, i = 6 with ".jpg"
            // gives pic0007.jpg.
            const QString name
                = QStringLiteral("%1/pic%2%3").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0')).arg(suffix);
            return writeFile(name, encoder(picture));
        });
    }

    // A camera's JPEG as an editor saves it in Adobe RGB: the profile in APP2
    // (Qt writes the picture's colour space there) and an EXIF block with the
    // orientation and a few kilobytes of maker data, as cameras write.
    QByteArray encodeAdobeRgbJpeg(const QImage& picture)
    {
        // setColorSpace only tags the image and leaves the pixels as they are; the JPEG then
        // carries the Adobe RGB profile.
        QImage tagged = picture;
        tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        const QByteArray jpeg = encode(tagged, "jpeg", 90);
        QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 32);
        exif.append(QByteArray(6000, '\0'));
        // Builds an APP1 segment: the marker, then a big-endian 16-bit length that counts its own
        // two bytes plus the payload, here 32 + 6000 + 2 = 6034.
        QByteArray segment("\xff\xe1", 2);
        segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff));
        // The segment goes right after the two-byte start-of-image marker, ahead of every segment
        // Qt wrote.
        return jpeg.left(2) + segment + exif + jpeg.mid(2);
    }

    // Folders of empty files whose names look like pictures; walked with every
    // type off.
    bool makeWalkTree(const QString& folder, int top, int below, int files)
    {
        // Makes top × below day folders, each holding files zero-byte files; each file is created
        // by opening it for writing and closed when its QFile goes out of scope. With 10, 10 and
        // 1000, that is 100 day folders plus 10 album folders and 100,000 files.
        for (int a = 0; a < top; ++a) {
            for (int b = 0; b < below; ++b) {
                const QString sub = QStringLiteral("%1/Album %2/Day %3").arg(folder).arg(a + 1).arg(b + 1);
                if (!QDir().mkpath(sub))
                    return false;
                for (int i = 0; i < files; ++i) {
                    QFile file(QStringLiteral("%1/IMG_%2.JPG").arg(sub).arg(i + 1, 4, 10, QLatin1Char('0')));
                    if (!file.open(QIODevice::WriteOnly))
                        return false;
                }
            }
        }
        return true;
    }

    // count names linking to the files of another set, round and round.
    bool makeLinks(const QString& folder, const QString& from, int count)
    {
        // Sorting by name keeps the link targets the same on every run.
        const QStringList sources = QDir(from).entryList(QDir::Files, QDir::Name);
        if (sources.isEmpty())
            return false;
        for (int i = 0; i < count; ++i) {
            // Sources are reused in turn: 1000 sources and 10,000 links point each source at ten
            // names.
            const QString source = from + '/' + sources.at(i % sources.size());
            const QString link = QStringLiteral("%1/entry%2.jpg").arg(folder).arg(i + 1, 5, 10, QLatin1Char('0'));
            // Hard links add names without copying data. Both paths must be on one file system,
            // and link fails if the name already exists, which is why ensure empties the folder
            // first.
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0)
                return false;
        }
        return true;
    }

    QString marker(const QString& cacheFolder, const Set& set)
    {
        // The marker name carries contentVersion, so raising it makes every older marker miss and
        // each set is made again.
        return QStringLiteral("%1/%2.complete-%3").arg(cacheFolder, set.name).arg(contentVersion);
    }

    bool make(const QString& cacheFolder, const Set& set)
    {
        // The set's name chooses the generator, picture size and suffix. An unknown name returns
        // false, which stops ensure.
        const QString target = folder(cacheFolder, set);
        if (set.name == QLatin1String("jpeg-12mp"))
            return makePictures(
                target, set.count, 4000, 3000, ".jpg", [](const QImage& p) { return encode(p, "jpeg", 90); });
        if (set.name == QLatin1String("jpeg-adobe-12mp"))
            return makePictures(target, set.count, 4000, 3000, ".jpg", encodeAdobeRgbJpeg);
        if (set.name == QLatin1String("png-1080p"))
            return makePictures(
                target, set.count, 1920, 1080, ".png", [](const QImage& p) { return encode(p, "png"); });
        if (set.name == QLatin1String("jpeg-vga"))
            return makePictures(
                target, set.count, 640, 480, ".jpg", [](const QImage& p) { return encode(p, "jpeg", 90); });
        if (set.name == QLatin1String("tiff-6mp"))
            return makePictures(target, set.count, 3000, 2000, ".tif",
                [](const QImage& p) { return encode(p.convertToFormat(QImage::Format_RGB888), "tiff"); });
        if (set.name == QLatin1String("tiff16-lzw-6mp"))
            return makePictures(target, set.count, 3000, 2000, ".tif", encodeDeepTiff);
        if (set.name == QLatin1String("psd-3mp"))
            return makePictures(target, set.count, 2000, 1500, ".psd", encodePsd);
        if (set.name == QLatin1String("walk-tree"))
            return makeWalkTree(target, 10, 10, 1000);
        if (set.name == QLatin1String("entries-10k")) {
            // The links point into jpeg-vga's folder, which ensure has already filled because that
            // set comes earlier in sets().
            const Set& vga
                = *std::find_if(sets().begin(), sets().end(), [](const Set& s) { return s.name == "jpeg-vga"; });
            return makeLinks(target, folder(cacheFolder, vga), set.count);
        }
        return false;
    }

} // namespace

const std::vector<Set>& sets()
{
    // Built once on first call. This order is the order ensure makes the sets in. make ignores
    // walk-tree's count of 100,110 and uses its own fixed numbers.
    static const std::vector<Set> all {
        { QStringLiteral("jpeg-12mp"), QStringLiteral("200 x 4000 x 3000 JPEG q90"), 200, true },
        { QStringLiteral("jpeg-adobe-12mp"), QStringLiteral("50 x 4000 x 3000 JPEG q90, Adobe RGB, EXIF"), 50, true },
        { QStringLiteral("png-1080p"), QStringLiteral("200 x 1920 x 1080 PNG"), 200, true },
        { QStringLiteral("jpeg-vga"), QStringLiteral("1000 x 640 x 480 JPEG q90"), 1000, true },
        { QStringLiteral("tiff-6mp"), QStringLiteral("50 x 3000 x 2000 TIFF"), 50, true },
        { QStringLiteral("tiff16-lzw-6mp"), QStringLiteral("20 x 3000 x 2000 TIFF 16-bit LZW"), 20, true },
        { QStringLiteral("psd-3mp"), QStringLiteral("20 x 2000 x 1500 PSD"), 20, true },
        { QStringLiteral("walk-tree"), QStringLiteral("walk: 110 folders, 100,000 files, every type off"), 100110,
            false },
        { QStringLiteral("entries-10k"), QStringLiteral("10,000 x 640 x 480 JPEG (links)"), 10000, true },
    };
    return all;
}

QString folder(const QString& cacheFolder, const Set& set) { return cacheFolder + '/' + set.name; }

bool ensure(const QString& cacheFolder)
{
    // A set without its marker has its folder removed first, so leftovers of an interrupted run
    // are cleared before making it again.
    if (!QDir().mkpath(cacheFolder))
        return false;
    for (const Set& set : sets()) {
        if (QFile::exists(marker(cacheFolder, set)))
            continue;
        const QString target = folder(cacheFolder, set);
        QDir(target).removeRecursively();
        if (!QDir().mkpath(target))
            return false;
        // The flush makes progress appear before the long make step, even when stdout is buffered
        // through a pipe.
        std::printf("making %s in %s ...\n", qPrintable(set.description), qPrintable(target));
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        if (!make(cacheFolder, set)) {
            std::printf("could not make %s\n", qPrintable(set.name));
            return false;
        }
        // The marker is empty, and only its existence is checked. It is written only after make
        // succeeds, so a failed or interrupted set is rebuilt on the next run.
        QFile done(marker(cacheFolder, set));
        if (!done.open(QIODevice::WriteOnly))
            return false;
        std::printf("  made in %.1f s\n", timer.elapsed() / 1000.0);
    }
    return true;
}

QImage photoLike(int width, int height, quint32 seed)
{
    // Periods from a few large areas down to fine texture; amplitudes fall
    // with the scale as in natural pictures.
    struct Layer {
        int period;
        float amplitude;
    };
    // The three large periods scale with width and are floored at 8, while the smaller ones are
    // fixed in pixels. For width 4256, the first three periods are 1418, 386 and 106.
    const Layer luminance[] { { std::max(8, width / 3), 70 }, { std::max(8, width / 11), 40 },
        { std::max(8, width / 40), 22 }, { 48, 18 }, { 12, 16 }, { 4, 16 }, { 2, 12 } };
    std::vector<Octave> lum;
    quint32 state = seed;
    // Every octave is seeded from one generator chain, so the same seed always yields the same
    // picture.
    for (const Layer& layer : luminance)
        lum.emplace_back(width, height, layer.period, nextRandom(state));
    const Octave shapes(width, height, std::max(8, width / 25), nextRandom(state));
    const Octave chromaA(width, height, std::max(8, width / 5), nextRandom(state));
    const Octave chromaB(width, height, std::max(8, width / 7), nextRandom(state));

    QImage picture(width, height, QImage::Format_RGB32);
    std::vector<float> l(width), a(width), b(width);
    for (int y = 0; y < height; ++y) {
        // Each row's luminance starts at 120 and both colour offsets at 0 before the octaves add
        // to them.
        std::fill(l.begin(), l.end(), 120.0f);
        std::fill(a.begin(), a.end(), 0.0f);
        std::fill(b.begin(), b.end(), 0.0f);
        for (size_t i = 0; i < lum.size(); ++i)
            lum[i].addRow(y, luminance[i].amplitude, l.data(), width);
        // Adds 45 to luminance wherever the shape noise exceeds 0.35, which gives hard-edged
        // lighter regions.
        shapes.addSteps(y, 45, 0.35f, l.data(), width);
        chromaA.addRow(y, 40, a.data(), width);
        chromaB.addRow(y, 40, b.data(), width);
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // Mixes l, a and b into RGB: a raises red and lowers green, b raises blue and lowers
        // green. For example, l 120, a 10, b 0 gives (132, 116, 120).
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(clampByte(l[x] + 1.2f * a[x]), clampByte(l[x] - 0.4f * a[x] - 0.4f * b[x]),
                clampByte(l[x] + 1.4f * b[x]));
    }
    return picture;
}

} // namespace BenchFixtures
