// What colour conversion costs a decoded picture: a 100 x 100 thumbnail and
// a 1920 x 1080 viewer picture through each way to sRGB, the first build of
// each transform, and the cached lookup every later picture of the same
// description pays. Median of several runs, CPU time of this thread.

#include "formats/colourconversion.h"
#include "formats/colourprofiles.h"
#include "formats/colourtransformcache.h"
#include "profiles.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using Model = ColourDescription::Model;

double threadSeconds()
{
    timespec now {};
    // The time is the CPU time of the calling thread, so waiting, sleeping and work on other
    // threads don't count; seconds and nanoseconds are joined into one double.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Median seconds of runs calls of work, each after its own untimed prepare.
double median(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // prepare runs before the start time is taken, so building or copying the input stays out
        // of the measure.
        prepare();
        const double start = threadSeconds();
        work();
        times.push_back(threadSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    // With 5 runs, size / 2 is 2, the middle of the sorted times; for an even count this picks the
    // upper of the two middle values, and runs must be at least one.
    return times[times.size() / 2];
}

using namespace TestProfiles;

// Smooth colour with fine noise, as a photograph reduced: few repeated values.
QImage photo(QSize size, QImage::Format format)
{
    QImage image(size, format);
    // Seeding with the width makes every call with the same size give the same picture, so the
    // runs and the cases compare like with like.
    QRandomGenerator noise(uint(size.width()));
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            // n is in 0..23 and is added to all four bytes of the pixel, so neighbouring pixels
            // differ slightly.
            const int n = int(noise.bounded(24));
            // Each byte is a ramp plus noise, masked to 0..255: at x = 960 of 1920 the ramp gives
            // 127 and the byte lies in 127..150, while at x = 1919 the ramp is 254 and 254 + 23
            // wraps to 21.
            line[4 * x] = uchar((x * 255 / size.width() + n) & 0xff);
            line[4 * x + 1] = uchar((y * 255 / size.height() + n) & 0xff);
            line[4 * x + 2] = uchar(((x + y) / 16 + n) & 0xff);
            // Writing four bytes per pixel holds for both formats used here, which are 32 bits
            // each; only RGBA8888 gets a varying fourth byte, while RGB32 keeps it at 255 as that
            // format expects.
            line[4 * x + 3] = format == QImage::Format_RGBA8888 ? uchar((x + y + n) & 0xff) : 255;
        }
    }
    return image;
}

QImage greyPhoto(QSize size)
{
    QImage image = photo(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        // Copying byte 0 into bytes 1 and 2 makes the three colour bytes equal in each pixel.
        for (int x = 0; x < size.width(); ++x)
            line[4 * x + 1] = line[4 * x + 2] = line[4 * x];
    }
    return image;
}

QImage deepPhoto(QSize size)
{
    QImage image(size, QImage::Format_RGBX64);
    // Seeded with the height, so the same size always gives the same 16-bit picture.
    QRandomGenerator noise(uint(size.height()));
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(noise.bounded(4096));
            // Multiplication and division bind tighter than ^, so the ramp is computed first and
            // the noise, below 4096, flips only its low 12 bits: at x = 960 of 1920 the ramp is
            // 32767.
            line[4 * x] = quint16(x * 65535 / size.width() ^ n);
            line[4 * x + 1] = quint16(y * 65535 / size.height() ^ n);
            line[4 * x + 2] = quint16((x + y) * 16 ^ n);
            // The fourth 16-bit word is set to its maximum for every pixel.
            line[4 * x + 3] = 0xFFFF;
        }
    }
    return image;
}

struct Case {
    const char* name;
    ColourDescription colour;
    // The captureless lambdas in the table below convert to this function pointer, as does
    // greyPhoto, which takes only a size.
    QImage (*picture)(QSize);
};

} // namespace

