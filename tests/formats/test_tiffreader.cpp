/*
 * Tests decodeTiff on TIFFs written by the TiffWriter helper from a Layout, and on stored
 * reference files. Each written layout is decoded through decodeFile, and its pixels are compared
 * with expectedColour for the same layout, within a per-row tolerance. The comparison covers every
 * pixel, or probe points scaled onto a reduced picture. Other cases cover orientation, reduction
 * while reading, the first of several pages, the importer path, variants reported unsupported, a
 * huge declared size, cut and damaged files, silence towards libtiff's process-wide handlers, and
 * closeness to reference PNGs by PSNR. All written files go into one temporary folder owned by the
 * test object.
 */
#include "formats/colourconversion.h"
#include "formats/openasimagemodule.h"
#include "formats/tiffreader.h"
#include "profiles.h"
#include "tiffwriter.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <lcms2.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// Lets Layout travel in a QTest data column.
Q_DECLARE_METATYPE(TiffWriter::Layout)

namespace {

using Outcome = FormatDecode::Outcome;
using namespace TiffWriter;

// Opens the file read-only and passes the descriptor to decodeTiff with the largest side wanted.
// The descriptor is closed here after decoding, whatever the outcome. A file that cannot be opened
// gives a default FormatDecode.
FormatDecode decodeFile(const QByteArray& path, int side)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    FormatDecode decoded = decodeTiff(descriptor, side);
    ::close(descriptor);
    return decoded;
}

// The centre of each bar in each half: where a colour is sure.
std::vector<QPoint> probes(QSize size)
{
    // Eight points: x at 1/8, 3/8, 5/8 and 7/8 of the width, y at 1/4 and 3/4 of the height. For
    // 1440 x 800 that is x 180, 540, 900 and 1260, and y 200 and 600.
    std::vector<QPoint> points;
    for (int band = 0; band < 2; ++band) {
        for (int bar = 0; bar < 4; ++bar)
            points.emplace_back((2 * bar + 1) * size.width() / 8, (2 * band + 1) * size.height() / 4);
    }
    return points;
}

QString describe(QRgb c)
{
    // Formats a colour as (red, green, blue, alpha) for failure messages.
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

// The colours at points (full size), straight alpha, within tolerance of
// the layout's; a reduced picture is looked at where the points fall.
void compareColours(const QImage& picture, const Layout& layout, int tolerance, const std::vector<QPoint>& points)
{
    // Converting to ARGB32 gives straight alpha, so semi-transparent pixels compare with the
    // layout's unpremultiplied colours.
    const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    // Scale factors from the layout's full size to the picture's. At half size, a point at (180,
    // 200) is read at (90, 100); fractions are truncated toward zero.
    const double sx = double(picture.width()) / layout.size.width();
    const double sy = double(picture.height()) / layout.size.height();
    for (const QPoint& at : points) {
        const QRgb expected = expectedColour(layout, at.x(), at.y());
        const QRgb got = straight.pixel(int(at.x() * sx), int(at.y() * sy));
        // The largest difference of the four channels, alpha included, must stay within the
        // tolerance. The first point that fails ends the test and reports both colours.
        const int worst = std::max({ std::abs(qRed(got) - qRed(expected)), std::abs(qGreen(got) - qGreen(expected)),
            std::abs(qBlue(got) - qBlue(expected)), std::abs(qAlpha(got) - qAlpha(expected)) });
        if (worst > tolerance)
            QFAIL(qPrintable(QStringLiteral("at %1, %2: %3, expected %4")
                                 .arg(at.x())
                                 .arg(at.y())
                                 .arg(describe(got), describe(expected))));
    }
}

void compareProbes(const QImage& picture, const Layout& layout, int tolerance)
{
    // Probe points suit reduced or lossy pictures, where bar edges blend.
    compareColours(picture, layout, tolerance, probes(layout.size));
}

std::vector<QPoint> everyPixel(QSize size)
{
    // Every coordinate in row order, width x height points, for an exact comparison of a full-size
    // decode.
    std::vector<QPoint> points;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            points.emplace_back(x, y);
    }
    return points;
}

double psnr(const QImage& a, const QImage& b)
{
    // Both pictures are read as RGB32, and only red, green and blue enter the sum. The second is
    // read at the first's coordinates, so both must be the same size, which realFiles checks
    // first.
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            for (const int d : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q) })
                squares += d * d;
        }
    }
    // The mean squared error over three channels of every pixel. Identical pictures give infinity;
    // a mean of 4 gives 10 log10(65025 / 4) ≈ 42.1 dB.
    const double mean = squares / (3.0 * first.width() * first.height());
    return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
}

// LUMIGRID_SOURCE_DIR is a build-time string, joined to the folder and the name by literal
// concatenation.
QByteArray dataFile(const char* name) { return QByteArray(LUMIGRID_SOURCE_DIR "/tests/data/tiff/") + name; }

