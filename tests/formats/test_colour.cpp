/*
 * Tests how decoded pictures are turned into sRGB from a ColourDescription. Pixels go through
 * ColourConversion::toSrgb or deepToSrgb and are compared, within two levels a channel, with
 * Little CMS's transicc run on the same values. Other cases require that damaged, mismatched or
 * unusable profiles, and layouts of another model, leave the picture as it was and report the
 * matching Outcome, and that sRGB input comes back bit for bit. Several tests read the shared
 * ColourTransformCache's builds() counter before and after converting, to check that equal profile
 * bytes build one transform, that threads share it, and that a full cache drops its oldest entry.
 */
#include "formats/colourconversion.h"
#include "formats/colourtransform.h"
#include "formats/colourtransformcache.h"
#include "profiles.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <lcms2.h>

#include <array>
#include <optional>
#include <thread>
#include <vector>

// Lets QTest data columns carry a ColourDescription.
Q_DECLARE_METATYPE(ColourDescription)

namespace {

using Model = ColourDescription::Model;
using Outcome = ColourConversion::Outcome;

using namespace TestProfiles;

// Sets only the model, the profile bytes and the CMYK inversion flag; every other field keeps
// ColourDescription's default.
ColourDescription described(Model model, const QByteArray& profile = {}, bool invertedCmyk = false)
{
    ColourDescription colour;
    colour.model = model;
    colour.iccProfile = profile;
    colour.invertedCmyk = invertedCmyk;
    return colour;
}

// The gamma is given in the PNG gAMA chunk's units, the value times 100000, so 100000 is linear
// and 45455 is about 1/2.2. When asked, the chromaticities are sRGB's D65 white point and
// primaries.
ColourDescription pngChunks(Model model, int gamma, bool srgbChromaticities)
{
    ColourDescription colour = described(model);
    colour.gamma = gamma;
    if (srgbChromaticities)
        colour.chromaticities
            = ColourDescription::Chromaticities { 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06 };
    return colour;
}

// Four-byte pixels from a list of byte quadruples, in rows of width.
QImage pixels(const std::vector<std::array<uchar, 4>>& values, QImage::Format format, int width)
{
    // The height rounds up: 1000 values in rows of 40 give 25 rows, and 10 values in rows of 4
    // give 3. The fill zeroes the unused end of a short last row.
    QImage picture(width, int((values.size() + size_t(width) - 1) / size_t(width)), format);
    picture.fill(0);
    for (size_t i = 0; i < values.size(); ++i) {
        // Each quadruple is copied as raw bytes in memory order, so what the four bytes mean
        // depends on the format, not on QRgb.
        uchar* pixel = picture.scanLine(int(i) / width) + 4 * (int(i) % width);
        std::copy(values[i].begin(), values[i].end(), pixel);
    }
    return picture;
}

// B, G, R, A over the colour cube, with alpha varying where the format has it.
QImage rgbSamples(QImage::Format format = QImage::Format_RGB32)
{
    // Ten levels a channel give 1000 pixels. They include near-black 4 and near-white 240. Alpha
    // is the pixel index times 37, cut to a byte, so index 7 gives 259, which becomes 3. Because
    // 37 is odd, every 256 pixels cover all alpha values.
    const uchar levels[] = { 0, 4, 32, 64, 100, 128, 160, 200, 240, 255 };
    std::vector<std::array<uchar, 4>> values;
    for (uchar r : levels)
        for (uchar g : levels)
            for (uchar b : levels)
                values.push_back({ b, g, r, format == QImage::Format_RGB32 ? uchar(255) : uchar(values.size() * 37) });
    return pixels(values, format, 40);
}

QImage greySamples()
{
    std::vector<std::array<uchar, 4>> values;
    // One pixel for each of the 256 grey levels, in 16 rows of 16.
    for (int v = 0; v < 256; ++v)
        values.push_back({ uchar(v), uchar(v), uchar(v), 255 });
    return pixels(values, QImage::Format_RGB32, 16);
}

QImage cmykSamples()
{
    // Six levels an ink give 6^4 = 1296 pixels, 36 rows of 36. The ink bytes are stored C, M, Y, K
    // in RGBA8888's byte order.
    const uchar levels[] = { 0, 40, 100, 160, 220, 255 };
    std::vector<std::array<uchar, 4>> values;
    for (uchar c : levels)
        for (uchar m : levels)
            for (uchar y : levels)
                for (uchar k : levels)
                    values.push_back({ c, m, y, k });
    return pixels(values, QImage::Format_RGBA8888, 36);
}

QImage labSamples(QImage::Format format)
{
    // There are 7 × 7 × 7 = 343 pixels, 7 rows of 49. The a and b bytes are offset by 128, so 128
    // is neutral. Alpha is the index times 53, cut to a byte; RGBX8888 keeps 255.
    const uchar lightness[] = { 0, 30, 80, 128, 180, 230, 255 };
    const uchar axis[] = { 0, 40, 90, 128, 170, 215, 255 };
    std::vector<std::array<uchar, 4>> values;
    for (uchar l : lightness)
        for (uchar a : axis)
            for (uchar b : axis)
                values.push_back(
                    { l, a, b, format == QImage::Format_RGBX8888 ? uchar(255) : uchar(values.size() * 53) });
    return pixels(values, format, 49);
}

// What lcms's transicc reads for one pixel of the picture in the model's layout.
QString calculatorInput(const uchar* pixel, const ColourDescription& colour)
{
    // Bytes are turned into transicc's input units for each model. For RGB, bytes 2, 1 and 0 are
    // printed as R G B. For CMYK, each ink becomes a percentage: byte 40 gives 15.686275, and when
    // inverted it first becomes 215, giving 84.313725. For Lab, the L byte 128 gives 50.196078,
    // and a and b lose 128 to span −128 to 127.
    switch (colour.model) {
    case Model::rgb:
        return QStringLiteral("%1 %2 %3").arg(pixel[2]).arg(pixel[1]).arg(pixel[0]);
    case Model::grey:
        return QString::number(pixel[0]);
    case Model::cmyk: {
        QStringList inks;
        for (int i = 0; i < 4; ++i)
            inks << QString::number((colour.invertedCmyk ? 255 - pixel[i] : pixel[i]) * 100.0 / 255, 'f', 6);
        return inks.join(' ');
    }
    case Model::lab:
        return QStringLiteral("%1 %2 %3")
            .arg(pixel[0] * 100.0 / 255, 0, 'f', 6)
            .arg(pixel[1] - 128)
            .arg(pixel[2] - 128);
    }
    // Reached only for a model value outside the four cases.
    return {};
}

// Little CMS's own calculator, transicc (Debian package liblcms2-utils), on
// the same values: unoptimised floating point, clipped to sRGB's range,
// rounded to 8 bits. Perceptual, except Lab, which is rendered
// colorimetrically.
std::optional<std::vector<std::array<int, 3>>> calculator(
    const QString& inputProfile, const QStringList& lines, Model model)
{
    // Without transicc on the path the caller gets no result and skips its test.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("transicc"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    // The input is either a profile file's path or a built-in name such as *Lab. The output is
    // transicc's built-in sRGB. -t selects the ICC rendering intent by number: 0 is perceptual and
    // 1 is relative colorimetric.
    process.start(program, { "-n", "-s", model == Model::lab ? "-t1" : "-t0", "-c0", "-i" + inputProfile, "-o*sRGB" });
    process.write(lines.join('\n').toLatin1() + '\n');
    process.closeWriteChannel();
    // A run longer than two minutes is treated like a missing program, so the test skips instead
    // of failing.
    if (!process.waitForFinished(120000))
        return std::nullopt;
    std::vector<std::array<int, 3>> results;
    // Lines that are not exactly three numbers are dropped, which is why callers compare the
    // result count with the number of input lines. Each value is rounded, then clamped: 255.4
    // gives 255, and −0.6 rounds to −1 and clamps to 0.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> numbers = line.simplified().split(' ');
        if (numbers.size() != 3)
            continue;
        std::array<int, 3> rgb {};
        for (int i = 0; i < 3; ++i)
            rgb[size_t(i)] = qBound(0, qRound(numbers[i].toDouble()), 255);
        results.push_back(rgb);
    }
    return results;
}

