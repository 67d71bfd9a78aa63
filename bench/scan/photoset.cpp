/*
 * Builds a cached set of JPEG crops from scikit-image's sample photographs. photographsFolder
 * probes two install paths for the first listed photograph. ensure loads every listed photograph,
 * clears the target folder, then has one thread per core claim crop numbers from a shared atomic
 * counter and write each crop at quality 90. A marker file beside the folder, named with
 * contentVersion, is written only after all crops succeed, and its presence skips the whole build
 * on later runs.
 */
#include "bench/scan/photoset.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace PhotoSet {

namespace {

    // The photographs of scenes among scikit-image's samples; its textures,
    // drawings and scanned pages are left out.
    const char* const photographs[] = {
        "astronaut.png",
        "chelsea.png",
        "coffee.png",
        "hubble_deep_field.jpg",
        "ihc.png",
        "motorcycle_left.png",
        "motorcycle_right.png",
        "rocket.jpg",
        "retina.jpg",
        "camera.png",
        "coins.png",
        "moon.png",
    };

    // Part of the marker's name, so raising it makes existing sets count as incomplete and be
    // rebuilt.
    constexpr int contentVersion = 1;

    // Linear congruential step; returns the upper 24 bits of the new state.
    quint32 nextRandom(quint32& state)
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

} // namespace

QString photographsFolder()
{
    for (const char* folder : { "/usr/lib/python3/dist-packages/skimage/data", "/usr/share/python3-skimage/data" }) {
        // Only the first photograph is probed; a missing later one makes ensure return empty.
        if (QFile::exists(QStringLiteral("%1/%2").arg(QLatin1String(folder), QLatin1String(photographs[0]))))
            return QString::fromLatin1(folder);
    }
    return {};
}

QString ensure(const QString& cacheFolder, int count)
{
    const QString target = QStringLiteral("%1/photos-%2").arg(cacheFolder).arg(count);
    const QString marker = QStringLiteral("%1.complete-%2").arg(target).arg(contentVersion);
    if (QFile::exists(marker))
        return target;
    const QString source = photographsFolder();
    if (source.isEmpty()) {
        std::printf("photographs: scikit-image's sample pictures are missing (apt-get install python3-skimage)\n");
        return {};
    }
    std::vector<QImage> originals;
    for (const char* name : photographs) {
        const QImage picture(source + '/' + QLatin1String(name));
        if (picture.isNull())
            return {};
        originals.push_back(picture);
    }
    // Clears crops left by a run that never wrote its marker.
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target))
        return {};
    std::printf("making %d crops of %zu photographs in %s ...\n", count, originals.size(), qPrintable(target));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back([&] {
            // Each thread claims the next index; all stop once any write has failed.
            for (int i = next++; i < count && !failed; i = next++) {
                const QImage& original = originals[size_t(i) % originals.size()];
                // Seeded from the index alone, so crop i comes out the same whichever thread makes
                // it.
                quint32 state = 2654435761u * quint32(i + 1);
                // Each side 55 to 100 % of the photograph's, anywhere in it.
                const int width = std::max(16, int(original.width() * (55 + nextRandom(state) % 46) / 100));
                // For example, a 512-pixel-wide original with a draw of 20 gives 512 * 75 / 100 =
                // 384, leaving left anywhere in 0 to 128.
                const int height = std::max(16, int(original.height() * (55 + nextRandom(state) % 46) / 100));
                const int left = int(nextRandom(state) % quint32(original.width() - width + 1));
                const int top = int(nextRandom(state) % quint32(original.height() - height + 1));
                const QString name = QStringLiteral("%1/IMG_%2.jpg").arg(target).arg(i + 1, 5, 10, QLatin1Char('0'));
                QImageWriter writer(name, "jpeg");
                writer.setQuality(90);
                if (!writer.write(original.copy(left, top, width, height)))
                    failed = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        return {};
    // Opening for writing creates the empty marker.
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly))
        return {};
    std::printf("  made in %.1f s\n", timer.elapsed() / 1000.0);
    return target;
}

} // namespace PhotoSet
