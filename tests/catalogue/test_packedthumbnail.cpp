/*
 * Checks PackedThumbnail, which packs a thumbnail made by drawThumbnail and unpacks it again.
 * Photograph-like pictures must pack as JPEG, shrink below a quarter of their raw size, and unpack
 * within 40 dB PSNR inside the picture's place with exact opaque black around it. Pictures with
 * few colours or flat areas must come back exactly as Lossless, an all-black one as Black in a few
 * bytes, and a null image stays null. The helpers build test pictures from a seeded generator, a
 * painter and pixel patterns, and measure PSNR over a rectangle.
 */
#include "catalogue/packedthumbnail.h"
#include "formats/thumbnailgeometry.h"

#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

// A picture with the make-up of a photograph: shading at several scales,
// a few hard edges and a little grain, so no two neighbours are alike.
QImage photoLike(int width, int height, quint32 seed)
{
    QImage picture(width, height, QImage::Format_RGB32);
    quint32 state = seed;
    // A linear congruential step; the low 8 bits, which repeat with short periods in such a
    // generator, are dropped.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const double phaseA = next() % 628 / 100.0, phaseB = next() % 628 / 100.0;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            // Smooth shading at two scales, a hard step where u + v passes 1.1, and a finer
            // ripple; offsets per channel and grain in -4..4 keep neighbouring pixels apart.
            double light = 110 + 60 * std::sin(6 * u + phaseA) * std::cos(4 * v + phaseB)
                + 25 * std::sin(40 * u * v + phaseB) + (u + v > 1.1 ? 40 : 0);
            light += 12 * std::sin(90 * u + 70 * v);
            const int grain = int(next() % 9) - 4;
            line[x] = qRgb(std::clamp(int(light + 30 * std::sin(3 * v)) + grain, 0, 255),
                std::clamp(int(light) + grain, 0, 255), std::clamp(int(light - 30 * std::cos(5 * u)) + grain, 0, 255));
        }
    }
    return picture;
}

double psnrWithin(const QImage& a, const QImage& b, QRect area)
{
    double squares = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q) })
                squares += d * d;
        }
    }
    // Identical areas give zero error and no finite PSNR, so 99 is returned, above any threshold
    // these tests use.
    if (squares == 0)
        return 99;
    // The mean square error runs over three channels per pixel: if every channel is off by 1 it is
    // 1, and PSNR is 10 log10(65025), about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * area.width() * area.height())));
}

// A thumbnail as the scan makes it: full picture of the given size.
QImage thumbnailOf(const QImage& picture, bool constrain, int side)
{
    // Passes the picture's own size as its full size, as when the scan has read the whole picture.
    return drawThumbnail(picture, picture.size(), constrain, side);
}

// Text and flat areas, as in a screenshot, drawn at the thumbnail's size.
QImage screenshotLike(int side)
{
    // Drawn at side by three quarters of side, for example 100 by 75, with flat fills and black
    // text.
    QImage picture(side, side * 3 / 4, QImage::Format_RGB32);
    picture.fill(qRgb(240, 240, 240));
    QPainter painter(&picture);
    painter.fillRect(0, 0, side, side / 10, qRgb(40, 60, 120));
    painter.fillRect(side / 10, side / 5, side / 3, side / 3, qRgb(255, 255, 255));
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(std::max(6, side / 12));
    painter.setFont(font);
    painter.drawText(
        QRect(side / 2, side / 5, side / 2, side / 2), Qt::TextWordWrap, QStringLiteral("Lumigrid keeps text sharp"));
    painter.end();
    return drawThumbnail(picture, picture.size(), true, side);
}

QImage checkerboard(int side)
{
    QImage picture(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // A ratio of side/100 keeps the logical size at 100, so side 200 gives ratio 2 with squares
    // one device pixel wide.
    picture.setDevicePixelRatio(side / 100.0);
    return picture;
}

} // namespace