// Counts how many output levels survive a conversion, using the red channel.
int distinctReds(const QImage& picture)
{
    QSet<int> reds;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            reds.insert(qRed(picture.pixel(x, y)));
    return int(reds.size());
}

// Returns a copy with a 32-bit big-endian value written at offset, the byte order of every ICC
// number field.
QByteArray patched(QByteArray bytes, int offset, quint32 value)
{
    qToBigEndian(value, bytes.data() + offset);
    return bytes;
}

} // namespace

// Each _data slot fills the rows that QTest then runs through the slot of the same name.
class TestColour : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesLittleCmsCalculator_data();
    void matchesLittleCmsCalculator();
    void srgbIsLeftBitForBit_data();
    void srgbIsLeftBitForBit();
    void unusableProfileLeavesPicture_data();
    void unusableProfileLeavesPicture();
    void damagedTagNeverGivesOtherColours_data();
    void damagedTagNeverGivesOtherColours();
    void randomlyDamagedProfilesAreSafe_data();
    void randomlyDamagedProfilesAreSafe();
    void cmykWithUnusableProfileUsesStandard();
    void premultipliedStaysPremultiplied();
    void deepPixelsKeepShadowLevels_data();
    void deepPixelsKeepShadowLevels();
    void onlyNearlyLinearValuesWantDeepPixels();
    void layoutOfAnotherModelIsLeftAlone_data();
    void layoutOfAnotherModelIsLeftAlone();
    void cmykWithoutAnyProfileSubtractsInk_data();
    void cmykWithoutAnyProfileSubtractsInk();
    void oneTransformPerProfile();
    void threadsShareTransforms();
    void cacheForgetsOldestPastCapacity();
};