// Counts the messages libtiff sends to the process-wide handlers while countMessage is installed.
int countedMessages = 0;
// Has libtiff's handler signature and only counts; the module and the formatted text are ignored.
void countMessage(const char*, const char*, va_list) { ++countedMessages; }

} // namespace

// The reader of every TIFF layout libtiff reads: pictures written here with
// libtiff come back in the colours written, and files from another
// program's tests as ImageMagick reads them.
class TestTiffReader : public QObject {
    Q_OBJECT

private:
    // Holds every file the tests write. It lives as long as the test object and removes the files
    // with itself.
    QTemporaryDir m_folder;
    // Numbers the written files so each gets its own name: 1.tif, 2.tif and so on.
    int m_files = 0;

    // Writes the layout with the given number of pages into a new numbered file and returns its
    // path. Returns an empty array when writeTiff fails, and every caller checks for that.
    QByteArray written(const Layout& layout, int pages = 1)
    {
        const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("%1.tif").arg(++m_files)));
        if (!writeTiff(path, layout, pages))
            return {};
        return path;
    }

private Q_SLOTS:
    void layouts_data();
    void layouts();
    void orientation_data();
    void orientation();
    void reducesWhileReading_data();
    void reducesWhileReading();
    void readsTheFirstPage();
    void importerReadsWhatTheStripReaderLeaves();
    void leavesVariantsItCannotShow_data();
    void leavesVariantsItCannotShow();
    void hugeDeclaredSizeAllocatesNothing();
    void cutShortShowsTheRowsBefore();
    void damagedFilesDecodeSafely();
    void libtiffStaysSilent();
    void realFiles_data();
    void realFiles();
};