class TestPackedThumbnail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Photographs come back within 40 dB of the thumbnail inside their
    // place, and exactly black around it; size, ratio and opacity are kept.
    void photographsKeepTheirFidelity_data()
    {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<bool>("constrain");
        QTest::addColumn<int>("side");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("grey");
        // The places follow from fitting into a side by side square: 400 by 300 into 100 becomes
        // 100 by 75, with 12.5 rows above that are expected as 13. The 80 by 60 picture keeps its
        // size at 10, 20, the stretched row fills the square, and 10000 by 40 still gets one row.
        QTest::newRow("4:3 at ratio 1") << QSize(400, 300) << true << 100 << QRect(0, 13, 100, 75) << false;
        QTest::newRow("grey, 256 shades at most") << QSize(400, 300) << true << 100 << QRect(0, 13, 100, 75) << true;
        QTest::newRow("upright at ratio 1") << QSize(300, 600) << true << 100 << QRect(25, 0, 50, 100) << false;
        QTest::newRow("small, own size") << QSize(80, 60) << true << 100 << QRect(10, 20, 80, 60) << false;
        QTest::newRow("stretched: no black") << QSize(400, 300) << false << 100 << QRect(0, 0, 100, 100) << false;
        QTest::newRow("4:3 at ratio 2") << QSize(800, 600) << true << 200 << QRect(0, 25, 200, 150) << false;
        QTest::newRow("3:2 at ratio 1.5") << QSize(900, 600) << true << 150 << QRect(0, 25, 150, 100) << false;
        QTest::newRow("a row of one pixel") << QSize(10000, 40) << true << 100 << QRect(0, 50, 100, 1) << false;
    }
    void photographsKeepTheirFidelity()
    {
        QFETCH(QSize, full);
        QFETCH(bool, constrain);
        QFETCH(int, side);
        QFETCH(QRect, place);
        const QImage thumbnail
            = thumbnailOf(photoLike(full.width(), full.height(), 7u + quint32(side)), constrain, side);
        const PackedThumbnail packed = PackedThumbnail::pack(thumbnail);
        QCOMPARE(packed.place(), place);
        // Only places taller than one row are required to pack as JPEG.
        if (place.height() > 1)
            QCOMPARE(packed.kind(), PackedThumbnail::Kind::Jpeg);
        // For example, 100 by 100 in RGB32 is 40000 bytes, so the packed form must stay under
        // 10000.
        QVERIFY(packed.byteCount() < thumbnail.sizeInBytes() / 4);

        const QImage shown = packed.unpack();
        QCOMPARE(shown.size(), thumbnail.size());
        QCOMPARE(shown.devicePixelRatio(), thumbnail.devicePixelRatio());
        QCOMPARE(shown.format(), QImage::Format_RGB32);
        const double psnr = psnrWithin(thumbnail, shown, place);
        QVERIFY2(psnr >= 40, qPrintable(QStringLiteral("%1 dB").arg(psnr)));
        for (int y = 0; y < shown.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x) {
                // The area around the place must be exactly opaque black, not near-black values
                // left by the lossy packing.
                if (!place.contains(x, y) && line[x] != 0xff000000u)
                    QFAIL(qPrintable(
                        QStringLiteral("pixel %1,%2 around the place is %3").arg(x).arg(y).arg(line[x], 8, 16)));
                if (qAlpha(line[x]) != 255)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is not opaque").arg(x).arg(y)));
            }
        }
    }

    // Pictures of few colours or wide flat areas come back exactly: JPEG
    // would ring along their edges.
    void flatPicturesStayExact_data()
    {
        QTest::addColumn<QImage>("thumbnail");
        QTest::newRow("one-pixel checkerboard at ratio 2") << checkerboard(200);
        QTest::newRow("one-pixel checkerboard at ratio 1") << checkerboard(100);
        QTest::newRow("screenshot at ratio 1") << screenshotLike(100);
        QTest::newRow("screenshot at ratio 2") << screenshotLike(200);
        QImage gradient(100, 100, QImage::Format_RGB32);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                gradient.setPixel(x, y, qRgb(x * 2, (x * y) % 256, 200 - y));
        QPainter(&gradient).fillRect(20, 20, 60, 60, Qt::blue);
        QTest::newRow("flat square over a gradient") << gradient;
        QImage palette(32, 32, QImage::Format_RGB32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                palette.setPixel(x, y, qRgb((x * 8) & 0xe0, (y * 8) & 0xe0, ((x + y) * 4) & 0xc0));
        QTest::newRow("a small palette picture, own size") << drawThumbnail(palette, palette.size(), true);
        // Exactly as many colours as a palette holds, the first 256 pixels
        // each of its own and the rest at random, so the picture is not flat.
        QImage scattered(100, 100, QImage::Format_RGB32);
        quint32 state = 7;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                state = state * 1664525u + 1013904223u;
                // The first 256 pixels take n = 0..255, each with a distinct red; the rest take
                // the state's top 8 bits, also 0..255, so the picture holds exactly 256 colours.
                const int n = y * 100 + x < 256 ? y * 100 + x : int(state >> 24);
                scattered.setPixel(x, y, qRgb(n, (n * 37) & 0xff, 255 - n));
            }
        }
        QTest::newRow("256 scattered colours") << scattered;
    }
    void flatPicturesStayExact()
    {
        QFETCH(QImage, thumbnail);
        const PackedThumbnail packed = PackedThumbnail::pack(thumbnail);
        QCOMPARE(packed.kind(), PackedThumbnail::Kind::Lossless);
        const QImage shown = packed.unpack();
        QCOMPARE(shown.devicePixelRatio(), thumbnail.devicePixelRatio());
        // Unpacked pictures are RGB32, so the source is converted before the exact comparison.
        QVERIFY(shown == thumbnail.convertToFormat(QImage::Format_RGB32));
    }

    void blackAndNull()
    {
        QImage black(200, 200, QImage::Format_RGB32);
        black.fill(Qt::black);
        black.setDevicePixelRatio(2);
        const PackedThumbnail packed = PackedThumbnail::pack(black);
        QCOMPARE(packed.kind(), PackedThumbnail::Kind::Black);
        // 200 by 200 RGB32 is 160000 raw bytes, yet the black kind must fit in fewer than 32.
        QVERIFY(packed.byteCount() < 32);
        QVERIFY(packed.unpack() == black);
        // The device pixel ratio survives even in the black kind.
        QCOMPARE(packed.unpack().devicePixelRatio(), 2.0);

        QVERIFY(PackedThumbnail::pack(QImage()).isNull());
        QVERIFY(PackedThumbnail().unpack().isNull());
    }
};

// Uses QTEST_MAIN rather than the GUI-less form because screenshotLike draws text with QPainter,
// which needs a GUI application for fonts.
QTEST_MAIN(TestPackedThumbnail)
#include "test_packedthumbnail.moc"
