/*
 * Checks the program's reduced PNG, TIFF and Photoshop decoders against pictures written by Qt,
 * libvips and ImageMagick. For each row the bytes go to a temporary file, the decoder gets its
 * descriptor and a side of 100, and its outcome must say whether the format's own reader handles
 * that variant. Then OpenAsImageModule::importPicture must open the file, and its thumbnail must
 * stay within a mean channel difference of 4 of one drawn from the source picture. Other slots
 * give the decoders truncated, inconsistent and randomly damaged files, which must return without
 * a picture above 4 mebipixels. Rows that need /usr/bin/convert are dropped when it does not run.
 */
#include "fixtures.h"
#include "formats/jpegscaled.h"
#include "formats/openasimagemodule.h"
#include "formats/pngreduced.h"
#include "formats/psdcomposite.h"
#include "formats/thumbnailgeometry.h"
#include "formats/tiffstrips.h"

#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// The program's own PNG, TIFF and Photoshop readers: the thumbnail is the
// written picture's, up to resampling, and the variants they leave alone
// still give it through libvips.
namespace {

using Decode = FormatDecode (*)(int descriptor, int side);

// Draws a gradient with a green ellipse and a white bar, so that colour edges show how the picture
// was resampled. With transparent set, the format keeps alpha and the blue end of the gradient has
// alpha 90.
QImage scene(int width, int height, bool transparent)
{
    QImage picture(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(230, 180, 40));
    gradient.setColorAt(1, QColor(30, 60, 200, transparent ? 90 : 255));
    painter.fillRect(picture.rect(), gradient);
    painter.setBrush(QColor(20, 160, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(width / 5, height / 4, width / 2, height / 2));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawRect(QRect(width * 3 / 4, height / 8, width / 8, height * 3 / 4));
    return picture;
}

// With the default compression of -1 the writer's own default stays; the TIFF rows pass 1 to get
// LZW. A failed write leaves the array empty, which the test slot rejects.
QByteArray written(const QImage& picture, const char* format, int compression = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (compression >= 0)
        writer.setCompression(compression);
    writer.write(picture);
    return data;
}

QByteArray throughVips(const QImage& picture, const char* suffix, const char* options)
{
    // libvips takes rows without the padding QImage gives them.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray packed;
    for (int y = 0; y < rgb.height(); ++y)
        packed.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    vips::VImage image = vips::VImage::new_from_memory(
        packed.data(), size_t(packed.size()), rgb.width(), rgb.height(), 3, VIPS_FORMAT_UCHAR)
                             .copy_memory();
    // Here "16" is not a save option but a request for 16 bits a sample: each value v becomes v *
    // 256 + 37, so 200 becomes 51237 (0xC825). Its low byte then differs from its high one.
    if (qstrcmp(options, "16") == 0)
        image = (image.cast(VIPS_FORMAT_USHORT) * 256 + 37)
                    .cast(VIPS_FORMAT_USHORT)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    void* buffer = nullptr;
    size_t length = 0;
    // The "16" flag is not appended to the suffix, because libvips would read it as a save option.
    image.write_to_buffer(
        (QByteArray(suffix) + (qstrcmp(options, "16") == 0 ? "" : options)).constData(), &buffer, &length);
    const QByteArray data(static_cast<const char*>(buffer), qsizetype(length));
    // write_to_buffer hands over a GLib allocation, so it is freed only after its bytes have been
    // copied into data.
    g_free(buffer);
    return data;
}

// ImageMagick writes the Photoshop files and the big-endian TIFF; empty when
// it is not installed.
QByteArray throughMagick(const QImage& picture, const QStringList& options, const QString& format)
{
    QProcess convert;
    convert.start(QStringLiteral("/usr/bin/convert"),
        QStringList { QStringLiteral("png:-") } + options + QStringList { format + ":-" });
    // This fails when the program is missing; the empty result then makes each caller drop its
    // rows.
    if (!convert.waitForStarted())
        return {};
    convert.write(Fixtures::encode(picture, "png"));
    convert.closeWriteChannel();
    convert.waitForFinished();
    return convert.exitCode() == 0 ? convert.readAllStandardOutput() : QByteArray();
}

// What ImageMagick shows of a file, given options before its output (a
// profile to read it through); null when it cannot.
QImage readByMagick(const QByteArray& file, const QStringList& options)
{
    QProcess convert;
    // -[0] reads only the first image from standard input; -depth 8 makes the PNG output one that
    // QImage reads as 8 bits a sample.
    convert.start(QStringLiteral("/usr/bin/convert"),
        QStringList { QStringLiteral("-[0]") } + options
            + QStringList { QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("png:-") });
    if (!convert.waitForStarted())
        return {};
    convert.write(file);
    convert.closeWriteChannel();
    convert.waitForFinished();
    return convert.exitCode() == 0 ? QImage::fromData(convert.readAllStandardOutput(), "png") : QImage();
}

// 16 bits a sample whose low byte differs from the high one, so that
// reading the wrong one shows.
QImage sixteenBits(const QImage& picture, QImage::Format format)
{
    QImage wide = picture.convertToFormat(format);
    for (int y = 0; y < wide.height(); ++y) {
        auto* samples = reinterpret_cast<quint16*>(wide.scanLine(y));
        // Grayscale16 holds one sample a pixel and RGBA64 four, so count is the number of quint16
        // values in the row.
        const int count = format == QImage::Format_Grayscale16 ? wide.width() : 4 * wide.width();
        for (int i = 0; i < count; ++i)
            samples[i] = quint16((samples[i] & 0xff00) | 37);
    }
    return wide;
}

} // namespace

// Registering the function-pointer type lets it be a QTest data column.
Q_DECLARE_METATYPE(Decode)

class TestFormatDecoders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // VIPS_INIT returns 0 on success. It runs before the data functions, which build files through
    // libvips.
    void initTestCase() { QVERIFY(VIPS_INIT("test_formatdecoders") == 0); }