void TestColour::matchesLittleCmsCalculator_data()
{
    // Each row gives either profile bytes, which are written to a file for transicc, or the name
    // of a transicc built-in profile.
    QTest::addColumn<ColourDescription>("colour");
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QByteArray>("referenceProfile"); // what transicc reads as input
    QTest::addColumn<QString>("builtInReference"); // or one of its built-in profiles

    // Ghostscript's profiles come back empty when not installed; rows that are then left with no
    // reference of either kind are skipped.
    const QByteArray adobe = adobeRgb();
    const QByteArray defaultCmyk = ghostscriptProfile("default_cmyk.icc");
    const QByteArray pressCmyk = ghostscriptProfile("ps_cmyk.icc");
    const QByteArray linearGrey = greyProfile(cmsBuildGamma(nullptr, 1.0));
    const QByteArray grey18 = greyProfile(cmsBuildGamma(nullptr, 1.8));

    QTest::newRow("Adobe RGB") << described(Model::rgb, adobe) << rgbSamples() << adobe << QString();
    QTest::newRow("Adobe RGB, alpha kept")
        << described(Model::rgb, adobe) << rgbSamples(QImage::Format_ARGB32) << adobe << QString();
    QTest::newRow("Display P3") << described(Model::rgb, displayP3()) << rgbSamples() << displayP3() << QString();
    QTest::newRow("linear gAMA, sRGB cHRM")
        << pngChunks(Model::rgb, 100000, true) << rgbSamples() << linearSrgb() << QString();
    QTest::newRow("linear gAMA alone") << pngChunks(Model::rgb, 100000, false) << rgbSamples() << linearSrgb()
                                       << QString();
    QTest::newRow("grey, linear gAMA") << pngChunks(Model::grey, 100000, false) << greySamples() << linearGrey
                                       << QString();
    QTest::newRow("grey, gamma 1.8 profile") << described(Model::grey, grey18) << greySamples() << grey18 << QString();
    // Without its own profile, CMYK is checked against Ghostscript's default_cmyk.icc, so the
    // conversion's standard CMYK must give the same colours.
    QTest::newRow("CMYK, no profile") << described(Model::cmyk) << cmykSamples() << defaultCmyk << QString();
    QTest::newRow("CMYK, no profile, Adobe inverted")
        << described(Model::cmyk, {}, true) << cmykSamples() << defaultCmyk << QString();
    QTest::newRow("CMYK, own profile") << described(Model::cmyk, pressCmyk) << cmykSamples() << pressCmyk << QString();
    // Lab needs no profile file: transicc's built-in *Lab profile reads the same values.
    QTest::newRow("Lab, no profile") << described(Model::lab) << labSamples(QImage::Format_RGBX8888) << QByteArray()
                                     << QStringLiteral("*Lab");
    QTest::newRow("Lab, alpha kept") << described(Model::lab) << labSamples(QImage::Format_RGBA8888) << QByteArray()
                                     << QStringLiteral("*Lab");
}

void TestColour::matchesLittleCmsCalculator()
{
    QFETCH(ColourDescription, colour);
    QFETCH(QImage, picture);
    QFETCH(QByteArray, referenceProfile);
    QFETCH(QString, builtInReference);
    if (referenceProfile.isEmpty() && builtInReference.isEmpty())
        QSKIP("Ghostscript's profiles (libgs-common) are not installed");

    // The folder and the written profile are removed when folder goes out of scope at the end of
    // the test.
    QTemporaryDir folder;
    QString reference = builtInReference;
    if (!referenceProfile.isEmpty()) {
        reference = folder.filePath("reference.icc");
        QFile file(reference);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(referenceProfile) == referenceProfile.size());
    }
    // One line per pixel in row order, so the expected value for pixel (x, y) is at index y ×
    // width + x.
    QStringList lines;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            lines << calculatorInput(picture.constScanLine(y) + 4 * x, colour);
    const auto expected = calculator(reference, lines, colour.model);
    if (!expected)
        QSKIP("Little CMS's transicc (liblcms2-utils) is not installed");
    // A lost or extra transicc line would shift every later comparison, so the counts must agree
    // first.
    QCOMPARE(int(expected->size()), int(lines.size()));

    // Keeps the picture as given, so its original alpha bytes can be read after the conversion.
    const QImage given = picture;
    // Only ARGB32 input, and Lab in RGBA8888, carry alpha. CMYK in RGBA8888 uses its fourth byte
    // as K, so it must come out RGB32.
    const bool hasAlpha = picture.format() == QImage::Format_ARGB32
        || (picture.format() == QImage::Format_RGBA8888 && colour.model == Model::lab);
    QCOMPARE(ColourConversion::toSrgb(picture, colour), Outcome::converted);
    QCOMPARE(picture.format(), hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);

    int worst = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x];
            const std::array<int, 3>& want = (*expected)[size_t(y * picture.width() + x)];
            const int got[3] = { qRed(pixel), qGreen(pixel), qBlue(pixel) };
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(got[c] - want[size_t(c)]));
                // The first channel more than two levels from transicc fails the test. The message
                // shows the pixel's input line and both triples.
                if (std::abs(got[c] - want[size_t(c)]) > 2) {
                    QFAIL(qPrintable(QStringLiteral("pixel %1 (%2): %3 %4 %5, transicc %6 %7 %8")
                                         .arg(y * picture.width() + x)
                                         .arg(lines[y * picture.width() + x])
                                         .arg(got[0])
                                         .arg(got[1])
                                         .arg(got[2])
                                         .arg(want[0])
                                         .arg(want[1])
                                         .arg(want[2])));
                }
            }
            // The expected alpha is byte 3 of the pixel's original four bytes; pictures without
            // alpha must come out opaque.
            const int alpha = hasAlpha ? given.constScanLine(y)[4 * x + 3] : 255;
            QCOMPARE(qAlpha(pixel), alpha);
        }
    }
    // Reported for information only; the limit is enforced above.
    qDebug("largest difference from transicc: %d", worst);
}