int main()
{
    ColourDescription adobe;
    adobe.iccProfile = adobeRgb();
    ColourDescription linear;
    linear.gamma = 100000;
    ColourDescription grey;
    grey.model = Model::grey;
    grey.gamma = 100000;
    ColourDescription cmyk;
    cmyk.model = Model::cmyk;
    cmyk.invertedCmyk = true;
    ColourDescription lab;
    lab.model = Model::lab;
    ColourDescription srgbProfile;
    // The sRGB profile made by lcms is given as profile bytes, for the case whose label says it
    // needs no transform.
    srgbProfile.iccProfile = saveProfile(cmsCreate_sRGBProfile());

    // Each case pairs a description with the picture maker for its layout: the CMYK and Lab cases
    // use RGBA8888 pictures so all four bytes vary, and the grey case an RGB32 picture with equal
    // colour bytes.
    const std::vector<Case> cases = {
        { "RGB, Adobe RGB profile", adobe, [](QSize s) { return photo(s, QImage::Format_RGB32); } },
        { "RGB, linear gAMA", linear, [](QSize s) { return photo(s, QImage::Format_RGB32); } },
        { "grey, linear gAMA", grey, greyPhoto },
        { "CMYK, no profile (default_cmyk.icc)", cmyk, [](QSize s) { return photo(s, QImage::Format_RGBA8888); } },
        { "Lab", lab, [](QSize s) { return photo(s, QImage::Format_RGBA8888); } },
        { "RGB, sRGB profile (no transform)", srgbProfile, [](QSize s) { return photo(s, QImage::Format_RGB32); } },
        { "RGB, nothing said (no transform)", ColourDescription(),
            [](QSize s) { return photo(s, QImage::Format_RGB32); } },
    };
    if (ColourProfiles::defaultCmykPath().isEmpty())
        std::printf("default_cmyk.icc (libgs-common) is not installed: CMYK is the naive formula\n");

    std::printf("%-38s %12s %12s %14s\n", "conversion", "build (ms)", "100x100 (ms)", "1920x1080 (ms)");
    for (const Case& entry : cases) {
        // The build column times find on a ColourTransformCache constructed inside the timed work,
        // so none of the five runs sees a cache object used by an earlier run.
        const double build = median(
            5, [] {}, [&] { ColourTransformCache(1).find(entry.colour, ColourTransform::Depth::eight); });
        double times[2] = {};
        const QSize sizes[2] = { QSize(100, 100), QSize(1920, 1080) };
        for (int i = 0; i < 2; ++i) {
            // The source is made once per size outside the timing; the prepare step copies it, so
            // toSrgb always works on an untouched picture whatever it does to its argument, and
            // the copy is not timed.
            const QImage source = entry.picture(sizes[i]);
            QImage picture;
            // 101 runs for the thumbnail, whose single call is short, and 15 for the full-screen
            // picture.
            times[i] = median(
                i == 0 ? 101 : 15, [&] { picture = source.copy(); },
                [&] { ColourConversion::toSrgb(picture, entry.colour); });
        }
        // Seconds times 1e3 give milliseconds; the thumbnail column shows three decimals.
        std::printf("%-38s %12.2f %12.3f %14.2f\n", entry.name, build * 1e3, times[0] * 1e3, times[1] * 1e3);
    }

    {
        const QImage source = deepPhoto(QSize(1920, 1080));
        // No prepare step: deepToSrgb is handed the same source each run. Only the last column is
        // filled, as this case has no build or thumbnail measure.
        const double deep = median(
            15, [] {}, [&] { ColourConversion::deepToSrgb(source, linear); });
        std::printf("%-38s %12s %12s %14.2f\n", "RGB 16-bit, linear gAMA", "", "", deep * 1e3);
    }

    // What each later picture of a known description pays before its pixels:
    // hashing the profile bytes and one guarded lookup.
    std::printf("\n%-38s %12s\n", "cached lookup", "per call (us)");
    QFile press(ColourProfiles::defaultCmykPath());
    ColourDescription bigProfile = cmyk;
    // If the default CMYK file can't be opened, bigProfile stays the plain cmyk description with
    // no profile bytes.
    if (press.open(QIODevice::ReadOnly))
        bigProfile.iccProfile = press.readAll();
    const std::vector<std::pair<const char*, ColourDescription>> lookups = {
        { "Adobe RGB profile (560 bytes)", adobe },
        { "CMYK profile (default_cmyk.icc, 187 KB)", bigProfile },
        { "gamma and chromaticities", linear },
    };
    for (const auto& [name, colour] : lookups) {
        // One untimed find before the runs, so the transform is built before the 2000 timed calls.
        ColourTransformCache::instance().find(colour, ColourTransform::Depth::eight);
        constexpr int calls = 2000;
        const double seconds = median(
            7, [] {},
            [&] {
                for (int i = 0; i < calls; ++i)
                    ColourTransformCache::instance().find(colour, ColourTransform::Depth::eight);
            });
        // Per-call microseconds: a median of 0.002 s over 2000 calls prints 1.00.
        std::printf("%-38s %12.2f\n", name, seconds / calls * 1e6);
    }
    return 0;
}