void TestTiffReader::layouts_data()
{
    QTest::addColumn<Layout>("layout");
    // The largest per-channel difference allowed: 0 for exact layouts, 1 where a colour profile
    // converts, 2 with alpha, 3 for raw YCbCr and 10 for JPEG.
    QTest::addColumn<int>("tolerance");

    // rgb changes only bits, planar, tiled and compression; every other field keeps Layout's
    // default.
    const auto rgb = [](int bits, bool planar, bool tiled, uint16_t compression) {
        Layout l;
        l.bits = bits;
        l.planar = planar;
        l.tiled = tiled;
        l.compression = compression;
        return l;
    };
    // grey makes a one-sample, black-is-zero layout. The min-is-white and palette rows start from
    // it and change the photometric.
    const auto grey = [](int bits, uint16_t format = SAMPLEFORMAT_UINT, uint16_t compression = COMPRESSION_NONE) {
        Layout l;
        l.photometric = PHOTOMETRIC_MINISBLACK;
        l.colours = 1;
        l.bits = bits;
        l.format = format;
        l.compression = compression;
        return l;
    };
    // with copies a layout, applies one change and returns the copy, so a row varies a base layout
    // without altering it for the others.
    const auto with = [](Layout l, const std::function<void(Layout&)>& change) {
        change(l);
        return l;
    };

    // Every structure at 8 and 16 bits.
    for (const int bits : { 8, 16 }) {
        // 2 depths x 2 sample arrangements x 2 block kinds x 3 compressions give 24 rows, named
        // like "RGB 16 planar tiles LZW".
        for (const bool planar : { false, true }) {
            for (const bool tiled : { false, true }) {
                for (const uint16_t compression : { COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE }) {
                    const QByteArray name = QByteArray("RGB ") + QByteArray::number(bits)
                        + (planar ? " planar" : " chunky") + (tiled ? " tiles" : " strips")
                        + (compression == COMPRESSION_NONE       ? ""
                                : compression == COMPRESSION_LZW ? " LZW"
                                                                 : " Deflate");
                    QTest::newRow(name.constData()) << rgb(bits, planar, tiled, compression) << 0;
                }
            }
        }
    }
    QTest::newRow("RGB 8 PackBits") << rgb(8, false, false, COMPRESSION_PACKBITS) << 0;
    QTest::newRow("RGB 8 LZW predictor") << with(rgb(8, false, false, COMPRESSION_LZW), [](Layout& l) {
        l.predictor = PREDICTOR_HORIZONTAL;
    }) << 0;
    QTest::newRow("RGB 16 LZW predictor big-endian") << with(rgb(16, false, false, COMPRESSION_LZW), [](Layout& l) {
        l.predictor = PREDICTOR_HORIZONTAL;
        l.bigEndian = true;
    }) << 0;
    QTest::newRow("RGB 16 planar tiles big-endian")
        << with(rgb(16, true, true, COMPRESSION_NONE), [](Layout& l) { l.bigEndian = true; }) << 0;
    // Depths other than 8 and 16, from 2 up to 32 bits. Some of them, such as 10 and 12, fill no
    // whole number of bytes per sample.
    QTest::newRow("RGB 2 chunky strips") << rgb(2, false, false, COMPRESSION_NONE) << 0;
    QTest::newRow("RGB 4 chunky tiles") << rgb(4, false, true, COMPRESSION_LZW) << 0;
    QTest::newRow("RGB 10 planar tiles") << rgb(10, true, true, COMPRESSION_NONE) << 0;
    QTest::newRow("RGB 12 chunky strips") << rgb(12, false, false, COMPRESSION_LZW) << 0;
    QTest::newRow("RGB 24 chunky strips big-endian")
        << with(rgb(24, false, false, COMPRESSION_NONE), [](Layout& l) { l.bigEndian = true; }) << 0;
    QTest::newRow("RGB 32 planar strips") << rgb(32, true, false, COMPRESSION_ADOBE_DEFLATE) << 0;
    QTest::newRow("RGB signed 16 tiles") << with(rgb(16, false, true, COMPRESSION_LZW), [](Layout& l) {
        l.format = SAMPLEFORMAT_INT;
    }) << 0;
    // Floating-point RGB at 32 bits with the floating-point predictor, at 64 bits big-endian and
    // planar, and at 16 bits in planar tiles.
    QTest::newRow("RGB float 32 predictor") << with(rgb(32, false, false, COMPRESSION_ADOBE_DEFLATE), [](Layout& l) {
        l.format = SAMPLEFORMAT_IEEEFP;
        l.predictor = PREDICTOR_FLOATINGPOINT;
    }) << 0;
    QTest::newRow("RGB float 64 planar big-endian") << with(rgb(64, true, false, COMPRESSION_NONE), [](Layout& l) {
        l.format = SAMPLEFORMAT_IEEEFP;
        l.bigEndian = true;
    }) << 0;
    QTest::newRow("RGB float 16 planar tiles")
        << with(rgb(16, true, true, COMPRESSION_LZW), [](Layout& l) { l.format = SAMPLEFORMAT_IEEEFP; }) << 0;
    QTest::newRow("RGB BigTIFF") << with(rgb(8, false, true, COMPRESSION_LZW), [](Layout& l) { l.bigTiff = true; })
                                 << 0;
    // Adobe RGB's green is beyond sRGB's: the profile moves every bar.
    QTest::newRow("RGB with an ICC profile")
        << with(rgb(8, false, false, COMPRESSION_LZW), [](Layout& l) { l.profile = TestProfiles::adobeRgb(); }) << 1;

    // Alpha, associated or not; an extra sample not marked as alpha is not.
    for (const int extra : { EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED }) {
        // Two rows for each kind of extra sample: 8-bit chunky LZW strips and 16-bit planar
        // Deflate tiles, both with tolerance 2.
        const QByteArray kind = extra == EXTRASAMPLE_UNASSALPHA ? "unassociated"
            : extra == EXTRASAMPLE_ASSOCALPHA                   ? "associated"
                                                                : "unspecified extra sample";
        QTest::newRow(("RGBA 8 " + kind).constData())
            << with(rgb(8, false, false, COMPRESSION_LZW), [extra](Layout& l) { l.extra = extra; }) << 2;
        QTest::newRow(("RGBA 16 planar tiles " + kind).constData())
            << with(rgb(16, true, true, COMPRESSION_ADOBE_DEFLATE), [extra](Layout& l) { l.extra = extra; }) << 2;
    }
    QTest::newRow("grey and alpha 8 planar") << with(grey(8), [](Layout& l) {
        l.extra = EXTRASAMPLE_UNASSALPHA;
        l.planar = true;
    }) << 2;
    QTest::newRow("grey and alpha float 32")
        << with(grey(32, SAMPLEFORMAT_IEEEFP), [](Layout& l) { l.extra = EXTRASAMPLE_ASSOCALPHA; }) << 2;

    // Grey at every depth, both polarities, signed and floating point.
    for (const int bits : { 1, 2, 4, 6, 8, 12, 14, 16, 24, 32 })
        QTest::newRow(qPrintable(QStringLiteral("grey %1").arg(bits))) << grey(bits) << 0;
    // Grey at every depth from 1 to 32 bits, including 6 and 14, each with tolerance 0.
    QTest::newRow("grey 16 LZW tiles") << with(grey(16, SAMPLEFORMAT_UINT, COMPRESSION_LZW), [](Layout& l) {
        l.tiled = true;
    }) << 0;
    for (const int bits : { 8, 16, 32 })
        QTest::newRow(qPrintable(QStringLiteral("grey signed %1").arg(bits))) << grey(bits, SAMPLEFORMAT_INT) << 0;
    for (const int bits : { 16, 32, 64 })
        QTest::newRow(qPrintable(QStringLiteral("grey float %1").arg(bits))) << grey(bits, SAMPLEFORMAT_IEEEFP) << 0;
    for (const int bits : { 1, 4, 8, 16 }) {
        QTest::newRow(qPrintable(QStringLiteral("min-is-white %1").arg(bits)))
            << with(grey(bits), [](Layout& l) { l.photometric = PHOTOMETRIC_MINISWHITE; }) << 0;
    }
    QTest::newRow("min-is-white 1 CCITT G4 tiles") << with(
        grey(1, SAMPLEFORMAT_UINT, COMPRESSION_CCITTFAX4), [](Layout& l) {
            l.photometric = PHOTOMETRIC_MINISWHITE;
            l.tiled = true;
        }) << 0;
    QTest::newRow("grey 8 with a grey profile") << with(grey(8, SAMPLEFORMAT_UINT, COMPRESSION_LZW), [](Layout& l) {
        // A grey profile with a straight gamma of 1.0 on the D50 white point. lcms serializes it
        // in two calls: the first, with no buffer, gets the size; the second fills the array
        // resized to it.
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
        cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(profile, nullptr, &size);
        l.profile.resize(qsizetype(size));
        cmsSaveProfileToMem(profile, l.profile.data(), &size);
        cmsCloseProfile(profile);
    }) << 1;

    // Palette at every depth.
    for (const int bits : { 1, 2, 4, 8 }) {
        // Palette rows start from grey, so one sample per pixel indexes the colour map.
        QTest::newRow(qPrintable(QStringLiteral("palette %1").arg(bits)))
            << with(grey(bits), [](Layout& l) { l.photometric = PHOTOMETRIC_PALETTE; }) << 0;
    }
    QTest::newRow("palette 4 planar-free tiles LZW") << with(
        grey(4, SAMPLEFORMAT_UINT, COMPRESSION_LZW), [](Layout& l) {
            l.photometric = PHOTOMETRIC_PALETTE;
            l.tiled = true;
        }) << 0;
    QTest::newRow("palette 8 with 8-bit colour map") << with(grey(8), [](Layout& l) {
        l.photometric = PHOTOMETRIC_PALETTE;
        l.eightBitColourMap = true;
    }) << 0;
    QTest::newRow("palette 8 and alpha") << with(grey(8), [](Layout& l) {
        l.photometric = PHOTOMETRIC_PALETTE;
        l.extra = EXTRASAMPLE_UNASSALPHA;
    }) << 2;

    // YCbCr: through JPEG (lossy), and raw through libtiff's conversion.
    Layout ycbcr = rgb(8, false, false, COMPRESSION_JPEG);
    // YCbCr starts from 8-bit RGB strips with JPEG compression. The next rows vary the blocks, the
    // compression and the subsampling.
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    QTest::newRow("YCbCr JPEG strips") << ycbcr << 10;
    QTest::newRow("YCbCr JPEG tiles") << with(ycbcr, [](Layout& l) { l.tiled = true; }) << 10;
    QTest::newRow("RGB JPEG") << rgb(8, false, false, COMPRESSION_JPEG) << 10;
    // Raw YCbCr gets tolerance 3, against 10 for the JPEG rows.
    QTest::newRow("YCbCr 2 x 2 uncompressed") << with(ycbcr, [](Layout& l) {
        l.compression = COMPRESSION_NONE;
        l.subsampled = true;
    }) << 3;
    QTest::newRow("YCbCr 1 x 1 LZW") << with(ycbcr, [](Layout& l) { l.compression = COMPRESSION_LZW; }) << 3;

    // CMYK through the press profile, its samples kept apart while reduced.
    Layout cmyk = rgb(8, false, false, COMPRESSION_NONE);
    // Four samples for CMYK; tolerance 1 allows for the press profile's conversion, or 2 once
    // alpha is added.
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.colours = 4;
    QTest::newRow("CMYK 8") << cmyk << 1;
    QTest::newRow("CMYK 8 planar tiles LZW") << with(cmyk, [](Layout& l) {
        l.planar = true;
        l.tiled = true;
        l.compression = COMPRESSION_LZW;
    }) << 1;
    QTest::newRow("CMYK 16 LZW") << with(cmyk, [](Layout& l) {
        l.bits = 16;
        l.compression = COMPRESSION_LZW;
    }) << 1;
    QTest::newRow("CMYK 8 and alpha") << with(cmyk, [](Layout& l) { l.extra = EXTRASAMPLE_UNASSALPHA; }) << 2;

    // Lab, a and b signed (CIELab) or offset (ICCLab).
    Layout lab = rgb(8, false, false, COMPRESSION_NONE);
    // Three 8-bit samples read as Lab; the rows then vary depth, arrangement, blocks and the
    // signed or offset encoding.
    lab.photometric = PHOTOMETRIC_CIELAB;
    QTest::newRow("CIELab 8") << lab << 1;
    QTest::newRow("CIELab 16 planar") << with(lab, [](Layout& l) {
        l.bits = 16;
        l.planar = true;
    }) << 1;
    QTest::newRow("ICCLab 8 tiles") << with(lab, [](Layout& l) {
        l.photometric = PHOTOMETRIC_ICCLAB;
        l.tiled = true;
    }) << 1;

    // Photometric values no writer should use, or none at all: grey or
    // RGB by the samples.
    QTest::newRow("unknown photometric, one sample") << with(grey(8), [](Layout& l) { l.photometric = 12345; }) << 0;
    QTest::newRow("unknown photometric, three samples")
        << with(rgb(16, false, false, COMPRESSION_LZW), [](Layout& l) { l.photometric = 12345; }) << 0;
    QTest::newRow("photometric missing, one sample") << with(grey(8), [](Layout& l) {
        l.photometric = PHOTOMETRIC_MINISBLACK;
        l.photometricTag = false;
    }) << 0;
    QTest::newRow("photometric missing, three samples")
        << with(rgb(8, true, false, COMPRESSION_NONE), [](Layout& l) { l.photometricTag = false; }) << 0;
}