    void thumbnailOfTheWrittenPicture_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("written");
        QTest::addColumn<Decode>("decode");
        QTest::addColumn<bool>("ours"); // false: left to libvips
        // The two sizes are odd and are landscape and portrait, so neither dimension divides
        // evenly by a reduction factor.
        const QImage opaque = scene(701, 403, false);
        const QImage clear = scene(403, 701, true);
        const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
        const Decode png = decodePngReduced;
        const Decode tiff = decodeTiffStrips;
        const Decode psd = decodePsdComposite;

        QTest::newRow("PNG RGB") << written(opaque, "png") << opaque << png << true;
        QTest::newRow("PNG RGBA") << written(clear, "png") << clear << png << true;
        QTest::newRow("PNG grey") << written(grey, "png") << grey << png << true;
        QTest::newRow("PNG grey 16 bits")
            << written(sixteenBits(grey, QImage::Format_Grayscale16), "png") << grey << png << true;
        QTest::newRow("PNG RGBA 16 bits")
            << written(sixteenBits(clear, QImage::Format_RGBA64), "png") << clear << png << true;
        // A fixed four-colour table with threshold dithering maps every pixel onto one of the
        // scene's own colours.
        const QImage four = opaque.convertToFormat(QImage::Format_Indexed8,
            { qRgb(230, 180, 40), qRgb(20, 160, 60), qRgb(250, 250, 250), qRgb(30, 60, 200) }, Qt::ThresholdDither);
        QTest::newRow("PNG palette, 4 bits") << written(four, "png") << four << png << true;
        // A 1-bit picture, all colour 0, with one filled rectangle set to color1.
        QImage mono(701, 403, QImage::Format_Mono);
        mono.fill(0);
        QPainter(&mono).fillRect(100, 50, 300, 200, Qt::color1);
        QTest::newRow("PNG 1 bit") << written(mono, "png") << mono << png << true;
        // "[interlace]" is appended to the suffix as a libvips save option, which writes Adam7
        // passes.
        QTest::newRow("PNG interlaced") << throughVips(opaque, ".png", "[interlace]") << opaque << png << true;
        // Passes whose rows end inside a byte.
        const QByteArray fourInterlaced = throughMagick(
            four, { "-interlace", "PNG", "-define", "png:color-type=3", "-define", "png:bit-depth=2" }, "png");
        if (!fourInterlaced.isEmpty())
            QTest::newRow("PNG interlaced, palette, 2 bits") << fourInterlaced << four << png << true;
        // The last data chunk claims more than the file holds, its stream
        // whole all the same.
        QByteArray overlong = written(opaque, "png");
        // The four bytes before the last "IDAT" are that chunk's length. Setting them to
        // 0x3fffffff claims far more than the file holds, while the compressed stream itself stays
        // complete.
        qToBigEndian<quint32>(0x3fffffff, overlong.data() + overlong.lastIndexOf("IDAT") - 4);
        QTest::newRow("PNG, last data chunk longer than the file") << overlong << opaque << png << true;

