/*
 * Tests decodeForScreen, which takes a path as file-system bytes and a screen size and returns the
 * picture fitted to that screen, or a null image when it cannot decode it. Each test writes its
 * input into a QTemporaryDir, then checks the decoded size, a sampled pixel or the null result.
 * Inputs cover several formats, sizes above Qt's allocation limit, palettes, EXIF orientation,
 * names that are not UTF-8, truncated files and paths that cannot be read. init runs before every
 * test because decoding can change a limit that the whole process shares.
 */
#include "fixtures.h"
#include "formats/picturedecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A picture of one colour, written in the given format; the path as the
// catalogue keeps it, in the file system's own bytes.
QByteArray writePicture(const QTemporaryDir& dir, const QString& name, QSize size, const char* format,
    QRgb colour = 0xff2080c0, QImage::Format pixels = QImage::Format_RGB32)
{
    // The picture is a single colour, so any pixel sampled after scaling should still match it
    // within closeTo's tolerance.
    QImage image(size, pixels);
    image.fill(colour);
    const QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    // qFatal stops the whole run instead of failing one row, so a format the writer cannot produce
    // is never mistaken for a decoder result.
    if (!writer.write(image))
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(writer.errorString()));
    return QFile::encodeName(path);
}

bool closeTo(QRgb a, QRgb b)
{
    // Allows up to 8 levels per channel for JPEG loss and scaling filters; alpha is not compared.
    return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8 && qAbs(qBlue(a) - qBlue(b)) <= 8;
}

} // namespace

class TestPictureDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Decoding a TIFF raises Qt's limit for the whole program; each test
    // starts from Qt's default.
    void init() { QImageReader::setAllocationLimit(128); }

    void decodesFittedToTheScreen_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("shown");

        QTest::newRow("jpeg, smaller") << QByteArray("jpeg") << QSize(640, 480) << QSize(1024, 768) << QSize(640, 480);
        // 1600 x 1600 is first fitted to the width as 1024 x 1024, which is still taller than 768,
        // so it is fitted again to 768 x 768.
        QTest::newRow("jpeg, wider and higher")
            << QByteArray("jpeg") << QSize(1600, 1600) << QSize(1024, 768) << QSize(768, 768);
        // 2000 * 1280 / 3000 is 853.33, so the height is rounded to 853 and is one less than the
        // screen's 854.
        QTest::newRow("jpeg, off the DCT steps")
            << QByteArray("jpeg") << QSize(3000, 2000) << QSize(1280, 854) << QSize(1280, 853);
        QTest::newRow("png, too high") << QByteArray("png") << QSize(900, 1800) << QSize(1440, 900) << QSize(450, 900);
        QTest::newRow("tiff, too wide") << QByteArray("tiff") << QSize(2048, 1024) << QSize(1024, 768)
                                        << QSize(1024, 512);
        // 10 * 1024 / 1025 is 9.99, which rounds back to 10 rows.
        QTest::newRow("bmp, one pixel wider")
            << QByteArray("bmp") << QSize(1025, 10) << QSize(1024, 768) << QSize(1024, 10);
    }
    void decodesFittedToTheScreen()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, picture);
        QFETCH(QSize, screen);
        QFETCH(QSize, shown);

        QTemporaryDir dir;
        const QRgb colour = 0xff2080c0;
        const QByteArray path = writePicture(dir, QStringLiteral("picture.") + format, picture, format, colour);
        const QImage image = decodeForScreen(path, screen, Fixtures::jpegName(path));
        QCOMPARE(image.size(), shown);
        // The centre lies inside the picture for every row, well away from any edge.
        QVERIFY(closeTo(image.pixel(shown.width() / 2, shown.height() / 2), colour));
        // Depth is checked only when the picture was scaled; a picture shown at its own size may
        // keep its decoder's depth.
        if (shown != picture)
            QCOMPARE(image.depth(), 32);
    }

    // Qt refuses to allocate more than 128 MB for a picture by default; at
    // full size these need 144 MB or more.
    void bigPicturesStillOpen_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("decodedSmall");
        // 8000 x 6000 on 1920 x 1080 is first fitted to 1920 x 1440, then to the height, giving
        // 1440 x 1080.
        QTest::newRow("48 MP jpeg") << QByteArray("jpeg") << QSize(8000, 6000) << QSize(1440, 1080) << true;
        // "jpg" is both the writer's format and the file's extension, so the path ends in .jpg
        // instead of .jpeg.
        QTest::newRow("48 MP jpeg named .jpg") << QByteArray("jpg") << QSize(8000, 6000) << QSize(1440, 1080) << true;
        QTest::newRow("48 MP png") << QByteArray("png") << QSize(8000, 6000) << QSize(1440, 1080) << false;
        QTest::newRow("48 MP tiff") << QByteArray("tiff") << QSize(8000, 6000) << QSize(1440, 1080) << false;
    }
    void bigPicturesStillOpen()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        QFETCH(bool, decodedSmall);
        QTemporaryDir dir;
        const QByteArray path
            = writePicture(dir, QStringLiteral("big.") + format, picture, format, 0xff808080, QImage::Format_RGB888);
        // Rows with decodedSmall false check only the size, because decoding them may leave the
        // limit raised.
        QCOMPARE(decodeForScreen(path, QSize(1920, 1080), Fixtures::jpegName(path)).size(), shown);
        // A JPEG is shrunk by its decoder, so Qt's default limit is enough.
        if (decodedSmall)
            QCOMPARE(QImageReader::allocationLimit(), 128);
    }

    void palettePicturesKeepTheirColours_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::newRow("two colours") << int(QImage::Format_Mono);
        QTest::newRow("a palette") << int(QImage::Format_Indexed8);
    }
    void palettePicturesKeepTheirColours()
    {
        QFETCH(int, pixels);
        QTemporaryDir dir;
        // Left half red, right half blue.
        QImage image(2000, 1000, QImage::Format(pixels));
        // The two table entries give indexes 0 and 1 their colours; setPixel below stores indexes,
        // not colours.
        image.setColorTable({ qRgb(255, 0, 0), qRgb(0, 0, 255) });
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, x < 1000 ? 0 : 1);
        const QString path = dir.filePath(QStringLiteral("palette.png"));
        QVERIFY(image.save(path, "png"));
        const QImage shown = decodeForScreen(QFile::encodeName(path), QSize(1280, 1024), false);
        // 2000 x 1000 on 1280 x 1024 is fitted to the width at 0.64, giving 1280 x 640.
        QCOMPARE(shown.size(), QSize(1280, 640));
        // Column 300 maps back to about source column 469 and column 980 to about 1531, both far
        // from the red-blue boundary at 1000, so exact colours are expected.
        QCOMPARE(shown.pixel(300, 320), qRgb(255, 0, 0));
        QCOMPARE(shown.pixel(980, 320), qRgb(0, 0, 255));
    }

    void photoOrientationIsApplied_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        // The red strip is the leftmost 40 of 400 columns; it marks which way the picture was
        // turned.
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 40; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        // A camera's EXIF block: orientation 6, the picture is to be turned
        // a quarter clockwise for showing.
        static const char exifBlock[] = "Exif\x00\x00"
                                        "MM\x00\x2a\x00\x00\x00\x08"
                                        "\x00\x01"
                                        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                                        "\x00\x00\x00\x00";
        // sizeof - 1 drops the literal's terminating NUL while keeping the embedded NULs that a
        // plain C-string constructor would stop at.
        const QByteArray exif(exifBlock, sizeof exifBlock - 1);

        // In a JPEG, right after the start marker.
        QByteArray jpeg = Fixtures::encode(image, "jpeg", 95);
        // Inserted after the two start-marker bytes; the segment length 0x22 is 34, which covers
        // the two length bytes plus the 32 EXIF bytes.
        jpeg.insert(2, QByteArray("\xff\xe1\x00\x22", 4) + exif);
        QTest::newRow("JPEG, EXIF block") << jpeg << QStringLiteral("turned.jpg");

        // ImageMagick's PNG keeps it as text in hexadecimal, plain or
        // compressed.
        const QByteArray png = Fixtures::encode(image, "png");
        // 22 bytes is the 21-character keyword plus the NUL that ends a PNG text keyword.
        const QByteArray keyword("Raw profile type exif", 22);
        const QByteArray text
            = "\nexif\n" + QByteArray::number(exif.size()).rightJustified(8, ' ') + '\n' + exif.toHex() + '\n';
        // Eight signature bytes plus the 25-byte IHDR chunk (length, type, 13 data bytes, CRC), so
        // the new chunk goes right after IHDR.
        const qsizetype afterHeader = 8 + 25;
        QTest::newRow("PNG, ImageMagick's EXIF text")
            << png.left(afterHeader) + Fixtures::pngChunk("tEXt", keyword + text) + png.mid(afterHeader)
            << QStringLiteral("turned.png");
        QTest::newRow("PNG, ImageMagick's EXIF text compressed") << png.left(afterHeader)
                + Fixtures::pngChunk("zTXt", keyword + QByteArray(1, '\0') + qCompress(text).mid(4))
                + png.mid(afterHeader) << QStringLiteral("turned.png");
    }
    void photoOrientationIsApplied()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        QVERIFY(Fixtures::writeBytes(path, file));

        // Stored 400 x 200, shown upright as 200 x 400, which a 300 x 300
        // screen shrinks to 150 x 300; the red left edge turns to the top.
        const QImage shown = decodeForScreen(path, QSize(300, 300), Fixtures::jpegName(path));
        QCOMPARE(shown.size(), QSize(150, 300));
        // Rotated, the 40 red columns become the top 40 rows; scaled by 0.75 they are 30 rows, so
        // row 5 is red and row 290 blue.
        QVERIFY(closeTo(shown.pixel(75, 5), qRgb(255, 0, 0)));
        QVERIFY(closeTo(shown.pixel(75, 290), qRgb(0, 0, 255)));
    }

    // Qt has no Photoshop decoder; the picture still opens, fitted.
    void photoshopPictureOpens()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("layers.psd"));
        // QProcess::execute returns a nonzero status both when the program fails and when it
        // cannot be started, and either case skips the test.
        const int status = QProcess::execute(QStringLiteral("/usr/bin/convert"),
            { QStringLiteral("-size"), QStringLiteral("3000x1000"), QStringLiteral("xc:#2080c0"), path });
        if (status != 0)
            QSKIP("ImageMagick cannot write a Photoshop file here");
        const QImage shown = decodeForScreen(QFile::encodeName(path), QSize(1024, 768), false);
        // 1000 * 1024 / 3000 is 341.33, so 3000 x 1000 becomes 1024 x 341.
        QCOMPARE(shown.size(), QSize(1024, 341));
        QCOMPARE(shown.depth(), 32);
        QVERIFY(closeTo(shown.pixel(512, 170), 0xff2080c0));
    }

    void opensNamesThatAreNotUtf8()
    {
        QTemporaryDir dir;
        // Bytes 0xe9 and 0xff are not valid UTF-8, so the path is built as raw bytes and never
        // passes through QString.
        const QByteArray path = QFile::encodeName(dir.path()) + "/caf\xe9-\xff.png";
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::green);
        {
            // fopen takes the bytes exactly as given; QFile wraps the open FILE* without taking
            // ownership, so it is closed before fclose.
            FILE* file = fopen(path.constData(), "wb");
            QVERIFY(file);
            QFile out;
            QVERIFY(out.open(file, QIODevice::WriteOnly));
            QVERIFY(image.save(&out, "png"));
            out.close();
            fclose(file);
        }
        QCOMPARE(decodeForScreen(path, QSize(1024, 768), Fixtures::jpegName(path)).size(), QSize(20, 10));
    }

    // A GIF's frame is 24 x 16 but its canvas 24 x 9488: the decoder's size
    // before reading says one, the picture it gives the other. The picture
    // still fits the screen.
    void pictureLargerThanItsHeaderSaysStillFits()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/tall.gif";
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64(
            "R0lGODlhGAAQJfMAAP8AAO4AEd0AIswAM7sARKoAVZkAZogAd3cAiGYAmVUAqkQAuzMAzCIA3REA7gAA/yH5BAAAAAAALAAAAAAYABAAAA"
            "RcEMhJq50h6827FmAojmQ4nGh4bht87//A3mFILBqPRIRyyWx2y80uvuCweAxmmM/otPo2NTUzNbjbQa/b7/j6Lc/v+/98EQA7"));
        file.close();
        const QImage shown = decodeForScreen(path, QSize(1280, 1024), Fixtures::jpegName(path));
        QVERIFY(!shown.isNull());
        // On failure the message reports the size that was actually returned.
        QVERIFY2(shown.width() <= 1280 && shown.height() <= 1024,
            qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    }

    // A download that stopped halfway: the rows that arrived show, as in the
    // file's thumbnail.
    void pngCutShortShowsItsFirstRows()
    {
        QImage original(300, 200, QImage::Format_RGB32);
        // The fixed seed makes the run repeatable, and random pixels barely compress, so half the
        // file holds roughly the first half of the rows, and row 10 is among them.
        QRandomGenerator noise(7);
        for (int y = 0; y < original.height(); ++y) {
            for (int x = 0; x < original.width(); ++x)
                original.setPixel(x, y, 0xff000000u | (noise.generate() & 0xffffffu));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && original.save(&buffer, "png"));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("cut.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes.left(bytes.size() / 2));
        file.close();

        const QImage shown = decodeForScreen(QFile::encodeName(file.fileName()), QSize(1024, 768), false);
        // The result keeps the full size even though the rows after the cut never arrived; only
        // rows that arrived are compared.
        QCOMPARE(shown.size(), original.size());
        for (int x = 0; x < original.width(); x += 37)
            QCOMPARE(shown.pixel(x, 10), original.pixel(x, 10));
    }

    void whatCannotBeDecodedIsNull_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        // Empty content writes no file at all, so the path does not exist.
        QTest::newRow("gone") << QByteArray("gone.jpg") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("notes.jpg") << QByteArray("just some text\n");
        // The explicit length of 10 keeps the embedded NUL bytes; this is only the start of a JPEG
        // header.
        QTest::newRow("cut short") << QByteArray("cut.jpg") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
        QTest::newRow("a folder") << QByteArray("folder.png") << QByteArray();
    }
    void whatCannotBeDecodedIsNull()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(name));
        // The name ends in .png but the path is made a directory, so opening it as a file must
        // fail.
        if (name.startsWith("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
        else if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QVERIFY(decodeForScreen(QFile::encodeName(path), QSize(1024, 768), Fixtures::jpegName(QFile::encodeName(path)))
                    .isNull());
    }

    void emptyOrBrokenPathsAreNull()
    {
        QVERIFY(decodeForScreen(QByteArray(), QSize(1024, 768), false).isNull());
        // The bytes after a NUL would otherwise be silently cut off.
        QTemporaryDir dir;
        const QByteArray path = writePicture(dir, QStringLiteral("a.png"), QSize(4, 4), "png");
        // The explicit size of 3 keeps the NUL, so the path is a.png followed by "\0/x"; it must
        // give null rather than open a.png.
        QVERIFY(decodeForScreen(path + QByteArray("\0/x", 3), QSize(1024, 768), false).isNull());
    }
};

QTEST_GUILESS_MAIN(TestPictureDecoder)
#include "test_picturedecoder.moc"