void TestTiffReader::layouts()
{
    QFETCH(Layout, layout);
    QFETCH(int, tolerance);
    const QByteArray path = written(layout);
    QVERIFY2(!path.isEmpty(), "libtiff could not write the layout");
    // At side 100 these layouts must come back unreduced: both the full size and the picture's
    // size are compared with the layout's.
    const FormatDecode decoded = decodeFile(path, 100);
    QCOMPARE(decoded.outcome, Outcome::picture);
    QCOMPARE(decoded.picture.fullSize, layout.size);
    QCOMPARE(decoded.picture.picture.size(), layout.size);
    // JPEG's ringing reaches past a bar's edge; elsewhere every pixel counts.
    const bool lossy = layout.compression == COMPRESSION_JPEG;
    compareColours(decoded.picture.picture, layout, tolerance, lossy ? probes(layout.size) : everyPixel(layout.size));
}

void TestTiffReader::orientation_data()
{
    // The TIFF orientation tag's value, 1 to 8.
    QTest::addColumn<int>("orientation");
    // Where the stored top-left and top-right corners are shown, as
    // fractions of the shown size (0 or 1 on each axis).
    QTest::addColumn<QPoint>("topLeftShown");
    QTest::addColumn<QPoint>("topRightShown");
    QTest::newRow("1 top-left") << 1 << QPoint(0, 0) << QPoint(1, 0);
    QTest::newRow("2 mirrored") << 2 << QPoint(1, 0) << QPoint(0, 0);
    QTest::newRow("3 turned half") << 3 << QPoint(1, 1) << QPoint(0, 1);
    QTest::newRow("4 flipped") << 4 << QPoint(0, 1) << QPoint(1, 1);
    QTest::newRow("5 transposed") << 5 << QPoint(0, 0) << QPoint(0, 1);
    // Turned right, the stored top row becomes the right column. Its left end shows at the
    // top-right corner, and its right end at the bottom-right.
    QTest::newRow("6 turned right") << 6 << QPoint(1, 0) << QPoint(1, 1);
    QTest::newRow("7 transversed") << 7 << QPoint(1, 1) << QPoint(1, 0);
    QTest::newRow("8 turned left") << 8 << QPoint(0, 1) << QPoint(0, 0);
}

