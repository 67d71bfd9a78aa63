/*
 * Builds image files that carry one flat colour with a colour description and checks that
 * thumbnail making and the screen decoder both turn it into the sRGB colour predicted by Little
 * CMS or by the sRGB formula. The descriptions are an ICC profile in JPEG APP2 segments or a PNG
 * iCCP chunk, a PNG gAMA of 1.0, or Adobe-style CMYK. The data function makes each file and its
 * expected colour, mostly by splicing segments or chunks into already encoded bytes. The test
 * function writes each file under its given name in a temporary directory, decodes it both ways
 * and compares one pixel from each within 2 levels per channel.
 */
#include "fixtures.h"
#include "formats/imagedecoders.h"
#include "formats/picturedecoder.h"
#include "formats/thumbnailmaker.h"
#include "profiles.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <lcms2.h>

#include <cstdio>
#include <jpeglib.h>

namespace {

using namespace TestProfiles;

// May come back empty, in which case the data function adds no CMYK row.
QByteArray pressProfile() { return ghostscriptProfile("default_cmyk.icc"); }

// Little CMS's own transform of one colour into sRGB.
QRgb throughLittleCms(const QByteArray& profile, cmsUInt32Number layout, const uchar* colour)
{
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The layout names the input's channel format, such as TYPE_CMYK_8 for four ink bytes, while
    // the output is always three 8-bit sRGB bytes.
    cmsHTRANSFORM transform = cmsCreateTransform(from, layout, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    uchar out[3] {};
    // If the transform cannot be made, out stays zeroed and the function returns black.
    if (transform)
        cmsDoTransform(transform, colour, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    return qRgb(out[0], out[1], out[2]);
}

// Builds a JPEG marker segment: 0xFF, the marker, then a big-endian length that counts its own two
// bytes but not the marker; a 14-byte payload gives length 16, written as 0x00 0x10.
QByteArray segment(uchar marker, const QByteArray& payload)
{
    QByteArray bytes("\xff", 1);
    bytes.append(char(marker));
    const quint16 length = quint16(payload.size() + 2);
    bytes.append(char(length >> 8)).append(char(length & 0xff));
    return bytes + payload;
}

// The profile in APP2 segments of at most chunk bytes each, right after the
// start of image, as writers split a profile too large for one.
QByteArray withIccSegments(const QByteArray& jpeg, const QByteArray& profile, int chunk)
{
    // Ceiling division, so a 1000-byte profile with chunk 334 makes three segments of 334, 334 and
    // 332 bytes.
    const int count = int((profile.size() + chunk - 1) / chunk);
    QByteArray segments;
    for (int i = 0; i < count; ++i) {
        // Eleven letters plus the terminating NUL make the 12-byte identifier; the sequence number
        // (from 1) and the total count follow as one byte each.
        QByteArray payload("ICC_PROFILE", 12);
        payload.append(char(i + 1)).append(char(count)).append(profile.mid(qsizetype(i) * chunk, chunk));
        segments += segment(JPEG_APP0 + 2, payload);
    }
    // The first two bytes are the start-of-image marker, so the new segments come before every
    // other segment.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// A PNG with chunks put in after its header; padding adds a text chunk so
// the file is no longer small (its thumbnail then comes from the program's
// own reader instead of Qt's).
QByteArray pngWith(const QByteArray& png, const QByteArray& chunks, bool padded)
{
    // The 8-byte PNG signature plus the 25-byte IHDR chunk (length, type, 13 data bytes, CRC), so
    // the inserted chunks sit before the image data.
    const qsizetype afterHeader = 8 + 25;
    const QByteArray padding
        = padded ? Fixtures::pngChunk("tEXt", "Comment" + QByteArray(1, '\0') + QByteArray(20000, 'x')) : "";
    return png.left(afterHeader) + chunks + padding + png.mid(afterHeader);
}

// A CMYK JPEG as Photoshop writes it: Adobe's marker, values stored as
// 255 - ink.
QByteArray cmykJpeg(int width, int height, const uchar ink[4])
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // Must come after in_color_space is set, because the defaults it chooses depend on that colour
    // space.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = TRUE;
    jpeg_start_compress(&info, TRUE);
    // The colour is flat, so this one row is written for every scanline.
    std::vector<uchar> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c)
            row[size_t(x) * 4 + size_t(c)] = uchar(255 - ink[c]);
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    // Copies the bytes out before the compressor is destroyed and the buffer it allocated is
    // freed.
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(length));
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Compares each colour channel separately and ignores alpha.
bool near(QRgb a, QRgb b, int levels)
{
    return std::abs(qRed(a) - qRed(b)) <= levels && std::abs(qGreen(a) - qGreen(b)) <= levels
        && std::abs(qBlue(a) - qBlue(b)) <= levels;
}

QString text(QRgb colour)
{
    return QStringLiteral("%1,%2,%3").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

} // namespace

// Each reader hands the file's colour description to the conversion: one
// flat colour, written with a profile (or gamma, or as CMYK), must come out
// of thumbnail making and the viewer as Little CMS turns it into sRGB.
class TestReaderColour : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheColourItsFileDescribes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<uint>("expected");

        const QRgb stored = qRgb(200, 40, 60);
        const uchar rgb[3] = { 200, 40, 60 };
        const QImage flat = Fixtures::solid(256, 192, QColor(stored));

        // Flat colours survive JPEG coding at full quality; the expected
        // colour is lcms's transform of what the file decodes to.
        const QByteArray jpeg = Fixtures::encode(flat, "jpeg", 100);
        QImage decoded;
        decoded.loadFromData(jpeg, "jpeg");
        // JPEG coding can shift the colour slightly, so the expected value starts from what the
        // file actually decodes to, read at the picture's centre.
        const QRgb coded = decoded.pixel(128, 96);
        const uchar codedRgb[3] = { uchar(qRed(coded)), uchar(qGreen(coded)), uchar(qBlue(coded)) };
        const QByteArray adobe = adobeRgb();
        // A chunk of a third of the size plus one always gives exactly three segments; a 560-byte
        // profile gives chunk 187, and 187 * 3 = 561 covers it.
        QTest::newRow("Adobe RGB JPEG, profile in three segments")
            << withIccSegments(jpeg, adobe, int(adobe.size() / 3 + 1)) << QByteArray("adobe.jpg")
            << uint(throughLittleCms(adobe, TYPE_RGB_8, codedRgb));
        QTest::newRow("Adobe RGB JPEG, profile in one segment") << withIccSegments(
            jpeg, adobe, 65000) << QByteArray("adobe.jpg") << uint(throughLittleCms(adobe, TYPE_RGB_8, codedRgb));

        const QByteArray flatPng = Fixtures::encode(flat, "png");
        const QByteArray p3 = displayP3();
        QImage tagged = flat;
        tagged.setColorSpace(QColorSpace::fromIccProfile(p3));
        const QByteArray p3Png = Fixtures::encode(tagged, "png");
        // Without the chunk, this row would only test an untagged PNG.
        QVERIFY(p3Png.contains("iCCP"));
        const uint p3Expected = throughLittleCms(p3, TYPE_RGB_8, rgb);
        QTest::newRow("Display P3 PNG, small (Qt's reader)") << p3Png << QByteArray("p3.png") << p3Expected;
        // The iCCP data is the name "P3" with its NUL, a zero compression method byte, then a zlib
        // stream. qCompress puts a 4-byte length in front of that stream, and mid(4) drops it.
        QTest::newRow("Display P3 PNG (own reader)") << pngWith(
            flatPng, Fixtures::pngChunk("iCCP", QByteArray("P3", 3) + QByteArray(1, '\0') + qCompress(p3).mid(4)), true)
                                                     << QByteArray("p3.png") << p3Expected;

        // gAMA 1.0: the values are linear light.
        QByteArray gamma(4, '\0');
        // gAMA stores gamma times 100000, so this value means 1.0.
        qToBigEndian(quint32(100000), gamma.data());
        // Applies the sRGB curve to a linear value; 200/255 = 0.784 encodes as 1.055 *
        // 0.784^(1/2.4) - 0.055 = 0.898, and 0.898 * 255 rounds to 229.
        const auto encoded = [](double linear) {
            const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            return int(std::lround(srgb * 255));
        };
        const uint linearExpected = qRgb(encoded(200 / 255.0), encoded(40 / 255.0), encoded(60 / 255.0));
        QTest::newRow("linear-gamma PNG, small (Qt's reader)")
            << pngWith(flatPng, Fixtures::pngChunk("gAMA", gamma), false) << QByteArray("linear.png") << linearExpected;
        QTest::newRow("linear-gamma PNG (own reader)")
            << pngWith(flatPng, Fixtures::pngChunk("gAMA", gamma), true) << QByteArray("linear.png") << linearExpected;
        // VIPS must be initialised before encodeWithVips can write the interlaced file.
        QVERIFY(VIPS_INIT("test_readercolour") == 0);
        QTest::newRow("linear-gamma PNG, interlaced (own reader)")
            << pngWith(Fixtures::encodeWithVips(flat, ".png[interlace]"), Fixtures::pngChunk("gAMA", gamma), true)
            << QByteArray("linear.png") << linearExpected;
        // Linear values whose high bytes alone would lose the shadows: 0x00c0
        // is black in 8 bits, 10 of 255 in sRGB.
        QImage deep(256, 192, QImage::Format_RGBX64);
        deep.fill(QColor::fromRgba64(0x00c0, 0x0180, 0x8000));
        const QByteArray deepPng = Fixtures::encode(deep, "png");
        // Byte 24 is the IHDR bit depth, after the signature, the chunk length and type, and the
        // width and height. This confirms the file really has 16 bits per channel.
        QCOMPARE(int(deepPng.at(24)), 16);
        QTest::newRow("linear-gamma PNG, 16 bits (own reader)")
            << pngWith(deepPng, Fixtures::pngChunk("gAMA", gamma), true) << QByteArray("deep.png")
            << uint(qRgb(encoded(0x00c0 / 65535.0), encoded(0x0180 / 65535.0), encoded(0x8000 / 65535.0)));

        const QByteArray press = pressProfile();
        if (!press.isEmpty()) {
            const uchar ink[4] = { 10, 70, 90, 20 };
            // The expected colour uses the ink values themselves, not the inverted bytes stored in
            // the file.
            QTest::newRow("CMYK JPEG without a profile (press profile)")
                << cmykJpeg(256, 192, ink) << QByteArray("cmyk.jpg") << uint(throughLittleCms(press, TYPE_CMYK_8, ink));
        }
    }

