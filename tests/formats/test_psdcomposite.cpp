#include "fixtures.h"
#include "formats/imagedecoders.h"
#include "formats/openasimagemodule.h"
#include "formats/psdcomposite.h"
#include "formats/thumbnailgeometry.h"
#include "formats/thumbnailmaker.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

// The merged picture of a Photoshop file in every colour mode, depth and
// compression, from files a small writer makes here and from files
// Photoshop and GIMP wrote, and the routes that bring a Photoshop file to it.
namespace {

enum Mode { bitmap = 0, grey = 1, indexed = 2, rgb = 3, cmyk = 4, multichannel = 7, duotone = 8, lab = 9 };
enum Compression { raw = 0, packBits = 1, deflate = 2, deflatePredicted = 3 };

void put(QByteArray& out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

QByteArray resource(int id, const QByteArray& data)
{
    QByteArray block("8BIM");
    put(block, quint64(id), 2);
    put(block, 0, 2); // empty name, padded to two bytes
    put(block, quint64(data.size()), 4);
    block += data;
    if (data.size() % 2)
        block.append('\0');
    return block;
}

// The layer and mask section of a file without layers, with one global
// block: "Mtrn" and its kin mark a transparent merged picture.
QByteArray layerSectionWith(const char* key, int version)
{
    QByteArray section;
    put(section, 0, version == 2 ? 8 : 4); // layer info
    put(section, 0, 4); // global layer mask
    section += QByteArray("8BIM") + key;
    put(section, 0, version == 2 ? 8 : 4);
    return section;
}

// A file as the simplest writer makes it: header, colour mode data,
// resources, a layer section and the merged picture, whose four quadrants
// (top left, top right, bottom left, bottom right) are each of one colour.
struct Psd {
    int version = 1;
    Mode mode = rgb;
    int depth = 8;
    Compression compression = raw;
    int width = 240;
    int height = 160;
    // Each quadrant's stored value of each channel, as a fraction of the
    // depth's full scale; at 32 bits the float itself, at 1 bit 1 for black.
    QList<QList<double>> quadrants;
    QByteArray colourModeData;
    QByteArray resources;
    QByteArray layers;

    int channels() const { return int(quadrants.first().size()); }
    int rowBytes() const { return depth == 1 ? (width + 7) / 8 : width * depth / 8; }

    QByteArray row(int channel, int y) const
    {
        QByteArray bytes;
        const int top = y < height / 2 ? 0 : 2;
        for (int x = 0; x < width; ++x) {
            const double value = quadrants[top + (x < width / 2 ? 0 : 1)][channel];
            if (depth == 8)
                put(bytes, quint64(std::lround(value * 255)), 1);
            else if (depth == 16)
                put(bytes, quint64(std::lround(value * 65535)), 2);
            else if (depth == 32)
                put(bytes, std::bit_cast<quint32>(float(value)), 4);
            else if (x % 8 == 0)
                bytes.append('\0');
            if (depth == 1 && value >= 0.5)
                bytes[x / 8] = char(bytes[x / 8] | (0x80 >> (x % 8)));
        }
        return bytes;
    }

    QByteArray write() const
    {
        QByteArray file("8BPS");
        put(file, quint64(version), 2);
        put(file, 0, 6);
        put(file, quint64(channels()), 2);
        put(file, quint64(height), 4);
        put(file, quint64(width), 4);
        put(file, quint64(depth), 2);
        put(file, quint64(mode), 2);
        put(file, quint64(colourModeData.size()), 4);
        file += colourModeData;
        put(file, quint64(resources.size()), 4);
        file += resources;
        put(file, quint64(layers.size()), version == 2 ? 8 : 4);
        file += layers;
        put(file, quint64(compression), 2);
        QByteArray rows;
        QByteArray counts;
        for (int c = 0; c < channels(); ++c) {
            for (int y = 0; y < height; ++y) {
                QByteArray stored = row(c, y);
                if (compression == packBits) {
                    stored = packed(stored);
                    put(counts, quint64(stored.size()), version == 2 ? 4 : 2);
                } else if (compression == deflatePredicted) {
                    stored = predicted(stored);
                }
                rows += stored;
            }
        }
        if (compression == deflate || compression == deflatePredicted)
            rows = qCompress(rows).mid(4); // without Qt's length in front: a zlib stream
        return file + counts + rows;
    }

    // PackBits: runs of three or more equal bytes repeated, the rest literal.
    static QByteArray packed(const QByteArray& row)
    {
        QByteArray out;
        qsizetype at = 0;
        while (at < row.size()) {
            qsizetype run = 1;
            while (at + run < row.size() && run < 128 && row[at + run] == row[at])
                ++run;
            if (run >= 3) {
                out.append(char(1 - run));
                out.append(row[at]);
                at += run;
                continue;
            }
            qsizetype literal = 0;
            while (at + literal < row.size() && literal < 128
                && !(at + literal + 2 < row.size() && row[at + literal] == row[at + literal + 1]
                    && row[at + literal] == row[at + literal + 2]))
                ++literal;
            out.append(char(literal - 1));
            out += row.mid(at, literal);
            at += literal;
        }
        return out;
    }

    // Each sample as its difference from the one before (32 bits: the
    // row's bytes regrouped first, every sample's first byte, then second...).
    QByteArray predicted(QByteArray row) const
    {
        if (depth == 32) {
            QByteArray grouped(row.size(), '\0');
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 4; ++k)
                    grouped[k * width + x] = row[4 * x + k];
            }
            row = grouped;
        }
        if (depth == 16) {
            for (int x = width - 1; x > 0; --x) {
                const quint16 value = quint16(uchar(row[2 * x]) << 8 | uchar(row[2 * x + 1]));
                const quint16 before = quint16(uchar(row[2 * x - 2]) << 8 | uchar(row[2 * x - 1]));
                const quint16 difference = quint16(value - before);
                row[2 * x] = char(difference >> 8);
                row[2 * x + 1] = char(difference);
            }
        } else {
            for (qsizetype i = row.size() - 1; i > 0; --i)
                row[i] = char(row[i] - row[i - 1]);
        }
        return row;
    }
};