void TestTiffReader::orientation()
{
    QFETCH(int, orientation);
    QFETCH(QPoint, topLeftShown);
    QFETCH(QPoint, topRightShown);
    Layout layout;
    layout.compression = COMPRESSION_LZW;
    layout.tiled = true;
    layout.orientation = orientation;
    const QByteArray path = written(layout);
    QVERIFY(!path.isEmpty());
    const FormatDecode decoded = decodeFile(path, 100);
    QCOMPARE(decoded.outcome, Outcome::picture);
    // Orientations 5 to 8 swap width and height.
    const QSize shown = orientation >= 5 ? layout.size.transposed() : layout.size;
    QCOMPARE(decoded.picture.fullSize, shown);
    const QImage& picture = decoded.picture.picture;
    QCOMPARE(picture.size(), shown);
    // Maps a fraction of 0 or 1 to the first or last pixel on that axis. The pixel is forced to an
    // opaque alpha byte before the exact comparison with expectedColour.
    const auto corner = [&](QPoint fraction) {
        return picture.pixel(fraction.x() * (shown.width() - 1), fraction.y() * (shown.height() - 1)) | 0xff000000u;
    };
    // The stored corners (0, 0) and (width - 1, 0) must appear exactly where the row says.
    QCOMPARE(corner(topLeftShown), expectedColour(layout, 0, 0));
    QCOMPARE(corner(topRightShown), expectedColour(layout, layout.size.width() - 1, 0));
}