        QTest::newRow("TIFF RGB") << written(opaque, "tiff") << opaque << tiff << true;
        QTest::newRow("TIFF grey") << written(grey, "tiff") << grey << tiff << true;
        QTest::newRow("TIFF RGBA") << written(clear, "tiff") << clear << tiff << true;
        QTest::newRow("TIFF 16 bits") << throughVips(opaque, ".tif", "16") << opaque << tiff << true;
        // LZW is expected to be declined by the strip reader (ours is false), yet the import must
        // still give the same thumbnail.
        QTest::newRow("TIFF LZW") << written(opaque, "tiff", 1) << opaque << tiff << false;
        // The file is uncompressed with big-endian byte order, so the reader must swap every
        // offset and sample it reads.
        const QByteArray motorola = throughMagick(opaque, { "-endian", "MSB", "-compress", "None" }, "tiff");
        if (!motorola.isEmpty())
            QTest::newRow("TIFF big-endian") << motorola << opaque << tiff << true;
        // Bits stored lowest first in each byte: libtiff reverses them.
        const QByteArray reversed
            = throughMagick(opaque, { "-define", "tiff:fill-order=lsb", "-compress", "None" }, "tiff");
        if (!reversed.isEmpty())
            QTest::newRow("TIFF fill order reversed") << reversed << opaque << tiff << false;