QList<double> bytes(std::initializer_list<int> values)
{
    QList<double> fractions;
    for (const int value : values)
        fractions.append(value / 255.0);
    return fractions;
}

double linear(int srgb)
{
    const double value = srgb / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The picture as a thumbnail shows it: over black.
QImage overBlack(const QImage& picture)
{
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    QPainter(&shown).drawImage(0, 0, picture);
    return shown;
}

FormatDecode decodeBytes(const QByteArray& file, int side)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/picture.psd";
    if (!Fixtures::writeBytes(path, file))
        return {};
    const int descriptor = ::open(path.constData(), O_RDONLY);
    const FormatDecode decoded = decodePsdComposite(descriptor, side);
    ::close(descriptor);
    return decoded;
}

QString compressionName(Compression compression)
{
    const char* names[] = { "raw", "PackBits", "deflate", "deflate with prediction" };
    return QString::fromLatin1(names[compression]);
}

// Peak signal-to-noise ratio of two pictures of one size, over red, green
// and blue; infinite when they are equal.
double psnr(const QImage& first, const QImage& second)
{
    double sum = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            for (const int d : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q) })
                sum += d * d;
        }
    }
    const double mean = sum / (3.0 * first.width() * first.height());
    return mean == 0 ? qInf() : 10 * std::log10(255.0 * 255.0 / mean);
}

QString colourText(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

// The first quadrant whose centre (of a 150 x 100 thumbnail) is further than
// tolerance from the expected colour in any channel, described; empty when
// all four are near.
QString quadrantMismatch(const QImage& shown, const QList<QRgb>& expected, int tolerance)
{
    const QPoint centres[] = { { 37, 25 }, { 112, 25 }, { 37, 75 }, { 112, 75 } };
    for (int i = 0; i < 4; ++i) {
        const QRgb made = shown.pixel(centres[i]);
        const QRgb wanted = expected[i];
        const int difference = std::max({ qAbs(qRed(made) - qRed(wanted)), qAbs(qGreen(made) - qGreen(wanted)),
            qAbs(qBlue(made) - qBlue(wanted)) });
        if (difference > tolerance)
            return QStringLiteral("quadrant %1: %2, expected %3").arg(i).arg(colourText(made), colourText(wanted));
    }
    return {};
}

const QString dataFolder = QStringLiteral(LUMIGRID_SOURCE_DIR "/tests/data/psd/");

} // namespace