void TestColour::srgbIsLeftBitForBit_data()
{
    QTest::addColumn<ColourDescription>("colour");
    QTest::addColumn<bool>("looksUpTransform");

    // Every row must come back unchanged as alreadySrgb. Rows with looksUpTransform false may not
    // build any transform; rows with a real sRGB profile may build one while checking it.
    QTest::newRow("nothing said") << described(Model::rgb) << false;
    QTest::newRow("grey, nothing said") << described(Model::grey) << false;
    QTest::newRow("sRGB chunk") << pngChunks(Model::rgb, 0, false) << false;
    ColourDescription flagged = pngChunks(Model::rgb, 100000, true);
    flagged.srgb = true;
    QTest::newRow("sRGB chunk beside a linear gAMA") << flagged << false;
    // The gamma 45455 is taken as sRGB's, with or without sRGB chromaticities.
    QTest::newRow("gAMA 45455 and sRGB cHRM") << pngChunks(Model::rgb, 45455, true) << false;
    QTest::newRow("gAMA 45455 alone") << pngChunks(Model::rgb, 45455, false) << false;
    // A gAMA of 3 stands for a gamma of 0.00003; the row requires that it leave the picture as
    // sRGB.
    QTest::newRow("gAMA out of range") << pngChunks(Model::rgb, 3, false) << false;
    QTest::newRow("lcms's sRGB profile") << described(Model::rgb, saveProfile(cmsCreate_sRGBProfile())) << true;
    QTest::newRow("Ghostscript's sRGB profile") << described(Model::rgb, ghostscriptProfile("srgb.icc")) << true;
    QTest::newRow("grey, sRGB tone curve profile") << described(Model::grey, greyProfile(srgbCurve())) << true;
}

void TestColour::srgbIsLeftBitForBit()
{
    QFETCH(ColourDescription, colour);
    QFETCH(bool, looksUpTransform);
    // Ghostscript's srgb.icc comes back empty when it is not installed.
    if (looksUpTransform && colour.iccProfile.isEmpty())
        QSKIP("Ghostscript's profiles (libgs-common) are not installed");

    // Uses ARGB32 samples, so varied alpha must also survive untouched.
    QImage picture = rgbSamples(QImage::Format_ARGB32);
    const QImage given = picture.copy();
    // The counter is read first, so the rows that must not look up a transform can check that
    // nothing was built.
    const int builds = ColourTransformCache::instance().builds();
    QCOMPARE(ColourConversion::toSrgb(picture, colour), Outcome::alreadySrgb);
    QCOMPARE(picture, given);
    QCOMPARE(picture.format(), given.format());
    if (!looksUpTransform)
        QCOMPARE(ColourTransformCache::instance().builds(), builds);
}