        const QStringList flat { "-depth", "8" };
        const QByteArray rle = throughMagick(opaque, flat + QStringList { "-compress", "RLE" }, "psd");
        // Without ImageMagick every Photoshop row would fail, so the data function stops here.
        if (rle.isEmpty())
            return;
        QTest::newRow("PSD RGB, run-length") << rle << opaque << psd << true;
        QTest::newRow("PSD RGB, raw") << throughMagick(opaque, flat + QStringList { "-compress", "None" }, "psd")
                                      << opaque << psd << true;
        QTest::newRow("PSD with transparency") << throughMagick(clear, flat, "psd") << clear << psd << true;
        QTest::newRow("PSD grey") << throughMagick(grey, flat + QStringList { "-colorspace", "Gray" }, "psd") << grey
                                  << psd << true;
        QTest::newRow("PSD 16 bits") << throughMagick(opaque, { "-depth", "16" }, "psd") << opaque << psd << true;
        // ImageMagick turns RGB into inks without a profile; the reader shows
        // them through the standard press profile, as ImageMagick does when
        // given it.
        const QByteArray cmyk = throughMagick(opaque, flat + QStringList { "-colorspace", "CMYK" }, "psd");
        const QString profiles = QStringLiteral("/usr/share/color/icc/ghostscript/");
        const QImage printed
            = readByMagick(cmyk, { "-profile", profiles + "default_cmyk.icc", "-profile", profiles + "srgb.icc" });
        if (!printed.isNull())
            QTest::newRow("PSD CMYK") << cmyk << printed << psd << true;
    }
    void thumbnailOfTheWrittenPicture()
    {
        QFETCH(QByteArray, file);
        QFETCH(QImage, written);
        QFETCH(Decode, decode);
        QFETCH(bool, ours);
        QVERIFY(!file.isEmpty());
        // The decoder takes a descriptor, so the bytes must be in a real file.
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/picture";
        QVERIFY(Fixtures::writeBytes(path, file));
        const int descriptor = ::open(path.constData(), O_RDONLY);
        const FormatDecode decoded = decode(descriptor, 100);
        ::close(descriptor);
        // Rows marked ours must give a picture; the others must be declined as unsupported rather
        // than failed, so the import can fall back.
        QCOMPARE(int(decoded.outcome), int(ours ? FormatDecode::Outcome::picture : FormatDecode::Outcome::unsupported));

        // Whatever the decoder's outcome, the import path must open every row and report the
        // picture's full size.
        const ImportedPicture imported = OpenAsImageModule::importPicture(path, 100);
        QVERIFY(imported.opened && !imported.picture.isNull());
        QCOMPARE(imported.picture.fullSize, written.size());
        // The reference thumbnail comes from the source picture at its full size, through the same
        // drawThumbnail call, so only decoding and reduction differ.
        const QImage expected = drawThumbnail(written.convertToFormat(QImage::Format_ARGB32), written.size(), true);
        const QImage made = drawThumbnail(imported.picture.picture, imported.picture.fullSize, true);
        qint64 sum = 0;
        // Only the top-left 100 x 100 square is compared, and alpha is ignored.
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const QRgb p = made.pixel(x, y);
                const QRgb q = expected.pixel(x, y);
                sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
            }
        }
        // 30000 is 100 * 100 pixels times three channels. A sum of 90000, for example, gives a
        // mean of 3 and passes.
        const double mean = sum / 30000.0;
        QVERIFY2(mean < 4, qPrintable(QString::number(mean)));
    }

    // Structures that do not add up never reach past the file, and a file
    // that ends early is left to libvips; a Photoshop file, which no other
    // decoder is given, gives no picture.
    void brokenFilesAreLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Decode>("decode");
        const QImage opaque = scene(300, 200, false);
        const QByteArray png = written(opaque, "png");
        const QByteArray tiff = written(opaque, "tiff");
        // Halving the file keeps the headers but cuts off the pixel data.
        QTest::newRow("PNG cut short") << png.left(png.size() / 2) << Decode(decodePngReduced);
        // 33 bytes are the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4
        // CRC), so nothing follows the header.
        QTest::newRow("PNG, header only") << png.left(33) << Decode(decodePngReduced);
        QTest::newRow("TIFF cut short") << tiff.left(tiff.size() / 2) << Decode(decodeTiffStrips);
        // The first 8 bytes are the byte order, the magic number and the offset of an IFD that is
        // not there.
        QTest::newRow("TIFF header only") << tiff.left(8) << Decode(decodeTiffStrips);
        const QByteArray psd = throughMagick(opaque, { "-depth", "8", "-compress", "RLE" }, "psd");
        if (!psd.isEmpty()) {
            QTest::newRow("PSD cut short") << psd.left(psd.size() / 3) << Decode(decodePsdComposite);
            QByteArray huge = psd;
            // A header declaring 30000 x 30000.
            qToBigEndian<quint32>(30000, huge.data() + 14);
            qToBigEndian<quint32>(30000, huge.data() + 18);
            QTest::newRow("PSD declaring 30000 x 30000") << huge << Decode(decodePsdComposite);
        }
    }
    void brokenFilesAreLeftAlone()
    {
        QFETCH(QByteArray, file);
        QFETCH(Decode, decode);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/broken";
        QVERIFY(Fixtures::writeBytes(path, file));
        const int descriptor = ::open(path.constData(), O_RDONLY);
        const FormatDecode decoded = decode(descriptor, 100);
        ::close(descriptor);
        // Function pointers are compared to pick the expected outcome: failed for the Photoshop
        // reader, unsupported for the others.
        const FormatDecode::Outcome expected
            = decode == Decode(decodePsdComposite) ? FormatDecode::Outcome::failed : FormatDecode::Outcome::unsupported;
        QCOMPARE(int(decoded.outcome), int(expected));
    }

    // Files damaged at random: every decoder returns, and what it returns is
    // a picture no larger than asked for (run under the sanitizers too).
    void damagedFilesAreDecodedSafely_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Decode>("decode");
        const QImage opaque = scene(1000, 760, false);
        // The larger picture is the row meant for the DC-coefficient path; the 300 x 228 one goes
        // through libjpeg.
        QTest::newRow("JPEG, an eighth from the DC coefficients")
            << written(opaque, "jpeg") << Decode(decodeJpegScaled);
        QTest::newRow("JPEG through libjpeg") << written(opaque.scaled(300, 228), "jpeg") << Decode(decodeJpegScaled);
        QTest::newRow("PNG") << written(scene(300, 228, true), "png") << Decode(decodePngReduced);
        QTest::newRow("PNG palette") << written(opaque.scaled(300, 228).convertToFormat(QImage::Format_Indexed8), "png")
                                     << Decode(decodePngReduced);
        QTest::newRow("PNG interlaced") << throughVips(opaque.scaled(300, 228), ".png", "[interlace]")
                                        << Decode(decodePngReduced);
        QTest::newRow("TIFF") << written(opaque.scaled(300, 228), "tiff") << Decode(decodeTiffStrips);
        const QByteArray psd = throughMagick(opaque.scaled(300, 228), { "-depth", "8", "-compress", "RLE" }, "psd");
        if (!psd.isEmpty())
            QTest::newRow("PSD") << psd << Decode(decodePsdComposite);
    }
    void damagedFilesAreDecodedSafely()
    {
        QFETCH(QByteArray, file);
        QFETCH(Decode, decode);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/damaged";
        // A fixed seed makes every run apply the same 150 damaged copies.
        QRandomGenerator random(2024);
        for (int round = 0; round < 150; ++round) {
            const QByteArray damaged = Fixtures::damaged(file, random, 400);
            QVERIFY(Fixtures::writeBytes(path, damaged));
            const int descriptor = ::open(path.constData(), O_RDONLY);
            const FormatDecode decoded = decode(descriptor, 100);
            ::close(descriptor);
            // Outcomes other than a picture only need to return; a picture must be non-null, have
            // a full size and stay within 4 * 1024 * 1024 = 4194304 pixels, with the product taken
            // in qint64.
            if (decoded.outcome == FormatDecode::Outcome::picture) {
                const QImage& picture = decoded.picture.picture;
                QVERIFY(!picture.isNull());
                QVERIFY(!decoded.picture.fullSize.isEmpty());
                QVERIFY(qint64(picture.width()) * picture.height() <= 4 * 1024 * 1024);
            }
        }
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application; QPainter on a QImage still works.
QTEST_GUILESS_MAIN(TestFormatDecoders)
#include "test_formatdecoders.moc"