void TestTiffReader::reducesWhileReading_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<int>("tolerance");
    Layout large;
    // 1440 x 800 exceeds side 100, so every row is decoded reduced. With tileSide 64, a tiled row
    // has 23 x 13 = 299 tiles per plane.
    large.size = QSize(1440, 800);
    large.tileSide = 64;
    large.compression = COMPRESSION_LZW;
    QTest::newRow("RGB 8 strips") << large << 0;
    // Each further row copies the large layout and changes its structure or colour model.
    Layout planarTiles = large;
    planarTiles.bits = 16;
    planarTiles.planar = true;
    planarTiles.tiled = true;
    QTest::newRow("RGB 16 planar tiles") << planarTiles << 0;
    Layout alpha = large;
    alpha.extra = EXTRASAMPLE_UNASSALPHA;
    alpha.planar = true;
    QTest::newRow("RGBA 8 planar strips") << alpha << 2;
    Layout ycbcr = large;
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    ycbcr.compression = COMPRESSION_NONE;
    ycbcr.subsampled = true;
    QTest::newRow("YCbCr 2 x 2") << ycbcr << 3;
    Layout cmyk = large;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.colours = 4;
    cmyk.tiled = true;
    QTest::newRow("CMYK 8 tiles") << cmyk << 1;
}

void TestTiffReader::reducesWhileReading()
{
    QFETCH(Layout, layout);
    QFETCH(int, tolerance);
    const QByteArray path = written(layout);
    QVERIFY(!path.isEmpty());
    const FormatDecode decoded = decodeFile(path, 100);
    QCOMPARE(decoded.outcome, Outcome::picture);
    QCOMPARE(decoded.picture.fullSize, layout.size);
    // fullSize keeps the stored size, while the picture takes reducedDecodeSize's size for side
    // 100. The probes are scaled onto it and stay away from the bar edges, where reduction blends
    // neighbours.
    QCOMPARE(decoded.picture.picture.size(), reducedDecodeSize(layout.size, 100));
    compareProbes(decoded.picture.picture, layout, tolerance);
}

void TestTiffReader::readsTheFirstPage()
{
    Layout layout;
    layout.compression = COMPRESSION_LZW;
    // Three pages are written; the decode must give the first page's size and match its colours
    // exactly.
    const QByteArray path = written(layout, 3);
    QVERIFY(!path.isEmpty());
    const FormatDecode decoded = decodeFile(path, 100);
    QCOMPARE(decoded.outcome, Outcome::picture);
    QCOMPARE(decoded.picture.fullSize, layout.size);
    compareProbes(decoded.picture.picture, layout, 0);
}

// Through the importer, as thumbnails and the viewer ask: what the fast
// strip reader declines reaches this reader, and BigTIFF too; libvips
// would show negative values of signed samples as black.
void TestTiffReader::importerReadsWhatTheStripReaderLeaves()
{
    Layout signedGrey;
    signedGrey.photometric = PHOTOMETRIC_MINISBLACK;
    signedGrey.colours = 1;
    signedGrey.bits = 16;
    signedGrey.format = SAMPLEFORMAT_INT;
    Layout bigTiff;
    bigTiff.bigTiff = true;
    // Both layouts go through importPicture at side 100: signed 16-bit grey, and an 8-bit BigTIFF.
    // Each must open, report its full size and match the probes exactly.
    for (const Layout& layout : { signedGrey, bigTiff }) {
        const QByteArray path = written(layout);
        QVERIFY(!path.isEmpty());
        const ImportedPicture imported = OpenAsImageModule::importPicture(path, 100);
        QVERIFY(imported.opened);
        QCOMPARE(imported.picture.fullSize, layout.size);
        compareProbes(imported.picture.picture, layout, 0);
    }
}

void TestTiffReader::leavesVariantsItCannotShow_data()
{
    QTest::addColumn<Layout>("layout");
    // Each layout changes only what makes it a variant; decodeTiff must report
    // Outcome::unsupported for it.
    Layout mask;
    mask.photometric = PHOTOMETRIC_MASK;
    mask.colours = 1;
    mask.bits = 1;
    QTest::newRow("transparency mask") << mask;
    Layout inks;
    inks.photometric = PHOTOMETRIC_SEPARATED;
    inks.inkSet = INKSET_MULTIINK;
    QTest::newRow("three inks") << inks;
    Layout complex;
    complex.format = SAMPLEFORMAT_COMPLEXINT;
    complex.bits = 16;
    QTest::newRow("complex samples") << complex;
    Layout itu;
    itu.photometric = PHOTOMETRIC_ITULAB;
    QTest::newRow("ITU Lab") << itu;
    Layout float24;
    float24.format = SAMPLEFORMAT_IEEEFP;
    float24.bits = 24;
    QTest::newRow("24-bit floating point") << float24;
}

void TestTiffReader::leavesVariantsItCannotShow()
{
    QFETCH(Layout, layout);
    const QByteArray path = written(layout);
    QVERIFY(!path.isEmpty());
    QCOMPARE(decodeFile(path, 100).outcome, Outcome::unsupported);
}

