#include "formats/rowshrinker.h"

#include <QTest>

namespace {

// A picture of uneven colours and transparencies, in 0xAARRGGBB rows.
QImage varied(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgba((x * 37 + y) % 256, (y * 53) % 256, (x * y) % 256, (x * 11 + y * 7) % 256));
    }
    return picture;
}

enum class Kind { opaque, alpha, fourChannels };

RowShrinker shrinkerFor(Kind kind, QSize source, QSize target)
{
    return kind == Kind::fourChannels ? RowShrinker::ofFourChannels(source, target)
                                      : RowShrinker(source, target, kind == Kind::alpha);
}

// What a box of one pixel must give: the pixel, premultiplied with alpha,
// opaque without, its four bytes untouched as channels.
QRgb expectedPixel(Kind kind, QRgb pixel)
{
    switch (kind) {
    case Kind::opaque:
        return pixel | 0xff000000u;
    case Kind::alpha: {
        // Rounded to nearest (Qt's own qPremultiply may be one lower).
        const int a = qAlpha(pixel);
        const auto times = [a](int value) { return (value * a + 127) / 255; };
        return qRgba(times(qRed(pixel)), times(qGreen(pixel)), times(qBlue(pixel)), a);
    }
    case Kind::fourChannels:
        return pixel;
    }
    return pixel;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestRowShrinker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each reduced pixel is the mean of its box; a box of one pixel (a
    // picture that keeps its size) is that pixel, and a row never delivered
    // leaves its boxes black.
    void boxesAreTheirMeans_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("skippedRow"); // -1: every row delivered
        for (const auto& [name, kind] : { std::pair { "opaque", Kind::opaque }, std::pair { "alpha", Kind::alpha },
                 std::pair { "four channels", Kind::fourChannels } }) {
            QTest::addRow("%s, same size", name) << kind << QSize(37, 23) << QSize(37, 23) << -1;
            QTest::addRow("%s, same size, a row missing", name) << kind << QSize(37, 23) << QSize(37, 23) << 5;
            QTest::addRow("%s, halved", name) << kind << QSize(36, 24) << QSize(18, 12) << -1;
        }
    }
    void boxesAreTheirMeans()
    {
        QFETCH(Kind, kind);
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(int, skippedRow);
        // Halving takes every pixel of a 2 x 2 box alike, so that the mean is
        // exact; the same size takes the varied picture as it is.
        QImage picture = varied(source);
        if (target != source) {
            for (int y = 0; y < source.height(); ++y) {
                for (int x = 0; x < source.width(); ++x)
                    picture.setPixel(x, y, picture.pixel(x / 2 * 2, y / 2 * 2));
            }
        }
        RowShrinker shrinker = shrinkerFor(kind, source, target);
        for (int y = 0; y < source.height(); ++y) {
            if (y != skippedRow)
                shrinker.addRow(y, reinterpret_cast<const QRgb*>(picture.constScanLine(y)));
        }
        const QImage result = shrinker.result();
        QCOMPARE(result.size(), target);
        const int step = source.width() / target.width();
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                const QRgb got = reinterpret_cast<const QRgb*>(result.constScanLine(y))[x];
                const QRgb expected = y == skippedRow ? (kind == Kind::opaque ? 0xff000000u : 0u)
                                                      : expectedPixel(kind, picture.pixel(x * step, y * step));
                if (got != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2: %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got, 8, 16, QLatin1Char('0'))
                                         .arg(expected, 8, 16, QLatin1Char('0'))));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestRowShrinker)
#include "test_rowshrinker.moc"
