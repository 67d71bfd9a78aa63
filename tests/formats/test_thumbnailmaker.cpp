/*
 * Checks the path from a file on disk to a catalogue entry: where thumbnailPlacement puts a
 * picture in the square, how drawThumbnail paints it on black at ratio 1 and 2, and how
 * thumbnailRatio and thumbnailSideFor pick a side for a screen. It also checks where sizeClass
 * draws its byte limits and which decoders makeEntry asks, in what order, for each size class and
 * JPEG flag. RecordingDecoders stands in for the real decoders and logs each call. fileOfLength
 * makes files whose only relevant property is their length. The later tests give makeEntry the
 * real Decoders::forThumbnails() with encoded, damaged, turned, unreadable and oddly named files.
 */
#include "catalogue/acceptedfile.h"
#include "fixtures.h"
#include "formats/openasimagemodule.h"
#include "formats/thumbnailgeometry.h"
#include "formats/thumbnailmaker.h"

#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

namespace {

// A solid red picture. The fake decoders below return it at 10, 20 or 30 pixels a side, so the
// entry's size text shows which decoder's answer was kept.
QImage picture(int width, int height) { return Fixtures::solid(width, height, Qt::red); }

// Decoders that only record which of them was asked.
struct RecordingDecoders {
    // Names are appended in the order the decoders run and compared whole against the row's list,
    // so both which decoders ran and their order count.
    QStringList calls;
    // Each flag decides whether its decoder succeeds; only the general decoder succeeds by
    // default. The lambdas read the flags through this when they run, so a flag set after
    // decoders() is called but before makeEntry still takes effect.
    bool jpegReads = false;
    bool importerOpens = false;
    bool importerHasPicture = false;
    bool generalReads = true;

    // Builds the three decoders in the order general, JPEG, importer. Every lambda captures this,
    // so the RecordingDecoders must outlive any use of the returned Decoders. An empty
    // DecodedPicture means the decoder could not read the bytes. An ImportedPicture with opened
    // true but an empty picture means the importer opened the file and found nothing to show. That
    // case differs from a default ImportedPicture, which did not open the file at all.
    Decoders decoders()
    {
        return {
            [this](const QByteArray&) {
                calls << "general";
                return generalReads ? DecodedPicture { picture(10, 10), QSize(10, 10) } : DecodedPicture {};
            },
            [this](const QByteArray&) {
                calls << "jpeg";
                return jpegReads ? DecodedPicture { picture(20, 20), QSize(20, 20) } : DecodedPicture {};
            },
            [this](const QByteArray&) {
                calls << "importer";
                if (!importerOpens)
                    return ImportedPicture {};
                return ImportedPicture { true,
                    importerHasPicture ? DecodedPicture { picture(30, 30), QSize(30, 30) } : DecodedPicture {} };
            },
        };
    }
};

// Creates an empty file, then extends it with truncate to exactly length bytes of zeros, so a row
// can ask for 2000000 bytes without writing them. The fake decoders ignore the content, so only
// the length reaches the size class. Returns an empty array if either step fails, and the caller
// checks for that before use.
QByteArray fileOfLength(const QTemporaryDir& dir, const QByteArray& name, qint64 length)
{
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    if (!Fixtures::writeBytes(path, QByteArray()) || ::truncate(path.constData(), length) != 0)
        return {};
    return path;
}

} // namespace