// A small file declaring 10 gigapixels, one strip or tile of data: no
// buffer of that size, and no picture.
void TestTiffReader::hugeDeclaredSizeAllocatesNothing()
{
    // The test runs once with one-row strips and once with 256 x 256 tiles.
    for (const bool tiled : { false, true }) {
        const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("huge%1.tif").arg(tiled)));
        TIFF* tiff = TIFFOpen(path.constData(), "w");
        QVERIFY(tiff);
        // 100000 x 100000 RGB at 8 bits is 10^10 pixels, or 30 GB of samples. A one-row strip
        // holds 300000 bytes, and a tile holds 196608.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 100000u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 100000u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (tiled) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 256u);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 256u);
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
        }
        // One block of data; every other strip or tile has none.
        std::vector<uchar> block(size_t(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff)), 128);
        if (tiled)
            TIFFWriteEncodedTile(tiff, 0, block.data(), tmsize_t(block.size()));
        else
            TIFFWriteEncodedStrip(tiff, 0, block.data(), tmsize_t(block.size()));
        // Closing writes the directory, with every strip or tile except the first left without
        // data.
        TIFFClose(tiff);
        const FormatDecode decoded = decodeFile(path, 100);
        // The decode must give either no picture or one no wider than 4096, so no buffer for the
        // declared size is made.
        QVERIFY(decoded.outcome != Outcome::picture || decoded.picture.picture.width() <= 4096);
    }
}

void TestTiffReader::cutShortShowsTheRowsBefore()
{
    Layout layout;
    layout.compression = COMPRESSION_LZW;
    const QByteArray path = written(layout);
    QVERIFY(!path.isEmpty());
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // libtiff writes the directory last; the strips come first, in order.
    const qint64 directory = qFromLittleEndian<quint32>(whole.constData() + 4);
    // Checks the premise: the directory lies past the file's middle, so the bytes before it are
    // strip data.
    QVERIFY(directory > whole.size() / 2);
    // The last third of the data overwritten: LZW meets codes it has no
    // entry for, and the strips from there on do not decode.
    QByteArray cut = whole;
    // Overwrites from two thirds of the way to the directory up to it. With the directory at
    // 30000, bytes 0 to 19999 stay whole, and 20000 to 29999 become 0xff.
    std::memset(cut.data() + directory * 2 / 3, 0xff, size_t(directory - directory * 2 / 3));
    const QByteArray damaged = path + ".cut.tif";
    QFile out(QFile::decodeName(damaged));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(cut);
    out.close();
    const FormatDecode decoded = decodeFile(damaged, 100);
    // The damaged file must still give a picture rather than failing as a whole.
    QCOMPARE(decoded.outcome, Outcome::picture);
    const QImage picture = decoded.picture.picture.convertToFormat(QImage::Format_RGB32);
    // Row 2 lies in the first strips, before the overwritten part, so each bar's centre there must
    // match exactly.
    for (int bar = 0; bar < 4; ++bar) {
        const int x = (2 * bar + 1) * layout.size.width() / 8;
        QCOMPARE(picture.pixel(x, 2), expectedColour(layout, x, 2));
    }
}

// Cut and damaged copies of several layouts: whatever comes back, the
// process survives (the sanitizer build watches the memory).
void TestTiffReader::damagedFilesDecodeSafely()
{
    // Six layouts: LZW strips, planar Deflate, 16-bit LZW tiles, YCbCr in JPEG, subsampled YCbCr,
    // and a 4-bit palette.
    std::vector<Layout> layouts(6);
    layouts[0].compression = COMPRESSION_LZW;
    layouts[1].planar = true;
    layouts[1].compression = COMPRESSION_ADOBE_DEFLATE;
    layouts[2].tiled = true;
    layouts[2].bits = 16;
    layouts[2].compression = COMPRESSION_LZW;
    layouts[3].photometric = PHOTOMETRIC_YCBCR;
    layouts[3].compression = COMPRESSION_JPEG;
    layouts[4].photometric = PHOTOMETRIC_YCBCR;
    layouts[4].subsampled = true;
    layouts[5].photometric = PHOTOMETRIC_PALETTE;
    layouts[5].colours = 1;
    layouts[5].bits = 4;
    // A fixed seed makes every run damage the files the same way, so a failure repeats.
    QRandomGenerator random(20240611);
    int pictures = 0;
    for (const Layout& layout : layouts) {
        const QByteArray path = written(layout);
        QVERIFY(!path.isEmpty());
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        // 40 rounds per layout, 240 decodes in all.
        for (int round = 0; round < 40; ++round) {
            QByteArray damaged = whole;
            // Every fourth round cuts the file at a random length. The other rounds set 1 + round
            // % 7 bytes, between 1 and 7, to random values at random places.
            if (round % 4 == 0) {
                damaged.truncate(random.bounded(int(whole.size())));
            } else {
                for (int i = 0; i < 1 + round % 7; ++i)
                    damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            }
            // One damaged path per layout, rewritten with Truncate each round so that no bytes
            // from an earlier round remain.
            const QByteArray damagedPath = path + ".damaged.tif";
            QFile out(QFile::decodeName(damagedPath));
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged);
            out.close();
            if (decodeFile(damagedPath, 100).outcome == Outcome::picture)
                ++pictures;
        }
    }
    // At least one damaged copy must still decode to a picture, so the test cannot pass by
    // refusing every file.
    QVERIFY(pictures > 0);
}

