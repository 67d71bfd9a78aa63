#include "viewer/screenplacement.h"

#include <QTest>

class TestScreenPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placesTheCanvas_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QRect>("canvas");
        // One device pixel per logical one: the picture's own size, centred
        // with the program's rounding.
        QTest::newRow("smaller") << QSize(1024, 768) << 1.0 << QSize(800, 600) << QRect(112, 84, 800, 600);
        QTest::newRow("the screen's size") << QSize(1024, 768) << 1.0 << QSize(1024, 768) << QRect(0, 0, 1024, 768);
        QTest::newRow("odd width") << QSize(1024, 768) << 1.0 << QSize(1023, 500) << QRect(1, 134, 1023, 500);
        QTest::newRow("odd height") << QSize(1280, 854) << 1.0 << QSize(1280, 853) << QRect(0, 1, 1280, 853);
        QTest::newRow("tall") << QSize(1440, 900) << 1.0 << QSize(450, 900) << QRect(495, 0, 450, 900);
        // Two device pixels per logical one: 2560 x 2048 device pixels.
        QTest::newRow("2x") << QSize(1280, 1024) << 2.0 << QSize(2000, 1500) << QRect(140, 137, 1000, 750);
        // The exact centre is 280.5 device pixels from the left: the nearest
        // logical pixel is 140 (280 device pixels); the canvas covers the
        // last half logical pixel.
        QTest::newRow("2x odd") << QSize(1280, 1024) << 2.0 << QSize(1999, 1499) << QRect(140, 137, 1000, 750);
        // 281 device pixels is 140.5 logical ones: the tie rule.
        QTest::newRow("2x half") << QSize(1280, 1024) << 2.0 << QSize(1998, 1500) << QRect(141, 137, 999, 750);
        QTest::newRow("2x whole screen") << QSize(1280, 1024) << 2.0 << QSize(2560, 2048) << QRect(0, 0, 1280, 1024);
        // Fractional: 1920 x 1080 device pixels.
        QTest::newRow("1.5x") << QSize(1280, 720) << 1.5 << QSize(1440, 1080) << QRect(160, 0, 960, 720);
        QTest::newRow("1.25x") << QSize(1536, 864) << 1.25 << QSize(1920, 1080) << QRect(0, 0, 1536, 864);
        // 2112 / 1.1 is a hair above 1920 in floating point.
        QTest::newRow("1.1x") << QSize(1920, 1080) << 1.1 << QSize(2112, 1188) << QRect(0, 0, 1920, 1080);
    }
    void placesTheCanvas()
    {
        QFETCH(QSize, screen);
        QFETCH(double, ratio);
        QFETCH(QSize, shown);
        QFETCH(QRect, canvas);
        QCOMPARE(placeOnScreen(screen, ratio, shown), canvas);
    }

    void deviceScreenSize_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("device");
        QTest::newRow("1x") << QSize(1920, 1080) << 1.0 << QSize(1920, 1080);
        QTest::newRow("2x") << QSize(1280, 1024) << 2.0 << QSize(2560, 2048);
        QTest::newRow("1.5x") << QSize(1280, 720) << 1.5 << QSize(1920, 1080);
        QTest::newRow("1.5x rounded") << QSize(533, 400) << 1.5 << QSize(800, 600);
    }
    void deviceScreenSize()
    {
        QFETCH(QSize, screen);
        QFETCH(double, ratio);
        QFETCH(QSize, device);
        QCOMPARE(::deviceScreenSize(screen, ratio), device);
    }
};

QTEST_GUILESS_MAIN(TestScreenPlacement)
#include "test_screenplacement.moc"