class TestThumbnailMaker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Worked cases for a side of 100. Constrained, a larger picture is scaled to fit and centred,
    // and a smaller one keeps its size and is centred; unconstrained, it fills the square. 400x300
    // scales by 4 to 100x75, with top (100-75)/2 = 12.5 rounded to 13. 101x100 gives 100x99, with
    // top 0.5 rounded to 1. 10000x40 gives a height of 0.4, which becomes 0 and is raised to 1,
    // with top (100-1)/2 = 49.5 rounded to 50.
    void placement_data()
    {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<bool>("constrain");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("400x300: k 4, h 75, top round(12.5)") << QSize(400, 300) << true << QRect(0, 13, 100, 75);
        QTest::newRow("300x600: by height, w 50") << QSize(300, 600) << true << QRect(25, 0, 50, 100);
        // 150x300 is first fitted by width to 100x200. That height still exceeds the side, so it
        // is fitted again by height to 50x100 and centred at left (100-50)/2 = 25.
        QTest::newRow("150x300: h 200, then w 50") << QSize(150, 300) << true << QRect(25, 0, 50, 100);
        QTest::newRow("80x60: own size, centred") << QSize(80, 60) << true << QRect(10, 20, 80, 60);
        QTest::newRow("10000x40: h 0 raised to 1") << QSize(10000, 40) << true << QRect(0, 50, 100, 1);
        QTest::newRow("40x10000: w 0 raised to 1") << QSize(40, 10000) << true << QRect(50, 0, 1, 100);
        QTest::newRow("50x50 constrained: on black at 25,25") << QSize(50, 50) << true << QRect(25, 25, 50, 50);
        QTest::newRow("100x100: not reduced") << QSize(100, 100) << true << QRect(0, 0, 100, 100);
        QTest::newRow("101x100: just above") << QSize(101, 100) << true << QRect(0, 1, 100, 99);
        QTest::newRow("50x50 stretched") << QSize(50, 50) << false << QRect(0, 0, 100, 100);
        QTest::newRow("400x300 stretched") << QSize(400, 300) << false << QRect(0, 0, 100, 100);
        QTest::newRow("10000x40 stretched") << QSize(10000, 40) << false << QRect(0, 0, 100, 100);
    }
    // Geometry only: the returned rectangle must equal the row's expected one exactly.
    void placement()
    {
        QFETCH(QSize, full);
        QFETCH(bool, constrain);
        QTEST(thumbnailPlacement(full, constrain), "expected");
    }

    void thumbnailIsThePictureOnBlack_data()
    {
        // The decoded size may be smaller than the full size, as when a decoder reduces while
        // reading. The placement still follows the full size, and the decoded picture is scaled
        // into it.
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<bool>("constrain");
        QTest::newRow("400x300 full decode") << QSize(400, 300) << QSize(400, 300) << true;
        QTest::newRow("400x300 reduced decode") << QSize(400, 300) << QSize(134, 100) << true;
        QTest::newRow("300x600 reduced decode") << QSize(300, 600) << QSize(100, 200) << true;
        QTest::newRow("80x60 small") << QSize(80, 60) << QSize(80, 60) << true;
        QTest::newRow("50x50 stretched") << QSize(50, 50) << QSize(50, 50) << false;
        QTest::newRow("400x300 stretched, reduced") << QSize(400, 300) << QSize(134, 100) << false;
    }
    void thumbnailIsThePictureOnBlack()
    {
        QFETCH(QSize, full);
        QFETCH(QSize, decoded);
        QFETCH(bool, constrain);
        // The red picture comes at its decoded size but is placed by the full size, so a reduced
        // decode must fill the same rectangle as a full one.
        const QImage thumbnail
            = drawThumbnail(Fixtures::solid(decoded.width(), decoded.height(), Qt::red), full, constrain);
        QCOMPARE(thumbnail.size(), QSize(100, 100));
        QCOMPARE(thumbnail.depth(), 32);
        const QRect placed = thumbnailPlacement(full, constrain);
        // Every pixel is checked: pure red inside the placed rectangle and pure black outside it.
        // Any blending at an edge or any offset by one fails the row.
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const QRgb expected = placed.contains(x, y) ? qRgb(255, 0, 0) : qRgb(0, 0, 0);
                if (thumbnail.pixel(x, y) != expected)
                    QFAIL(qPrintable(
                        QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(thumbnail.pixel(x, y), 8, 16)));
            }
        }
    }

    // At ratio 1 a thumbnail is what it always was: the picture scaled
    // smoothly into the table's rectangle on a black 100 x 100 picture, bit
    // for bit, at device pixel ratio 1.
    void ratioOneIsTheThumbnailAsBefore_data() { placement_data(); }
    void ratioOneIsTheThumbnailAsBefore()
    {
        QFETCH(QSize, full);
        QFETCH(bool, constrain);
        QFETCH(QRect, expected);
        // Noise rather than a solid colour, so any change of scaling filter or of one pixel's
        // offset shows as a differing pixel against the reference painted by hand below.
        const QImage picture = Fixtures::noise(full.width(), full.height());
        QImage before(100, 100, QImage::Format_RGB32);
        before.fill(Qt::black);
        {
            QPainter painter(&before);
            // A picture that already has the rectangle's size is drawn unscaled, which matches a
            // small constrained picture kept at its own size.
            painter.drawImage(expected.topLeft(),
                expected.size() == full
                    ? picture
                    : picture.scaled(expected.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        const QImage thumbnail = drawThumbnail(picture, full, constrain);
        QCOMPARE(thumbnail.devicePixelRatio(), 1.0);
        QCOMPARE(thumbnail.format(), QImage::Format_RGB32);
        QVERIFY(thumbnail == before);
        // Passing side 100 explicitly must give the same image, so 100 is the side used when none
        // is given.
        QVERIFY(drawThumbnail(picture, full, constrain, 100) == before);
    }

    // For a screen of ratio 2 the same rules run with a side of 200: a
    // picture twice the size gets the geometry doubled (centring offsets
    // rounded on device pixels, so within one of twice the ratio-1 offset),
    // and the rules' edges move with the side.
    void placementAtRatioTwo_data()
    {
        // Side 200 example: 800x600 scales by 4 to 200x150, with top (200-150)/2 = 25. The
        // half-size 400x300 at side 100 has top 13, and 2 x 13 = 26 is within one of 25. Rows with
        // an empty atRatioOne check only the side-200 geometry.
        QTest::addColumn<QSize>("full");
        QTest::addColumn<bool>("constrain");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QRect>("atRatioOne"); // the half-size picture at ratio 1; empty: no doubling
        QTest::newRow("800x600: 200 x 150 at top 25")
            << QSize(800, 600) << true << QRect(0, 25, 200, 150) << QRect(0, 13, 100, 75);
        QTest::newRow("600x1200: by height, w 100")
            << QSize(600, 1200) << true << QRect(50, 0, 100, 200) << QRect(25, 0, 50, 100);
        QTest::newRow("300x600: h 400, then w 100")
            << QSize(300, 600) << true << QRect(50, 0, 100, 200) << QRect(25, 0, 50, 100);
        QTest::newRow("160x120: own size, centred")
            << QSize(160, 120) << true << QRect(20, 40, 160, 120) << QRect(10, 20, 80, 60);
        QTest::newRow("100x100: own size")
            << QSize(100, 100) << true << QRect(50, 50, 100, 100) << QRect(25, 25, 50, 50);
        QTest::newRow("200x200: not reduced")
            << QSize(200, 200) << true << QRect(0, 0, 200, 200) << QRect(0, 0, 100, 100);
        QTest::newRow("400x300 stretched")
            << QSize(400, 300) << false << QRect(0, 0, 200, 200) << QRect(0, 0, 100, 100);
        QTest::newRow("150x300: reduced by height at once")
            << QSize(150, 300) << true << QRect(50, 0, 100, 200) << QRect();
        QTest::newRow("201x200: just above") << QSize(201, 200) << true << QRect(0, 1, 200, 199) << QRect();
        QTest::newRow("20000x40: h 0 raised to 1") << QSize(20000, 40) << true << QRect(0, 100, 200, 1) << QRect();
    }
    void placementAtRatioTwo()
    {
        QFETCH(QSize, full);
        QFETCH(bool, constrain);
        QFETCH(QRect, expected);
        QFETCH(QRect, atRatioOne);
        QCOMPARE(thumbnailPlacement(full, constrain, 200), expected);
        // The half-size comparison runs only for rows that give one: the size must double exactly,
        // and each offset must be within one device pixel of double.
        if (!atRatioOne.isNull()) {
            QCOMPARE(thumbnailPlacement(full / 2, constrain), atRatioOne);
            QCOMPARE(expected.size(), atRatioOne.size() * 2);
            QVERIFY(std::abs(expected.left() - 2 * atRatioOne.left()) <= 1);
            QVERIFY(std::abs(expected.top() - 2 * atRatioOne.top()) <= 1);
        }

        // The painted image is 200 device pixels a side with device pixel ratio 2, so it takes 100
        // x 100 logical pixels where it is shown, the same as a ratio-1 thumbnail.
        const QImage thumbnail
            = drawThumbnail(Fixtures::solid(full.width(), full.height(), Qt::red), full, constrain, 200);
        QCOMPARE(thumbnail.size(), QSize(200, 200));
        QCOMPARE(thumbnail.devicePixelRatio(), 2.0);
        QCOMPARE(thumbnail.deviceIndependentSize(), QSizeF(100, 100));
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QRgb wanted = expected.contains(x, y) ? qRgb(255, 0, 0) : qRgb(0, 0, 0);
                if (thumbnail.pixel(x, y) != wanted)
                    QFAIL(qPrintable(
                        QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(thumbnail.pixel(x, y), 8, 16)));
            }
        }
    }

    void ratioOfTheScreen_data()
    {
        // The screen's ratio is rounded up to the next quarter and kept between 1 and 3, and the
        // side is 100 times that ratio. 1.1 rounds up to 1.25, giving 125; 2.01 rounds up to 2.25,
        // giving 225; 4 is held at 3; 0.5 is raised to 1.
        QTest::addColumn<double>("screen");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("side");
        QTest::newRow("1") << 1.0 << 1.0 << 100;
        QTest::newRow("1.1: up to the next quarter") << 1.1 << 1.25 << 125;
        QTest::newRow("1.25") << 1.25 << 1.25 << 125;
        QTest::newRow("1.5") << 1.5 << 1.5 << 150;
        QTest::newRow("1.75") << 1.75 << 1.75 << 175;
        QTest::newRow("2") << 2.0 << 2.0 << 200;
        QTest::newRow("2.01") << 2.01 << 2.25 << 225;
        QTest::newRow("3") << 3.0 << 3.0 << 300;
        QTest::newRow("4: at most 3") << 4.0 << 3.0 << 300;
        QTest::newRow("0.5: at least 1") << 0.5 << 1.0 << 100;
    }
    void ratioOfTheScreen()
    {
        QFETCH(double, screen);
        QFETCH(double, ratio);
        QCOMPARE(thumbnailRatio(screen), ratio);
        QTEST(thumbnailSideFor(ratio), "side");
    }

    void sizeClasses_data()
    {
        // Limits: under 10240 bytes is small, 10240 to 1024000 inclusive is medium, and anything
        // above is large. The 5 GiB row checks that a length past 32 bits is still classed as
        // large.
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << qint64(0) << int(SizeClass::small);
        QTest::newRow("10239") << qint64(10239) << int(SizeClass::small);
        QTest::newRow("exactly 10240") << qint64(10240) << int(SizeClass::medium);
        QTest::newRow("500 KB") << qint64(512000) << int(SizeClass::medium);
        QTest::newRow("exactly 1024000") << qint64(1024000) << int(SizeClass::medium);
        QTest::newRow("1024001") << qint64(1024001) << int(SizeClass::large);
        QTest::newRow("beyond 32 bits") << qint64(5) * 1024 * 1024 * 1024 << int(SizeClass::large);
    }
    void sizeClasses()
    {
        QFETCH(qint64, length);
        QTEST(int(sizeClass(length)), "expected");
    }

    void decoderFollowsSizeAndType_data()
    {
        // Together the rows trace makeEntry's order. Small: the JPEG decoder if the file is
        // flagged as JPEG, then the general decoder. Medium: the JPEG decoder first for JPEG, then
        // the importer; the importer for other files; the general decoder when the importer cannot
        // open the file. Large: the importer, even for JPEG. An importer that opens the file but
        // finds no picture ends the search with no entry. A name without a dot never reaches the
        // importer.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("isjpeg");
        QTest::addColumn<bool>("jpegReads");
        QTest::addColumn<bool>("importerOpens");
        QTest::addColumn<bool>("importerHasPicture");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("size"); // empty: no entry

        const QStringList general { "general" }, jpeg { "jpeg" }, importer { "importer" };
        QTest::newRow("9 KB PNG: general")
            << QByteArray("a.png") << qint64(9216) << false << false << true << true << general << "10 x 10";
        QTest::newRow("small JPEG: JPEG decoder")
            << QByteArray("a.jpg") << qint64(5000) << true << true << true << true << jpeg << "20 x 20";
        QTest::newRow("small JPEG rejected: general") << QByteArray("a.jpg") << qint64(5000) << true << false << true
                                                      << true << QStringList { "jpeg", "general" } << "10 x 10";
        QTest::newRow("500 KB JPEG: JPEG decoder first")
            << QByteArray("a.jpg") << qint64(512000) << true << true << true << true << jpeg << "20 x 20";
        QTest::newRow("medium JPEG rejected: importer")
            << QByteArray("a.jpg") << qint64(512000) << true << false << true << true
            << QStringList { "jpeg", "importer" } << "30 x 30";
        QTest::newRow("medium JPEG rejected, importer cannot open: general")
            << QByteArray("a.jpg") << qint64(512000) << true << false << false << false
            << QStringList { "jpeg", "importer", "general" } << "10 x 10";
        QTest::newRow("500 KB PNG: importer")
            << QByteArray("a.png") << qint64(512000) << false << false << true << true << importer << "30 x 30";
        QTest::newRow("exactly 10240 bytes: medium")
            << QByteArray("a.png") << qint64(10240) << false << false << true << true << importer << "30 x 30";
        QTest::newRow("exactly 1024000 bytes: medium")
            << QByteArray("a.jpg") << qint64(1024000) << true << true << true << true << jpeg << "20 x 20";
        QTest::newRow("2 MB JPEG: importer")
            << QByteArray("a.jpg") << qint64(2000000) << true << true << true << true << importer << "30 x 30";
        QTest::newRow("importer opens, no picture: none, general not asked")
            << QByteArray("a.tif") << qint64(2000000) << false << false << true << false << importer << "";
        QTest::newRow("importer cannot open: general")
            << QByteArray("a.gif") << qint64(2000000) << false << false << false << false
            << QStringList { "importer", "general" } << "10 x 10";
        // MYJPEG is flagged as JPEG and is medium, so the JPEG decoder is asked first. After it
        // declines, the dotless name sends the file to the general decoder instead of the
        // importer.
        QTest::newRow("MYJPEG without a dot: never the importer")
            << QByteArray("MYJPEG") << qint64(512000) << true << false << true << true
            << QStringList { "jpeg", "general" } << "10 x 10";
        // scanTIFF is large, a class that otherwise goes to the importer; without a dot in the
        // name, only the general decoder is asked.
        QTest::newRow("large scanTIFF without a dot: general")
            << QByteArray("scanTIFF") << qint64(2000000) << false << false << true << true << general << "10 x 10";
    }
    void decoderFollowsSizeAndType()
    {
        QFETCH(QByteArray, name);
        QFETCH(qint64, length);
        QFETCH(bool, isjpeg);
        QTemporaryDir dir;
        // The file holds only zeros, so its length alone sets its size class.
        const QByteArray path = fileOfLength(dir, name, length);
        QVERIFY(!path.isEmpty());
        RecordingDecoders recording;
        QFETCH(bool, jpegReads);
        QFETCH(bool, importerOpens);
        QFETCH(bool, importerHasPicture);
        recording.jpegReads = jpegReads;
        recording.importerOpens = importerOpens;
        recording.importerHasPicture = importerHasPicture;
        // The JPEG flag comes from the row rather than from the name, and the decoder order
        // follows that flag.
        const std::optional<CatalogueEntry> entry
            = makeEntry({ path, QString::fromLatin1(name), isjpeg }, true, recording.decoders());
        QTEST(recording.calls, "calls");
        QFETCH(QString, size);
        // An empty size text in the row means no entry is expected. Otherwise the entry must carry
        // the chosen decoder's size as "W x H", the path and name unchanged, and a 100 x 100
        // thumbnail.
        QCOMPARE(entry.has_value(), !size.isEmpty());
        if (entry) {
            QCOMPARE(entry->size, size);
            QCOMPARE(entry->path, path);
            QCOMPARE(entry->name, QString::fromLatin1(name));
            QCOMPARE(entry->thumbnail.size(), QSize(100, 100));
        }
    }

    void vanishedFileAsksNoDecoder()
    {
        QTemporaryDir dir;
        RecordingDecoders recording;
        // The file is never created, so makeEntry and OpenAsImage must fail before any decoder
        // sees bytes. An empty path must fail the same way, again with no call logged.
        const QByteArray gone = QFile::encodeName(dir.path()) + "/gone.jpg";
        QVERIFY(!makeEntry({ gone, "gone.jpg", true }, true, recording.decoders()));
        QVERIFY(OpenAsImageModule::OpenAsImage(gone, recording.decoders()).isNull());
        QVERIFY(OpenAsImageModule::OpenAsImage(QByteArray(), recording.decoders()).isNull());
        QVERIFY(recording.calls.isEmpty());
    }

    // The platform decoders on real files, good and bad.
    void platformDecoders_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("isjpeg");
        QTest::addColumn<QString>("size"); // empty: no entry
        // The colour expected at the thumbnail's middle pixel. A value of 0 skips that check,
        // which the noise rows use because their centre has no single colour.
        QTest::addColumn<QRgb>("centre");

        using namespace Fixtures;
        const QImage blue = solid(400, 300, Qt::blue);
        QTest::newRow("small JPEG") << QByteArray("a.jpg") << encode(blue, "jpeg") << true << "400 x 300"
                                    << qRgb(0, 0, 255);
        QTest::newRow("small PNG") << QByteArray("a.png") << encode(blue, "png") << false << "400 x 300"
                                   << qRgb(0, 0, 255);
        // A 1-bit picture whose colour table maps index 1 to green; fill(1) sets every pixel to
        // that index.
        QImage palette(300, 600, QImage::Format_Mono);
        palette.setColorTable({ qRgb(0, 0, 0), qRgb(0, 255, 0) });
        palette.fill(1);
        QTest::newRow("1-bit palette PNG")
            << QByteArray("a.png") << encode(palette, "png") << false << "300 x 600" << qRgb(0, 255, 0);
        QTest::newRow("GIF") << QByteArray("a.gif") << encodeWithVips(blue, ".gif") << false << "400 x 300"
                             << qRgb(0, 0, 255);
        QTest::newRow("TIFF") << QByteArray("a.tif") << encode(noise(300, 300), "tiff") << false << "300 x 300"
                              << QRgb(0);
        QTest::newRow("medium PNG, importer")
            << QByteArray("a.png") << encode(noise(200, 150), "png") << false << "200 x 150" << QRgb(0);
        QTest::newRow("large JPEG, importer")
            << QByteArray("a.jpg") << encode(noise(1200, 1000), "jpeg", 100) << true << "1200 x 1000" << QRgb(0);
        QTest::newRow("PDF, first page") << QByteArray("a.pdf") << pdf(300, 200, Qt::green) << false << "300 x 200"
                                         << qRgb(0, 255, 0);
        // An empty file gives no entry. A JPEG cut in half still gives an entry with its declared
        // 400 x 300.
        QTest::newRow("zero bytes") << QByteArray("empty.jpg") << QByteArray() << true << "" << QRgb(0);
        const QByteArray jpeg = encode(noise(400, 300), "jpeg", 90);
        QTest::newRow("truncated JPEG: as far as it decodes")
            << QByteArray("cut.jpg") << jpeg.left(jpeg.size() / 2) << true << "400 x 300" << QRgb(0);
        // PNG data flagged as JPEG still gives an entry at both small and medium lengths, so
        // content the first decoder declines is read by another.
        QTest::newRow("small PNG named .jpg")
            << QByteArray("png.jpg") << encode(blue, "png") << true << "400 x 300" << qRgb(0, 0, 255);
        QTest::newRow("medium PNG named .jpg")
            << QByteArray("png.jpg") << encode(noise(200, 150), "png") << true << "200 x 150" << QRgb(0);
        QTest::newRow("text named .png") << QByteArray("text.png") << QByteArray("not a picture\n") << false << ""
                                         << QRgb(0);
        QTest::newRow("medium text named .png")
            << QByteArray("text.png") << QByteArray(20000, 'x') << false << "" << QRgb(0);
        // A PNG declaring 40000 x 40000, whether small or padded into the medium class, gives no
        // entry. A JPEG with the same declared size gives an entry reporting 40000 x 40000.
        QTest::newRow("small PNG declaring 40000x40000")
            << QByteArray("bomb.png") << pngDeclaring(40000, 40000) << false << "" << QRgb(0);
        QTest::newRow("medium PNG declaring 40000x40000")
            << QByteArray("bomb.png") << pngDeclaring(40000, 40000) + QByteArray(20000, '\0') << false << "" << QRgb(0);
        QTest::newRow("JPEG declaring 40000x40000")
            << QByteArray("bomb.jpg") << jpegDeclaring(40000, 40000) << true << "40000 x 40000" << QRgb(0);
    }
    void platformDecoders()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, isjpeg);
        QFETCH(QString, size);
        QFETCH(QRgb, centre);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        QVERIFY(Fixtures::writeBytes(path, content));
        const std::optional<CatalogueEntry> entry
            = makeEntry({ path, QString::fromLatin1(name), isjpeg }, true, Decoders::forThumbnails());
        QCOMPARE(entry ? entry->size : QString(), size);
        if (entry) {
            QCOMPARE(entry->thumbnail.size(), QSize(100, 100));
            QCOMPARE(entry->thumbnail.format(), QImage::Format_RGB32);
            // Each channel may differ by up to 7 from the expected centre colour, which allows for
            // lossy encoding; the failure message shows the pixel in hex.
            if (centre) {
                const QRgb pixel = entry->thumbnail.pixel(50, 50);
                QVERIFY2(qAbs(qRed(pixel) - qRed(centre)) < 8 && qAbs(qGreen(pixel) - qGreen(centre)) < 8
                        && qAbs(qBlue(pixel) - qBlue(centre)) < 8,
                    qPrintable(QString::number(pixel, 16)));
            }
        }
    }

    void uprightAsTheCameraMeantIt_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("quality");
        // The 400 x 300 JPEG at quality 50 and the 1200 x 900 one at quality 100 are meant for
        // different decoders, as the row names say. Both must come out turned the same way.
        QTest::newRow("small JPEG, Qt's reader") << QSize(400, 300) << 50;
        QTest::newRow("large JPEG, the importer") << QSize(1200, 900) << 100;
    }
    void uprightAsTheCameraMeantIt()
    {
        QFETCH(QSize, stored);
        QFETCH(int, quality);
        // Red on the left half, the rest noise; the file says "turn right".
        QImage picture = Fixtures::noise(stored.width(), stored.height());
        // The temporary QPainter ends with the statement, so the red fill is finished before the
        // picture is written.
        QPainter(&picture).fillRect(0, 0, stored.width() / 2, stored.height(), Qt::red);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        // The pixels are written as drawn and the turn is stored as the file's orientation, so the
        // thumbnail is upright only if the decoder applies it.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(picture));
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/turned.jpg";
        QVERIFY(Fixtures::writeBytes(path, data));
        const std::optional<CatalogueEntry> entry
            = makeEntry({ path, "turned.jpg", true }, true, Decoders::forThumbnails());
        QVERIFY(entry);
        // Upright, width and height swap: 400 x 300 as stored is reported as 300 x 400.
        QCOMPARE(entry->size, QStringLiteral("%1 x %2").arg(stored.height()).arg(stored.width()));
        // Turned right, the red half is on top.
        const QRgb top = entry->thumbnail.pixel(50, 20);
        QVERIFY2(qRed(top) > 200 && qGreen(top) < 60, qPrintable(QString::number(top, 16)));
        QCOMPARE(entry->thumbnail.pixel(5, 50), qRgb(0, 0, 0));
    }

    void photoshopThroughTheImporter()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path()) + "/layers.psd";
        QVERIFY(
            Fixtures::writeBytes(path, Fixtures::encodeWithVips(Fixtures::solid(240, 120, QColor(0, 200, 0)), ".psd")));
        const std::optional<CatalogueEntry> entry
            = makeEntry({ path, "layers.psd", false }, true, Decoders::forThumbnails());
        // The picture fits to 100 x 50 with top 25, so (50, 50) is inside it and (50, 10) is in
        // the black band above. The green must survive exactly as 200.
        QVERIFY(entry);
        QCOMPARE(entry->size, QStringLiteral("240 x 120"));
        QCOMPARE(qGreen(entry->thumbnail.pixel(50, 50)), 200);
        QCOMPARE(entry->thumbnail.pixel(50, 10), qRgb(0, 0, 0));
    }

    void filesThatCannotBeReadGiveNoEntry()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray pipe = folder + "/pipe.jpg";
        // A FIFO with no writer, where a blocking open for reading would wait. The test returning
        // shows makeEntry does not wait on it, and it must give no entry.
        QCOMPARE(::mkfifo(pipe.constData(), 0644), 0);
        QVERIFY(!makeEntry({ pipe, "pipe.jpg", true }, true, Decoders::forThumbnails()));
        const QByteArray link = folder + "/loop.jpg";
        // A link that points to its own name, so resolving it loops.
        QCOMPARE(::symlink("loop.jpg", link.constData()), 0);
        QVERIFY(!makeEntry({ link, "loop.jpg", true }, true, Decoders::forThumbnails()));
        // A directory whose name ends in .jpg must give no entry like the other non-files.
        QCOMPARE(::mkdir((folder + "/folder.jpg").constData(), 0755), 0);
        QVERIFY(!makeEntry({ folder + "/folder.jpg", "folder.jpg", true }, true, Decoders::forThumbnails()));

        const QByteArray locked = folder + "/locked.png";
        QVERIFY(Fixtures::writeBytes(locked, Fixtures::encode(Fixtures::solid(20, 20, Qt::red), "png")));
        // Root ignores file permissions, so the locked case could not fail. The skip comes after
        // the other three cases have already run.
        if (::geteuid() == 0)
            QSKIP("running as root, which reads any file");
        QCOMPARE(::chmod(locked.constData(), 0), 0);
        // The result is kept in made so that permissions are restored before the check; QVERIFY
        // returns at once on failure.
        const bool made = bool(makeEntry({ locked, "locked.png", false }, true, Decoders::forThumbnails()));
        ::chmod(locked.constData(), 0644);
        QVERIFY(!made);
    }

    void nameThatIsNotUtf8IsReopenedByItsBytes()
    {
        QTemporaryDir dir;
        // The lone byte E9 is not valid UTF-8, so the shown name decoded from it holds a
        // replacement character and cannot be turned back into the path.
        const QByteArray path = QFile::encodeName(dir.path()) + "/caf\xe9.png";
        QVERIFY(Fixtures::writeBytes(path, Fixtures::encode(Fixtures::solid(30, 20, Qt::red), "png")));
        const QString shown = QString::fromUtf8("caf\xe9.png");
        QVERIFY(shown.contains(QChar::ReplacementCharacter));
        // The entry must keep the path's own bytes and reach the file through them, not through
        // the shown name.
        const std::optional<CatalogueEntry> entry = makeEntry({ path, shown, false }, true, Decoders::forThumbnails());
        QVERIFY(entry);
        QCOMPARE(entry->path, path);
        QCOMPARE(entry->size, QStringLiteral("30 x 20"));
    }
};

// Runs the tests without a GUI application; QImage and QPainter on images work without one.
QTEST_GUILESS_MAIN(TestThumbnailMaker)
#include "test_thumbnailmaker.moc"