// libtiff reports to process-wide handlers that another library may have
// set (ImageMagick's abort on a stale pointer); this reader's messages
// never reach them.
void TestTiffReader::libtiffStaysSilent()
{
    Layout layout;
    layout.compression = COMPRESSION_LZW;
    const QByteArray path = written(layout);
    QVERIFY(!path.isEmpty());
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray damaged = file.readAll();
    file.close();
    // The strips' data overwritten: LZW meets codes it has no entry for.
    std::memset(damaged.data() + 8, 0xff, size_t(damaged.size() / 2));
    const QByteArray damagedPath = path + ".noisy.tif";
    QFile out(QFile::decodeName(damagedPath));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(damaged);
    out.close();
    countedMessages = 0;
    // Counting handlers replace the process-wide ones, and the previous handlers are kept so they
    // can be put back.
    const TIFFErrorHandler error = TIFFSetErrorHandler(countMessage);
    const TIFFErrorHandler warning = TIFFSetWarningHandler(countMessage);
    // Two decodes while the counters are installed: the damaged file, and a real file with 2 x 2
    // subsampled YCbCr in JPEG strips.
    decodeFile(damagedPath, 100);
    decodeFile(QByteArray(LUMIGRID_SOURCE_DIR "/tests/data/tiff/tiff_strip_ycbcr_jpeg_2x2_sampling.tif"), 100);
    // The previous handlers are restored before the check, because a failing QCOMPARE returns at
    // once.
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    QCOMPARE(countedMessages, 0);
}

void TestTiffReader::realFiles_data()
{
    // Each row names a TIFF and the PNG it is compared with.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("reference");
    // 48 dB is a mean squared difference of 1: rounding 12 or 16-bit
    // samples to 8 bits differently from ImageMagick can move every pixel
    // by a level, and nothing more is allowed. JPEG data is decoded by the
    // same libjpeg in both.
    const char* files[] = { "12bit.cropped.tif", "16bit.MM.deflate.tif", "g4_orientation_6.tif", "hopper2.tif",
        "multipage.tiff", "pil136.tiff", "tiff_16bit_RGBa.tiff", "tiff_strip_planar_16bit_RGB.tiff",
        "tiff_tiled_planar_16bit_RGBa.tiff", "tiff_strip_ycbcr_jpeg_2x2_sampling.tif", "uint16_1_4660.tif",
        "tiff_strip_cmyk_jpeg.tif" };
    // A file's reference is its own name with .png appended.
    for (const char* name : files)
        QTest::newRow(name) << dataFile(name) << dataFile(name) + ".png";
    // ImageMagick reads these two wrong: they hold the same pictures as others.
    QTest::newRow("hopper2I.tif") << dataFile("hopper2I.tif") << dataFile("hopper2.tif.png");
    QTest::newRow("tiff_tiled_cmyk_jpeg.tif")
        << dataFile("tiff_tiled_cmyk_jpeg.tif") << dataFile("tiff_strip_cmyk_jpeg.tif.png");
}

void TestTiffReader::realFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, reference);
    QImage expected(QString::fromUtf8(reference));
    QVERIFY(!expected.isNull());
    if (file.contains("cmyk")) {
        // The reference holds the inks; the press profile turns them into
        // colours as the reader's would.
        QImage inks = expected.convertToFormat(QImage::Format_RGBA8888);
        // A description with the cmyk model and every other field at its default selects the
        // conversion. toSrgb applies it to the RGBA8888 copy, which then replaces the reference.
        ColourDescription description;
        description.model = ColourDescription::Model::cmyk;
        ColourConversion::toSrgb(inks, description);
        expected = inks;
    }
    // Side 4096 leaves these files unreduced, since the decoded size must equal the reference's.
    const FormatDecode decoded = decodeFile(file, 4096);
    QCOMPARE(decoded.outcome, Outcome::picture);
    QCOMPARE(decoded.picture.picture.size(), expected.size());
    // The decode is painted over black, so any alpha is flattened before the RGB comparison.
    QImage shown(expected.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    {
        QPainter painter(&shown);
        painter.drawImage(0, 0, decoded.picture.picture);
    }
    const double measured = psnr(shown, expected);
    // Below 48 dB fails, and the message gives the measured value.
    QVERIFY2(measured >= 48, qPrintable(QStringLiteral("PSNR %1 dB").arg(measured)));
}

// Runs the tests without a GUI application; QImage and QPainter on images work without one.
QTEST_GUILESS_MAIN(TestTiffReader)
#include "test_tiffreader.moc"