Q_DECLARE_METATYPE(Psd)

class TestPsdComposite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(VIPS_INIT("test_psdcomposite") == 0); }

    // Each quadrant's colour, drawn over black, after a reduction to about
    // 100 pixels (150 x 100). CMYK and Lab colours are Little CMS's for the
    // inks under Ghostscript's default_cmyk.icc and for CIE Lab (D50), each
    // to sRGB, perceptual.
    void quadrantColours_data()
    {
        QTest::addColumn<Psd>("file");
        QTest::addColumn<QList<QRgb>>("expected");
        QTest::addColumn<int>("tolerance");

        const QList<QRgb> colours { qRgb(230, 20, 40), qRgb(20, 160, 60), qRgb(30, 60, 200), qRgb(250, 250, 250) };
        const QList<QList<double>> rgbQuadrants { bytes({ 230, 20, 40 }), bytes({ 20, 160, 60 }),
            bytes({ 30, 60, 200 }), bytes({ 250, 250, 250 }) };
        const QList<QList<double>> linearQuadrants {
            { linear(230), linear(20), linear(40) },
            { linear(20), linear(160), linear(60) },
            { linear(30), linear(60), linear(200) },
            { linear(250), linear(250), linear(250) },
        };
        const QList<QRgb> greys { qRgb(24, 24, 24), qRgb(100, 100, 100), qRgb(173, 173, 173), qRgb(255, 255, 255) };
        const QList<QList<double>> greyQuadrants { bytes({ 24 }), bytes({ 100 }), bytes({ 173 }), bytes({ 255 }) };
        // No ink, cyan, magenta and yellow, a mix; stored as 255 - ink.
        const QList<QList<double>> inks { bytes({ 255, 255, 255, 255 }), bytes({ 0, 255, 255, 255 }),
            bytes({ 255, 0, 0, 255 }), bytes({ 127, 191, 255, 223 }) };
        const QList<QRgb> printed { qRgb(255, 255, 255), qRgb(0, 175, 239), qRgb(237, 39, 45), qRgb(114, 151, 195) };
        // White, red, grey, blue in ICC's 8-bit Lab.
        const QList<QList<double>> labQuadrants { bytes({ 255, 128, 128 }), bytes({ 138, 209, 198 }),
            bytes({ 128, 128, 128 }), bytes({ 77, 148, 68 }) };
        const QList<QRgb> labColours { qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(119, 119, 119), qRgb(32, 64, 167) };

        const auto add = [](const QString& name, Psd file, const QList<QRgb>& expected, int tolerance) {
            QTest::newRow(qPrintable(name)) << file << expected << tolerance;
        };
        for (const int version : { 1, 2 }) {
            const QString form = version == 2 ? QStringLiteral("PSB ") : QString();
            for (const Compression compression : { raw, packBits, deflate, deflatePredicted }) {
                const QString how = QStringLiteral(", ") + compressionName(compression);
                Psd file;
                file.version = version;
                file.compression = compression;
                for (const int depth : { 8, 16, 32 }) {
                    file.depth = depth;
                    const QString bits = QStringLiteral(" %1 bits").arg(depth);
                    file.mode = rgb;
                    file.quadrants = depth == 32 ? linearQuadrants : rgbQuadrants;
                    add(form + "RGB" + bits + how, file, colours, 2);
                    file.mode = grey;
                    file.quadrants = greyQuadrants;
                    if (depth == 32) {
                        for (auto& quadrant : file.quadrants)
                            quadrant[0] = linear(int(std::lround(quadrant[0] * 255)));
                    }
                    add(form + "greyscale" + bits + how, file, greys, 2);
                    if (depth == 32)
                        continue;
                    file.mode = cmyk;
                    file.quadrants = inks;
                    add(form + "CMYK" + bits + how, file, printed, 6);
                    file.mode = lab;
                    file.quadrants = labQuadrants;
                    add(form + "Lab" + bits + how, file, labColours, 4);
                    file.mode = duotone;
                    file.quadrants = greyQuadrants;
                    add(form + "duotone" + bits + how, file, greys, 1);
                    // Inks in order: cyan, magenta, yellow, black.
                    file.mode = multichannel;
                    file.quadrants = inks;
                    add(form + "multichannel, four inks" + bits + how, file, printed, 6);
                    file.quadrants = { bytes({ 255, 255 }), bytes({ 0, 255 }), bytes({ 255, 0 }), bytes({ 0, 0 }) };
                    add(form + "multichannel, two inks" + bits + how, file,
                        { qRgb(255, 255, 255), qRgb(0, 175, 239), qRgb(236, 20, 141), qRgb(53, 55, 148) }, 6);
                }
                if (compression == deflatePredicted)
                    continue; // not defined for 1 bit
                file.depth = 1;
                file.mode = bitmap;
                file.quadrants = { { 1 }, { 0 }, { 0 }, { 1 } };
                add(form + "bitmap" + how, file,
                    { qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(0, 0, 0) }, 0);
            }
        }

        Psd palette;
        palette.mode = indexed;
        palette.compression = packBits;
        palette.colourModeData = QByteArray(768, '\0');
        const int entries[] = { 3, 100, 200, 255 };
        for (int i = 0; i < 4; ++i) {
            palette.colourModeData[entries[i]] = char(qRed(colours[i]));
            palette.colourModeData[256 + entries[i]] = char(qGreen(colours[i]));
            palette.colourModeData[512 + entries[i]] = char(qBlue(colours[i]));
            palette.quadrants.append(QList<double> { entries[i] / 255.0 });
        }
        add("indexed", palette, colours, 0);
        palette.resources = resource(1047, QByteArray::fromHex("00c8")); // entry 200 transparent
        add("indexed with a transparent entry", palette, { colours[0], colours[1], qRgb(0, 0, 0), colours[3] }, 0);
    }
    void quadrantColours()
    {
        QFETCH(Psd, file);
        QFETCH(QList<QRgb>, expected);
        QFETCH(int, tolerance);
        const FormatDecode decoded = decodeBytes(file.write(), 100);
        QCOMPARE(int(decoded.outcome), int(FormatDecode::Outcome::picture));
        QCOMPARE(decoded.picture.fullSize, QSize(file.width, file.height));
        QCOMPARE(decoded.picture.picture.size(), QSize(150, 100));
        const QImage shown = overBlack(decoded.picture.picture);
        const QString mismatch = quadrantMismatch(shown, expected, tolerance);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The first channel after the colours is the transparency when the file
    // says so, or says nothing of its channels and has no layers; drawn over
    // black. Photoshop and GIMP store the colours blended over white there,
    // ImageMagick straight.
    void transparency_data()
    {
        QTest::addColumn<Psd>("file");
        QTest::addColumn<QList<QRgb>>("expected");

        const int colour[4][3] = { { 230, 20, 40 }, { 20, 160, 60 }, { 30, 60, 200 }, { 250, 250, 250 } };
        const int coverage[4] = { 255, 128, 0, 64 };
        Psd straight;
        straight.compression = packBits;
        Psd blended = straight;
        QList<QRgb> overBlack;
        QList<QRgb> opaque;
        for (int i = 0; i < 4; ++i) {
            const double a = coverage[i] / 255.0;
            QList<double> plain, mixed;
            for (const int value : colour[i]) {
                plain.append(value / 255.0);
                mixed.append((value * a + 255 * (1 - a)) / 255.0);
            }
            straight.quadrants.append(plain + QList<double> { a });
            blended.quadrants.append(mixed + QList<double> { a });
            const auto premultiplied = [&](int value) { return int(std::lround(value * a)); };
            overBlack.append(
                qRgb(premultiplied(colour[i][0]), premultiplied(colour[i][1]), premultiplied(colour[i][2])));
            opaque.append(qRgb(colour[i][0], colour[i][1], colour[i][2]));
        }
        QTest::newRow("straight, no layers (ImageMagick)") << straight << overBlack;
        Psd file = blended;
        file.resources = resource(1053, QByteArray::fromHex("00000000"));
        QTest::newRow("blended, identified as the transparency") << file << overBlack;
        file.resources.clear();
        file.layers = layerSectionWith("Mtrn", 1);
        QTest::newRow("blended, merged transparency marked") << file << overBlack;
        file.version = 2;
        file.layers = layerSectionWith("Mtrn", 2);
        QTest::newRow("PSB, blended, merged transparency marked") << file << overBlack;
        file = blended;
        file.depth = 16;
        file.layers = layerSectionWith("Mt16", 1);
        QTest::newRow("16 bits, blended, merged transparency marked") << file << overBlack;
        file = straight;
        file.resources = resource(1053, QByteArray::fromHex("00000007"));
        QTest::newRow("a saved selection, identified") << file << opaque;
        file.resources = resource(1006,
            QByteArray("\x07"
                       "Alpha 1",
                8));
        QTest::newRow("a named channel, no layers") << file << opaque;

        // Grey, CMYK and Lab blended over their white.
        file = Psd();
        file.compression = packBits;
        file.resources = resource(1053, QByteArray::fromHex("00000000"));
        file.mode = grey;
        // 0.7 over white at half coverage is 0.4 grey: 0.2 over black.
        file.quadrants = { { 1.0, 1.0 }, { 0.7, 0.5 }, { 1.0, 0.0 }, { 0.6, 1.0 } };
        QTest::newRow("greyscale, blended")
            << file << QList<QRgb> { qRgb(255, 255, 255), qRgb(51, 51, 51), qRgb(0, 0, 0), qRgb(153, 153, 153) };
        file.mode = cmyk;
        file.quadrants = { { 0.0, 1.0, 1.0, 1.0, 1.0 }, { 0.5, 1.0, 1.0, 1.0, 0.5 }, { 1.0, 1.0, 1.0, 1.0, 0.0 },
            { 1.0, 0.0, 0.0, 1.0, 1.0 } };
        QTest::newRow("CMYK, blended") << file
                                       << QList<QRgb> { qRgb(0, 175, 239), qRgb(0, 88, 120), qRgb(0, 0, 0),
                                              qRgb(237, 39, 45) };
        file.mode = lab;
        const auto blend = [](int value, double a, int white) { return (value * a + white * (1 - a)) / 255.0; };
        file.quadrants = { { blend(138, 0.5, 255), blend(209, 0.5, 128), blend(198, 0.5, 128), 0.5 },
            { 128 / 255.0, 0.5, 0.5, 1.0 }, { 1.0, 0.5, 0.5, 0.0 }, { 1.0, 0.5, 0.5, 1.0 } };
        QTest::newRow("Lab, blended") << file
                                      << QList<QRgb> { qRgb(128, 0, 0), qRgb(119, 119, 119), qRgb(0, 0, 0),
                                             qRgb(255, 255, 255) };
        // A spot colour beside the inks, named and shown in its colour.
        file.mode = cmyk;
        file.resources = resource(1077, QByteArray(17, '\0'));
        file.quadrants = { { 0.0, 1.0, 1.0, 1.0, 0.0 }, { 1.0, 1.0, 1.0, 1.0, 0.3 }, { 1.0, 1.0, 1.0, 1.0, 0.0 },
            { 1.0, 0.0, 0.0, 1.0, 1.0 } };
        QTest::newRow("CMYK with a spot colour")
            << file << QList<QRgb> { qRgb(0, 175, 239), qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(237, 39, 45) };
    }
    void transparency()
    {
        QFETCH(Psd, file);
        QFETCH(QList<QRgb>, expected);
        const FormatDecode decoded = decodeBytes(file.write(), 100);
        QCOMPARE(int(decoded.outcome), int(FormatDecode::Outcome::picture));
        const QImage shown = overBlack(decoded.picture.picture);
        const QString mismatch = quadrantMismatch(shown, expected, 6);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The EXIF orientation among the resources turns the picture upright.
    void orientation()
    {
        Psd file;
        file.quadrants = { bytes({ 255, 0, 0 }), bytes({ 0, 255, 0 }), bytes({ 0, 0, 255 }), bytes({ 0, 0, 0 }) };
        // A big-endian TIFF directory of one entry: orientation 6, turned a
        // quarter clockwise to be shown.
        file.resources = resource(1058, QByteArray::fromHex("4d4d002a00000008000101120003000000010006000000000000"));
        const FormatDecode decoded = decodeBytes(file.write(), 100);
        QCOMPARE(int(decoded.outcome), int(FormatDecode::Outcome::picture));
        QCOMPARE(decoded.picture.fullSize, QSize(160, 240));
        const QImage& picture = decoded.picture.picture;
        QCOMPARE(picture.size(), QSize(100, 150));
        // The stored top left (red) is now at the top right.
        QCOMPARE(QColor(picture.pixel(75, 37)), QColor(255, 0, 0));
        QCOMPARE(QColor(picture.pixel(25, 37)), QColor(0, 0, 255));
    }

    // A Photoshop file that does not add up gives no picture, and is left to
    // no other decoder.
    void brokenFilesGiveNoPicture_data()
    {
        QTest::addColumn<QByteArray>("file");
        Psd file;
        file.quadrants = { bytes({ 230, 20, 40 }), bytes({ 20, 160, 60 }), bytes({ 30, 60, 200 }), bytes({ 9, 9, 9 }) };
        file.compression = packBits;
        const QByteArray packed = file.write();
        QTest::newRow("cut short in the pixels") << packed.left(packed.size() * 2 / 3);
        QTest::newRow("cut short in the row lengths") << packed.left(40 + 3 * 160);
        QByteArray taller = packed;
        qToBigEndian<quint32>(10000, taller.data() + 14);
        QTest::newRow("taller than its data") << taller;
        QByteArray unknown = packed;
        unknown[39] = 4;
        QTest::newRow("an unknown compression") << unknown;
        file.compression = deflate;
        const QByteArray deflated = file.write();
        QByteArray damaged = deflated;
        for (qsizetype i = 50; i < damaged.size(); i += 7)
            damaged[i] = char(damaged[i] ^ 0x5a);
        QTest::newRow("a damaged deflate stream") << damaged;
        QTest::newRow("a deflate stream cut short") << deflated.left(deflated.size() - 40);
        file.compression = raw;
        file.mode = cmyk;
        file.depth = 32;
        file.quadrants = { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } };
        QTest::newRow("CMYK at 32 bits") << file.write();
        file.mode = indexed;
        file.depth = 8;
        file.quadrants = { { 0 }, { 0 }, { 0 }, { 0 } };
        QTest::newRow("indexed without its colours") << file.write();
        file.mode = rgb;
        QTest::newRow("RGB with one channel") << file.write();
        file.mode = bitmap;
        QTest::newRow("bitmap at 8 bits") << file.write();
        QByteArray version = packed;
        version[5] = 3;
        QTest::newRow("version 3") << version;
    }
    void brokenFilesGiveNoPicture()
    {
        QFETCH(QByteArray, file);
        QCOMPARE(int(decodeBytes(file, 100).outcome), int(FormatDecode::Outcome::failed));
    }

    // Files damaged at random in every part the reader parses: it returns,
    // and what it returns is a picture no larger than asked for (run under
    // the sanitizers too).
    void damagedFilesAreReadSafely_data()
    {
        QTest::addColumn<Psd>("file");
        Psd file;
        file.width = 120;
        file.height = 90;
        file.version = 2;
        file.mode = cmyk;
        file.depth = 16;
        file.compression = packBits;
        file.quadrants = { { 0.1, 0.2, 0.3, 0.4, 1.0 }, { 0.9, 0.8, 0.7, 0.6, 0.5 }, { 0.5, 0.5, 0.5, 0.5, 0.0 },
            { 1.0, 0.0, 1.0, 0.0, 0.2 } };
        file.layers = layerSectionWith("Mtrn", 2);
        QTest::newRow("PSB CMYK 16 bits with transparency, PackBits") << file;
        file.version = 1;
        file.mode = lab;
        file.depth = 8;
        file.compression = deflatePredicted;
        file.quadrants = { { 0.1, 0.2, 0.3, 1.0 }, { 0.9, 0.8, 0.7, 0.5 }, { 0.5, 0.5, 0.5, 0.0 }, { 1, 0, 1, 0.2 } };
        file.layers.clear();
        file.resources = resource(1053, QByteArray::fromHex("00000000"))
            + resource(1058, QByteArray::fromHex("4d4d002a00000008000101120003000000010006000000000000"));
        QTest::newRow("Lab with transparency and an orientation, deflate with prediction") << file;
        file.mode = rgb;
        file.depth = 32;
        file.quadrants = { { 0.1, 0.2, 0.3 }, { 0.9, 2.0, 0.7 }, { 0.5, -1.0, 0.5 }, { 1, 0, 1 } };
        file.resources.clear();
        QTest::newRow("RGB 32 bits, deflate with prediction") << file;
        file.mode = indexed;
        file.depth = 8;
        file.compression = packBits;
        file.colourModeData = QByteArray(768, '\x40');
        file.resources = resource(1047, QByteArray::fromHex("0010"));
        file.quadrants = { { 0.0 }, { 0.5 }, { 16 / 255.0 }, { 1.0 } };
        QTest::newRow("indexed with a transparent entry, PackBits") << file;
        file.mode = bitmap;
        file.depth = 1;
        file.colourModeData.clear();
        file.resources.clear();
        file.quadrants = { { 1 }, { 0 }, { 0 }, { 1 } };
        QTest::newRow("bitmap, PackBits") << file;
        file.mode = multichannel;
        file.depth = 8;
        file.compression = deflate;
        file.quadrants = { { 0.1, 0.2 }, { 0.9, 0.8 }, { 0.5, 0.5 }, { 1, 0 } };
        QTest::newRow("multichannel, deflate") << file;
    }
    void damagedFilesAreReadSafely()
    {
        QFETCH(Psd, file);
        const QByteArray whole = file.write();
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/damaged.psd";
        QRandomGenerator random(2024);
        for (int round = 0; round < 200; ++round) {
            const QByteArray damaged = Fixtures::damaged(whole, random, 200);
            QVERIFY(Fixtures::writeBytes(path, damaged));
            const int descriptor = ::open(path.constData(), O_RDONLY);
            const FormatDecode decoded = decodePsdComposite(descriptor, 100);
            ::close(descriptor);
            QVERIFY(decoded.outcome != FormatDecode::Outcome::unsupported);
            if (decoded.outcome == FormatDecode::Outcome::picture) {
                const QImage& picture = decoded.picture.picture;
                QVERIFY(!picture.isNull());
                QVERIFY(!decoded.picture.fullSize.isEmpty());
                QVERIFY(qint64(picture.width()) * picture.height() <= 4 * 1024 * 1024);
            }
        }
    }

    void otherFilesAreLeftAlone()
    {
        QCOMPARE(int(decodeBytes(Fixtures::encode(QImage(8, 8, QImage::Format_RGB32), "png"), 100).outcome),
            int(FormatDecode::Outcome::otherFormat));
        QCOMPARE(int(decodeBytes("8BP", 100).outcome), int(FormatDecode::Outcome::otherFormat));
    }

    // Every way a thumbnail or the viewer reads a file brings a Photoshop
    // file, whatever its name and size, to this reader and never to libvips
    // (whose ImageMagick shows CMYK nearly black): the same pixels, or none.
    void everyRouteReadsTheMergedPicture_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("file");
        Psd file;
        file.mode = cmyk;
        file.compression = packBits;
        file.quadrants = { bytes({ 255, 255, 255, 255 }), bytes({ 0, 255, 255, 255 }), bytes({ 255, 0, 0, 255 }),
            bytes({ 127, 191, 255, 223 }) };
        const QByteArray small = file.write();
        QVERIFY(small.size() < 10240);
        QTest::newRow("small, named .psd") << QByteArray("small.psd") << small;
        QTest::newRow("no dot in the name") << QByteArray("picture") << small;
        file.width = 2400;
        file.height = 1600;
        file.compression = raw;
        const QByteArray large = file.write();
        QTest::newRow("large") << QByteArray("large.psd") << large;
        file.version = 2;
        QTest::newRow("PSB named .psd") << QByteArray("large.psd") << file.write();
        QTest::newRow("cut short") << QByteArray("broken.psd") << large.left(large.size() / 2);
        QTest::newRow("small, cut short") << QByteArray("small.psd") << small.left(small.size() - 100);
    }
    void everyRouteReadsTheMergedPicture()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        QVERIFY(Fixtures::writeBytes(path, file));
        const FormatDecode reader = decodeBytes(file, 100);
        const QImage expected = reader.outcome == FormatDecode::Outcome::picture
            ? overBlack(drawThumbnail(reader.picture.picture, reader.picture.fullSize, true))
            : QImage();
        const auto same = [&](const DecodedPicture& decoded) {
            if (decoded.isNull() || expected.isNull())
                return decoded.isNull() && expected.isNull();
            return overBlack(drawThumbnail(decoded.picture, decoded.fullSize, true)) == expected;
        };
        QVERIFY(same(OpenAsImageModule::importPicture(path, 100).picture));
        QVERIFY(same(OpenAsImageModule::importWithVips(path, 100).picture));
        QVERIFY(same(generalDecoder(path, 100)));
        QVERIFY(same(decodeBySizeClass(path, false, Decoders::forThumbnails())));
    }

    // Files Photoshop and GIMP wrote (psd-tools' test files, see SOURCES),
    // read at full size, against ImageMagick's reading of them through the
    // same profiles. Where both read the colours the same way the two differ
    // by rounding (49 dB and more: about one level). Lab differs more, as
    // ImageMagick takes Lab's white to be D65 where Photoshop's is D50 (both
    // files 33 dB), and so do CMYK's shadows, up to ten levels: ImageMagick's
    // sRGB is Ghostscript's version 2 profile, towards which Little CMS does
    // not scale the perceptual black as it does towards its own (32 dB). A
    // reader that swaps, inverts or misplaces a channel stays below 20 dB.
    void photoshopFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("least");
        const std::pair<const char*, double> files[] = {
            { "4x4_8bit_rgb.psd", 48 },
            { "4x4_16bit_rgb.psd", 48 },
            { "4x4_32bit_rgb.psd", 45 },
            { "4x4_8bit_grayscale.psd", 45 },
            { "4x4_32bit_grayscale.psd", 45 },
            { "4x4_1bit_bitmap.psd", 48 },
            { "4x4_8bit_duotone.psd", 48 },
            { "4x4_8bit_cmyk_without_profile.psd", 30 },
            { "4x4_8bit_lab.psd", 30 },
            { "4x4_16bit_lab.psd", 30 },
            { "4x4_8bit_rgba.psd", 48 },
            { "north_america_newspaper.psd", 48 },
            { "16bit5x5.psb", 45 },
            { "32bit5x5.psb", 45 },
            { "transparentbg-gimp.psd", 45 },
        };
        for (const auto& [name, least] : files)
            QTest::newRow(name) << QString::fromLatin1(name) << least;
    }
    void photoshopFiles()
    {
        QFETCH(QString, name);
        QFETCH(double, least);
        const int descriptor = ::open(QFile::encodeName(dataFolder + name).constData(), O_RDONLY);
        QVERIFY(descriptor >= 0);
        const FormatDecode decoded = decodePsdComposite(descriptor, 0);
        ::close(descriptor);
        QCOMPARE(int(decoded.outcome), int(FormatDecode::Outcome::picture));
        const QImage reference(dataFolder + name + QStringLiteral(".png"));
        QVERIFY(!reference.isNull());
        QCOMPARE(decoded.picture.picture.size(), reference.size());
        const double measured = psnr(overBlack(decoded.picture.picture), overBlack(reference));
        QVERIFY2(measured >= least, qPrintable(QString::number(measured)));
    }
};

QTEST_GUILESS_MAIN(TestPsdComposite)
#include "test_psdcomposite.moc"