    void showsTheColourItsFileDescribes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, name);
        QFETCH(uint, expected);
        QTemporaryDir dir;
        // The name's extension goes into the path, and jpegName then decides from that path
        // whether the file is treated as JPEG.
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        QVERIFY(Fixtures::writeBytes(path, file));
        const bool isjpeg = Fixtures::jpegName(path);

        const std::optional<Thumbnail> thumbnail = makeThumbnail(path, isjpeg, true, Decoders::forThumbnails());
        QVERIFY(thumbnail);
        // Any pixel of a flat picture will do; (50, 50) stays inside even a reduced thumbnail.
        const QRgb shown = thumbnail->picture.pixel(50, 50);
        QVERIFY2(near(shown, expected, 2),
            qPrintable(QStringLiteral("thumbnail %1, Little CMS %2").arg(text(shown), text(expected))));

        // The viewer's image is fitted to at most 1024 x 768, so its centre pixel is read rather
        // than a fixed position.
        const QImage viewer = decodeForScreen(path, QSize(1024, 768), isjpeg);
        QVERIFY(!viewer.isNull());
        const QRgb fitted = viewer.pixel(viewer.width() / 2, viewer.height() / 2);
        QVERIFY2(near(fitted, expected, 2),
            qPrintable(QStringLiteral("viewer %1, Little CMS %2").arg(text(fitted), text(expected))));
    }
};

QTEST_GUILESS_MAIN(TestReaderColour)
#include "test_readercolour.moc"