void TestColour::unusableProfileLeavesPicture_data()
{
    QTest::addColumn<ColourDescription>("colour");
    QTest::addColumn<QImage>("picture");

    const QByteArray adobe = adobeRgb();
    // ICC layout: a 128-byte header, the tag count, then 12 bytes a tag:
    // signature, offset, size.
    QTest::newRow("cut in its tag table") << described(Model::rgb, adobe.left(150)) << rgbSamples();
    QTest::newRow("cut in its tag data") << described(Model::rgb, adobe.left(adobe.size() - 60)) << rgbSamples();
    // Offset 128 holds the tag count, here set to 4294967295.
    QTest::newRow("tag count in the billions")
        << described(Model::rgb, patched(adobe, 128, 0xFFFFFFFF)) << rgbSamples();
    // lcms deletes a tag written with null data; saveProfile then saves the profile without
    // green's tone curve and closes it.
    QByteArray noCurve = adobe;
    {
        cmsHPROFILE profile = cmsOpenProfileFromMem(adobe.constData(), cmsUInt32Number(adobe.size()));
        cmsWriteTag(profile, cmsSigGreenTRCTag, nullptr);
        noCurve = saveProfile(profile);
    }
    QTest::newRow("RGB profile missing a tone curve") << described(Model::rgb, noCurve) << rgbSamples();
    // The abstract and device-link rows hold profiles of classes other than an input colour space;
    // both must be refused.
    QTest::newRow("abstract profile") << described(
        Model::rgb, saveProfile(cmsCreateBCHSWabstractProfile(17, 10, 1.2, 0, 0, 6504, 6504)))
                                      << rgbSamples();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM roundTrip = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    QTest::newRow("device link") << described(Model::rgb, saveProfile(cmsTransform2DeviceLink(roundTrip, 4.3, 0)))
                                 << rgbSamples();
    // saveProfile closes only the link profile, so the transform and the sRGB profile are freed
    // here.
    cmsDeleteTransform(roundTrip);
    cmsCloseProfile(srgb);
    QTest::newRow("grey profile on RGB") << described(Model::rgb, greyProfile(cmsBuildGamma(nullptr, 2.2)))
                                         << rgbSamples();
    QTest::newRow("RGB profile on grey") << described(Model::grey, adobe) << greySamples();
    // Offset 16 of an ICC header is the data colour space field; it now names CMYK on an RGB
    // profile.
    QTest::newRow("RGB profile claiming CMYK")
        << described(Model::rgb, patched(adobe, 16, cmsSigCmykData)) << rgbSamples();
    // This row is added only when Ghostscript's CMYK profile is installed.
    const QByteArray cmyk = ghostscriptProfile("default_cmyk.icc");
    if (!cmyk.isEmpty())
        QTest::newRow("CMYK profile on RGB") << described(Model::rgb, cmyk) << rgbSamples();

    // Seed 7 gives the same 600 bytes on every run; fillRange writes 150 quint32 values.
    QByteArray noise(600, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QTest::newRow("noise") << described(Model::rgb, noise) << rgbSamples();
    QByteArray header(600, '\0');
    // Offset 36 is where an ICC file carries its "acsp" signature; all other bytes stay zero.
    header.replace(36, 4, "acsp");
    QTest::newRow("signature and nothing else") << described(Model::rgb, header) << rgbSamples();
}

void TestColour::unusableProfileLeavesPicture()
{
    QFETCH(ColourDescription, colour);
    QFETCH(QImage, picture);
    const QImage given = picture.copy();
    // A refused profile must leave every byte of the picture as it was.
    QCOMPARE(ColourConversion::toSrgb(picture, colour), Outcome::profileRefused);
    QCOMPARE(picture, given);
}

void TestColour::damagedTagNeverGivesOtherColours_data()
{
    QTest::addColumn<QByteArray>("damaged");
    const QByteArray adobe = adobeRgb();
    // The tag count is read big-endian after the 128-byte header. The bounds check that the
    // generated profile has the layout the offsets below assume.
    const int tags = qFromBigEndian<quint32>(adobe.constData() + 128);
    QVERIFY(tags > 5 && tags < 20);
    for (int tag = 0; tag < tags; ++tag) {
        // Each 12-byte entry holds the signature, then the offset at +4, then the size at +8.
        // Three rows per tag: offset 0x7FFFFF00, far past the file; size 0xFFFFFFF0, about four
        // gigabytes; and offset 100, inside the header.
        const int entry = 132 + 12 * tag;
        const QByteArray name = adobe.mid(entry, 4);
        QTest::addRow("%s far past the end", name.constData()) << patched(adobe, entry + 4, 0x7FFFFF00);
        QTest::addRow("%s of four gigabytes", name.constData()) << patched(adobe, entry + 8, 0xFFFFFFF0);
        QTest::addRow("%s overlapping the header", name.constData()) << patched(adobe, entry + 4, 100);
    }
}

// lcms drops a tag it cannot read; without one it needs the profile is
// refused, without one it does not (a description, a copyright) the colours
// are those of the whole profile.
void TestColour::damagedTagNeverGivesOtherColours()
{
    QFETCH(QByteArray, damaged);
    // The undamaged profile's result; a converted damaged profile must match it exactly.
    QImage intact = rgbSamples();
    QCOMPARE(ColourConversion::toSrgb(intact, described(Model::rgb, adobeRgb())), Outcome::converted);
    QImage picture = rgbSamples();
    const QImage given = picture.copy();
    const Outcome outcome = ColourConversion::toSrgb(picture, described(Model::rgb, damaged));
    // Only two outcomes may occur, and each has one allowed picture: the intact result or the
    // unchanged input.
    QVERIFY(outcome == Outcome::converted || outcome == Outcome::profileRefused);
    QCOMPARE(picture, outcome == Outcome::converted ? intact : given);
}

void TestColour::randomlyDamagedProfilesAreSafe_data()
{
    QTest::addColumn<ColourDescription>("colour");
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("variants");
    // The third column is how many damaged copies to try; CMYK uses fewer because each one is
    // slower.
    QTest::newRow("Adobe RGB") << described(Model::rgb, adobeRgb()) << rgbSamples() << 150;
    QTest::newRow("grey") << described(Model::grey, greyProfile(cmsBuildGamma(nullptr, 1.8))) << greySamples() << 150;
    // A profile with tables, through XYZ; each variant builds a press-sized table.
    QTest::newRow("CMYK press") << described(Model::cmyk, ghostscriptProfile("ps_cmyk.icc")) << cmykSamples() << 40;
}

// A few bytes changed anywhere: lcms may read the profile, refuse it, or
// meet numbers it never expected; the conversion ends either way.
void TestColour::randomlyDamagedProfilesAreSafe()
{
    QFETCH(ColourDescription, colour);
    QFETCH(QImage, picture);
    QFETCH(int, variants);
    if (colour.iccProfile.isEmpty())
        QSKIP("Ghostscript's profiles (libgs-common) are not installed");
    // A fixed seed makes the same damaged copies on every run. Each copy gets 1 to 8 random bytes
    // at random places.
    QRandomGenerator generator(20261212);
    const QByteArray original = colour.iccProfile;
    for (int variant = 0; variant < variants; ++variant) {
        QByteArray damaged = original;
        const int changes = 1 + generator.bounded(8);
        for (int i = 0; i < changes; ++i)
            damaged[generator.bounded(int(damaged.size()))] = char(generator.bounded(256));
        colour.iccProfile = damaged;
        QImage converted = picture.copy();
        const Outcome outcome = ColourConversion::toSrgb(converted, colour);
        // Any of these three outcomes passes.
        QVERIFY(outcome == Outcome::converted || outcome == Outcome::profileRefused || outcome == Outcome::alreadySrgb);
        // CMYK is left out of the unchanged check because a refused CMYK profile still gives an
        // RGB32 picture (see cmykWithUnusableProfileUsesStandard); RGB and grey must stay as
        // given.
        if (outcome != Outcome::converted && colour.model != Model::cmyk)
            QCOMPARE(converted, picture);
        if (colour.model == Model::cmyk)
            QCOMPARE(converted.format(), QImage::Format_RGB32);
    }
}

void TestColour::cmykWithUnusableProfileUsesStandard()
{
    // The reference is inverted CMYK with no profile. An RGB profile, that profile cut to 300
    // bytes, and 200 bytes of 'x' must each be refused yet give exactly the same pixels.
    const QByteArray adobe = adobeRgb();
    QImage standard = cmykSamples();
    QCOMPARE(ColourConversion::toSrgb(standard, described(Model::cmyk, {}, true)), Outcome::converted);
    for (const QByteArray& unusable : { adobe, adobe.left(300), QByteArray(200, 'x') }) {
        QImage picture = cmykSamples();
        QCOMPARE(ColourConversion::toSrgb(picture, described(Model::cmyk, unusable, true)), Outcome::profileRefused);
        QCOMPARE(picture, standard);
    }
}

// Colours under a partial alpha are converted as the straight colours they
// stand for, not as the smaller premultiplied numbers.
void TestColour::premultipliedStaysPremultiplied()
{
    const ColourDescription adobe = described(Model::rgb, adobeRgb());
    // straight is derived from premultiplied, so both stand for the same colours up to rounding.
    QImage premultiplied = rgbSamples(QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage straight = premultiplied.convertToFormat(QImage::Format_ARGB32);
    const QImage given = premultiplied.copy();
    QCOMPARE(ColourConversion::toSrgb(straight, adobe), Outcome::converted);
    QCOMPARE(ColourConversion::toSrgb(premultiplied, adobe), Outcome::converted);
    QCOMPARE(premultiplied.format(), QImage::Format_ARGB32_Premultiplied);

    // Converting the straight colours and then premultiplying gives the expected values; each
    // channel may differ by one level, and alpha must not change.
    const QImage expected = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb got = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y))[x];
            const QRgb want = reinterpret_cast<const QRgb*>(expected.constScanLine(y))[x];
            QCOMPARE(qAlpha(got), qAlpha(reinterpret_cast<const QRgb*>(given.constScanLine(y))[x]));
            QVERIFY2(std::abs(qRed(got) - qRed(want)) <= 1 && std::abs(qGreen(got) - qGreen(want)) <= 1
                    && std::abs(qBlue(got) - qBlue(want)) <= 1,
                qPrintable(
                    QStringLiteral("pixel %1, %2: %3 against %4").arg(x).arg(y).arg(got, 8, 16).arg(want, 8, 16)));
        }
    }
}

