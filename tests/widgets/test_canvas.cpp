#include "widgets/canvas.h"

#include <QPainter>
#include <QTest>

namespace {

constexpr QRgb below = 0xff204060; // the parent's colour, seen through transparency

// A parent painted in one colour with a 60 x 40 canvas on it at (10, 10).
class Backdrop : public QWidget {
public:
    Backdrop()
    {
        resize(80, 60);
        canvas = new Canvas(this);
        canvas->setGeometry(10, 10, 60, 40);
    }
    Canvas* canvas;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgb(below)); }
};

QImage picture(QSize size, QImage::Format format, QRgb colour)
{
    QImage image(size, format);
    image.fill(QColor::fromRgba(colour));
    return image;
}

} // namespace

class TestCanvas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pictures are converted once for drawing; what the window shows must
    // be what the picture says, and only an opaque picture covering the
    // canvas may hide what lies below it.
    void drawsThePictureOverItsParent_data()
    {
        QTest::addColumn<QImage>("shown");
        QTest::addColumn<QRgb>("inside"); // composed colour at the canvas's centre
        QTest::addColumn<QRgb>("corner"); // at its bottom right corner
        QTest::addColumn<bool>("opaque");

        const QSize whole(60, 40);
        QTest::newRow("opaque RGB32") << picture(whole, QImage::Format_RGB32, 0xffc01020) << QRgb(0xffc01020)
                                      << QRgb(0xffc01020) << true;
        QTest::newRow("ARGB32 without transparency")
            << picture(whole, QImage::Format_ARGB32, 0xff10c020) << QRgb(0xff10c020) << QRgb(0xff10c020) << true;
        QImage holed = picture(whole, QImage::Format_ARGB32, 0xff10c020);
        holed.setPixel(59, 39, 0x00ffffff);
        QTest::newRow("ARGB32 with one clear pixel") << holed << QRgb(0xff10c020) << below << false;
        // Half-transparent white over the parent's colour.
        QTest::newRow("ARGB32 half transparent")
            << picture(whole, QImage::Format_ARGB32, 0x80ffffff) << QRgb(0xff8f9faf) << QRgb(0xff8f9faf) << false;
        QTest::newRow("smaller than the canvas")
            << picture(QSize(40, 40), QImage::Format_RGB32, 0xffc01020) << QRgb(0xffc01020) << below << false;
        QTest::newRow("indexed")
            << picture(whole, QImage::Format_RGB32, 0xff3060c0).convertToFormat(QImage::Format_Indexed8)
            << QRgb(0xff3060c0) << QRgb(0xff3060c0) << true;
    }
    void drawsThePictureOverItsParent()
    {
        QFETCH(QImage, shown);
        QFETCH(QRgb, inside);
        QFETCH(QRgb, corner);
        QFETCH(bool, opaque);
        Backdrop window;
        window.canvas->setPicture(shown);
        QCOMPARE(window.canvas->picture().cacheKey(), shown.cacheKey());
        QCOMPARE(window.canvas->testAttribute(Qt::WA_OpaquePaintEvent), opaque);

        const QImage grabbed = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
                && std::abs(qBlue(a) - qBlue(b)) <= 2;
        };
        QVERIFY2(near(grabbed.pixel(40, 30), inside), qPrintable(QString::number(grabbed.pixel(40, 30), 16)));
        QVERIFY2(near(grabbed.pixel(69, 49), corner), qPrintable(QString::number(grabbed.pixel(69, 49), 16)));
        QCOMPARE(grabbed.pixel(5, 5), below);

        // A picture taken away shows the parent again.
        window.canvas->setPicture(QImage());
        QVERIFY(!window.canvas->testAttribute(Qt::WA_OpaquePaintEvent));
        QCOMPARE(window.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(40, 30), below);
    }

    // Every pixel of a repaint comes from the same place of the picture,
    // the whole canvas or part of it, however many rows it spans.
    void repaintsShowThePictureExactly()
    {
        QImage gradient(60, 300, QImage::Format_RGB32);
        for (int y = 0; y < gradient.height(); ++y) {
            for (int x = 0; x < gradient.width(); ++x)
                gradient.setPixel(x, y, qRgb(x * 4, y % 256, y / 2));
        }
        Canvas canvas;
        canvas.resize(gradient.size());
        canvas.setPicture(gradient);
        QCOMPARE(canvas.grab().toImage().convertToFormat(QImage::Format_RGB32), gradient);
        const QRect part(10, 70, 40, 150);
        QCOMPARE(canvas.grab(part).toImage().convertToFormat(QImage::Format_RGB32), gradient.copy(part));
    }
};

QTEST_MAIN(TestCanvas)
#include "test_canvas.moc"