void TestColour::deepPixelsKeepShadowLevels_data()
{
    QTest::addColumn<ColourDescription>("colour");
    QTest::addColumn<QByteArray>("referenceProfile");
    QTest::addColumn<bool>("withAlpha");
    QTest::newRow("RGB, linear gAMA") << pngChunks(Model::rgb, 100000, true) << linearSrgb() << false;
    QTest::newRow("RGB, linear gAMA, alpha") << pngChunks(Model::rgb, 100000, true) << linearSrgb() << true;
    QTest::newRow("grey, linear gAMA") << pngChunks(Model::grey, 100000, false)
                                       << greyProfile(cmsBuildGamma(nullptr, 1.0)) << false;
}

// The darkest twentieth of linear light is a quarter of sRGB's levels: 13
// eight-bit values hold it, so only sixteen bits carry its 61 sRGB levels.
void TestColour::deepPixelsKeepShadowLevels()
{
    QFETCH(ColourDescription, colour);
    QFETCH(QByteArray, referenceProfile);
    QFETCH(bool, withAlpha);

    // Holds 1024 values 0, 3, …, 3069 out of 65535, under 5% of full scale. Alpha runs 0, 64, …,
    // 65472.
    QImage deep(1024, 1, withAlpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    quint16* values = reinterpret_cast<quint16*>(deep.scanLine(0));
    QStringList lines;
    for (int x = 0; x < deep.width(); ++x) {
        const quint16 v = quint16(x * 3);
        values[4 * x] = values[4 * x + 1] = values[4 * x + 2] = v;
        values[4 * x + 3] = withAlpha ? quint16(x * 64) : 0xFFFF;
        // transicc gets the 16-bit value on the 0–255 scale: 3069 / 257 gives 11.941634.
        const QString level = QString::number(v / 257.0, 'f', 6);
        lines << (colour.model == Model::grey ? level : level + ' ' + level + ' ' + level);
    }
    const QImage converted = ColourConversion::deepToSrgb(deep, colour);
    QCOMPARE(converted.format(), withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // At least 60 distinct reds must come out of the 16-bit path.
    QVERIFY2(distinctReds(converted) >= 60, qPrintable(QString::number(distinctReds(converted))));

    // The same values cut to 8 bits by Qt span only a few levels, so the 8-bit path must give at
    // most 14 distinct reds.
    QImage eightBit = deep.convertToFormat(withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QCOMPARE(ColourConversion::toSrgb(eightBit, colour), Outcome::converted);
    QVERIFY(distinctReds(eightBit) <= 14);

    QTemporaryDir folder;
    QFile file(folder.filePath("reference.icc"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(referenceProfile) == referenceProfile.size());
    file.close();
    const auto expected = calculator(file.fileName(), lines, colour.model);
    if (!expected)
        QSKIP("Little CMS's transicc (liblcms2-utils) is not installed");
    // Each of the 1024 values must have a transicc line; only red and blue are checked, within two
    // levels.
    QCOMPARE(int(expected->size()), deep.width());
    for (int x = 0; x < deep.width(); ++x) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(converted.constScanLine(0))[x];
        QVERIFY2(std::abs(qRed(pixel) - (*expected)[size_t(x)][0]) <= 2
                && std::abs(qBlue(pixel) - (*expected)[size_t(x)][2]) <= 2,
            qPrintable(QStringLiteral("value %1: %2, transicc %3")
                           .arg(x * 3)
                           .arg(qRed(pixel))
                           .arg((*expected)[size_t(x)][0])));
        // Alpha is scaled to 8 bits with rounding: x = 512 gives 32768 × 255 + 32767 = 8388607,
        // divided by 65535 gives 128.
        QCOMPARE(qAlpha(pixel), withAlpha ? (x * 64 * 255 + 32767) / 65535 : 255);
    }
}

void TestColour::onlyNearlyLinearValuesWantDeepPixels()
{
    // Deep pixels are wanted only for linear curves: a linear gAMA, linear sRGB and linear grey.
    // No curve, gamma 45455, Adobe RGB's 2.2, Display P3's sRGB curve, grey at 1.8 and CMYK all
    // say no.
    QVERIFY(ColourConversion::wantsDeepPixels(pngChunks(Model::rgb, 100000, false)));
    QVERIFY(ColourConversion::wantsDeepPixels(described(Model::rgb, linearSrgb())));
    QVERIFY(ColourConversion::wantsDeepPixels(described(Model::grey, greyProfile(cmsBuildGamma(nullptr, 1.0)))));
    QVERIFY(!ColourConversion::wantsDeepPixels(described(Model::rgb)));
    QVERIFY(!ColourConversion::wantsDeepPixels(pngChunks(Model::rgb, 45455, true)));
    QVERIFY(!ColourConversion::wantsDeepPixels(described(Model::rgb, adobeRgb())));
    QVERIFY(!ColourConversion::wantsDeepPixels(described(Model::rgb, displayP3())));
    QVERIFY(!ColourConversion::wantsDeepPixels(described(Model::grey, greyProfile(cmsBuildGamma(nullptr, 1.8)))));
    QVERIFY(!ColourConversion::wantsDeepPixels(described(Model::cmyk)));
}

void TestColour::layoutOfAnotherModelIsLeftAlone_data()
{
    QTest::addColumn<ColourDescription>("colour");
    QTest::addColumn<QImage>("picture");
    // Each row pairs a model with a layout it cannot have: four-byte CMYK in RGB32, Lab in ARGB32,
    // RGB in RGBA8888, grey in Grayscale8, and a null picture.
    QTest::newRow("CMYK in RGB32") << described(Model::cmyk) << rgbSamples();
    QTest::newRow("Lab in ARGB32") << described(Model::lab) << rgbSamples(QImage::Format_ARGB32);
    QTest::newRow("RGB in RGBA8888") << described(Model::rgb, adobeRgb()) << cmykSamples();
    QTest::newRow("grey in Grayscale8") << described(Model::grey, greyProfile(cmsBuildGamma(nullptr, 1.0)))
                                        << greySamples().convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("null") << described(Model::rgb, adobeRgb()) << QImage();
}

void TestColour::layoutOfAnotherModelIsLeftAlone()
{
    QFETCH(ColourDescription, colour);
    QFETCH(QImage, picture);
    const QImage given = picture.copy();
    // All of them must report wrongLayout and leave the picture unchanged.
    QCOMPARE(ColourConversion::toSrgb(picture, colour), Outcome::wrongLayout);
    QCOMPARE(picture, given);
}

void TestColour::cmykWithoutAnyProfileSubtractsInk_data()
{
    QTest::addColumn<bool>("inverted");
    QTest::newRow("0 is no ink") << false;
    QTest::newRow("255 is no ink") << true;
}

// lcms cannot make a CMYK profile, so without Ghostscript's each ink is
// taken from white.
void TestColour::cmykWithoutAnyProfileSubtractsInk()
{
    QFETCH(bool, inverted);
    // On Linux, QStandardPaths builds GenericDataLocation from these two variables. While build
    // runs, both point at an empty folder, so installed profiles are not found through it; the old
    // values are put back straight after.
    QTemporaryDir empty;
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_DIRS", empty.path().toUtf8());
    qputenv("XDG_DATA_HOME", empty.path().toUtf8());
    const auto transform = ColourTransform::build(described(Model::cmyk, {}, inverted), ColourTransform::Depth::eight);
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_DATA_HOME", dataHome);
    // Without a profile, the build must fall back to the naive subtraction kind.
    QCOMPARE(transform->kind(), ColourTransform::Kind::naiveCmyk);

    // ink is full ink and none is no ink, whichever byte means that under the inversion.
    const uchar ink = inverted ? 0 : 255;
    const uchar none = inverted ? 255 : 0;
    const uchar half = 128;
    QImage picture = pixels({ { none, none, none, none }, { ink, none, none, none }, { none, half, none, none },
                                { none, none, ink, none }, { none, none, none, ink }, { ink, ink, ink, none } },
        QImage::Format_RGBA8888, 6);
    transform->apply(picture.constBits(), picture.bytesPerLine(), picture.bits(), picture.bytesPerLine(),
        picture.width(), picture.height());
    const QRgb* shown = reinterpret_cast<const QRgb*>(picture.constBits());
    // Half ink leaves green at 255 − 128 = 127. Inverted, byte 128 is 127 of ink, which leaves
    // 128.
    const uchar halfLeft = inverted ? 128 : 127;
    // No ink is white. Each ink clears its complementary channel: cyan clears red, yellow clears
    // blue. Full K, or all three inks together, is black.
    QCOMPARE(shown[0], qRgb(255, 255, 255));
    QCOMPARE(shown[1], qRgb(0, 255, 255));
    QCOMPARE(shown[2], qRgb(255, halfLeft, 255));
    QCOMPARE(shown[3], qRgb(255, 255, 0));
    QCOMPARE(shown[4], qRgb(0, 0, 0));
    QCOMPARE(shown[5], qRgb(0, 0, 0));
}

// Two hundred copies of identical bytes in separate arrays must all reuse the first transform and
// give the same pixels.
void TestColour::oneTransformPerProfile()
{
    // A profile no other test uses, so the first picture builds its transform here.
    const QByteArray profile = adobeRgb(2.05);
    ColourTransformCache& cache = ColourTransformCache::instance();
    const int builds = cache.builds();
    QImage first = rgbSamples();
    QCOMPARE(ColourConversion::toSrgb(first, described(Model::rgb, profile)), Outcome::converted);
    for (int i = 0; i < 200; ++i) {
        // Each file brings its own copy of the bytes.
        QImage picture = rgbSamples();
        const QByteArray copy(profile.constData(), profile.size());
        QCOMPARE(ColourConversion::toSrgb(picture, described(Model::rgb, copy)), Outcome::converted);
        QCOMPARE(picture, first);
    }
    QCOMPARE(cache.builds() - builds, 1);

    // The same bytes read as another model, or with another depth, is another transform.
    QVERIFY(ColourConversion::wantsDeepPixels(described(Model::rgb, profile)) == false);
    QCOMPARE(cache.builds() - builds, 1);
    QImage deep = rgbSamples().convertToFormat(QImage::Format_RGBX64);
    QVERIFY(!ColourConversion::deepToSrgb(deep, described(Model::rgb, profile)).isNull());
    QCOMPARE(cache.builds() - builds, 2);
}

void TestColour::threadsShareTransforms()
{
    // Two Adobe gammas not used elsewhere, plus inverted CMYK with no profile, which uses the
    // standard transform.
    const std::vector<ColourDescription> colours = { described(Model::rgb, adobeRgb(2.1)),
        described(Model::rgb, adobeRgb(2.3)), described(Model::cmyk, {}, true) };
    const std::vector<QImage> samples = { rgbSamples(), rgbSamples(), cmykSamples() };
    ColourTransformCache& cache = ColourTransformCache::instance();
    const int builds = cache.builds();

    // One result list per thread, sized before any thread starts. Each thread touches only its own
    // entry, so no two threads write to the same vector.
    std::vector<std::vector<QImage>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // Round 0 stores each result. A later round that differs nulls the stored picture, so the
        // comparison after the join fails.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (size_t i = 0; i < colours.size(); ++i) {
                    QImage picture = samples[i].copy();
                    ColourConversion::toSrgb(picture, colours[i]);
                    if (round == 0)
                        results[t].push_back(picture);
                    else if (picture != results[t][i])
                        results[t][i] = QImage();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // The CMYK standard may have been built by an earlier test.
    QVERIFY(cache.builds() - builds >= 2 && cache.builds() - builds <= 3);
    for (size_t i = 0; i < colours.size(); ++i) {
        // A conversion on this thread alone is the reference every thread's result must equal.
        QImage alone = samples[i].copy();
        ColourConversion::toSrgb(alone, colours[i]);
        for (const std::vector<QImage>& threadResults : results)
            QCOMPARE(threadResults[i], alone);
    }
}

void TestColour::cacheForgetsOldestPastCapacity()
{
    // A private cache holding two transforms, apart from the shared instance.
    ColourTransformCache cache(2);
    const ColourDescription first = described(Model::rgb, adobeRgb());
    const ColourDescription second = described(Model::rgb, displayP3());
    const ColourDescription third = described(Model::rgb, linearSrgb());
    const auto kept = cache.find(first, ColourTransform::Depth::eight);
    cache.find(second, ColourTransform::Depth::eight);
    // A second lookup of first returns the same transform without a build.
    QCOMPARE(cache.find(first, ColourTransform::Depth::eight), kept);
    QCOMPARE(cache.builds(), 2);
    cache.find(third, ColourTransform::Depth::eight);
    QCOMPARE(cache.builds(), 3);
    // Forgotten, and built again; the one still held stays usable.
    QVERIFY(cache.find(first, ColourTransform::Depth::eight) != kept);
    QCOMPARE(cache.builds(), 4);
    // The dropped transform, still held here, keeps working.
    QCOMPARE(kept->kind(), ColourTransform::Kind::converts);
}

// Runs the test slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestColour)
#include "test_colour.moc"
