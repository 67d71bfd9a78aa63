/*
 * Checks the progress bar widget through the pictures it composes: each case sets public fields on
 * a bar, calls setvalue, then reads composed(), valuep() or borderp() pixel by pixel. Most bars
 * come from mainBar, which sets colours and calls open() first, because composed() stays null
 * until open() has drawn. Field writes only show after the next setvalue, so every case writes its
 * settings before the setvalue whose look it reads. Fills are located by painting them in one flat
 * colour and taking the bounding box of that colour.
 */
#include "widgets/customprogress.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

namespace {

// flatBar uses this for both seccolor and maincolor, so mode 0 shading between them gives this
// exact value on every filled pixel.
constexpr QRgb fillColour = 0xE01010;
// Set as backcolor; the bevel rows expect it inside the border wherever no fill covers.
constexpr QRgb background = 0x4C4C4C;

// Drops alpha so pixels compare directly with 24-bit constants and with qRgb(...) & 0xFFFFFF.
QRgb rgb(const QImage& picture, int x, int y) { return picture.pixel(x, y) & 0xFFFFFF; }

// A bar with the main window's settings, opened.
std::unique_ptr<CustomProgress> mainBar(QSize size = QSize(688, 21))
{
    auto bar = std::make_unique<CustomProgress>();
    bar->resize(size);
    bar->seccolor = 0xDADADA;
    bar->maincolor = 0x3E3E3E;
    bar->bordercolor = 0x858585;
    bar->mode = 1;
    bar->hasborder = true;
    bar->backcolor = background;
    // composed() is null before open(), as openingDrawsTheFirstLook shows, so every bar built here
    // is already drawable.
    bar->open();
    return bar;
}

// A bar filled in one flat colour, so the filled part is easy to find.
std::unique_ptr<CustomProgress> flatBar(QSize size, bool hasborder, int direction)
{
    // These writes only take effect at the caller's next setvalue, which each caller makes before
    // reading composed().
    auto bar = mainBar(size);
    bar->seccolor = fillColour;
    bar->maincolor = fillColour;
    bar->mode = 0;
    bar->hasborder = hasborder;
    bar->direction = direction;
    return bar;
}

// The bounding rectangle of the pixels in colour.
QRect area(const QImage& picture, QRgb colour)
{
    // Starts empty, so a colour that never occurs gives QRect(), which the empty-bar rows compare
    // against.
    QRect found;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (rgb(picture, x, y) == colour)
                found |= QRect(x, y, 1, 1);
    return found;
}

} // namespace

class TestCustomProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A 21-high bar with a 2-pixel border on each side leaves 17 inner rows, positions 0 to 16.
    // Shading is symmetric, so i and 16 - i share a value. Style 0 runs from seccolor's 218 (0xDA)
    // at the edges to maincolor's 62 (0x3E) at position 8, in steps near 156 / 8 = 19.5.
    void shadingOfTheMainBar_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("channel");
        const int style0[] = { 218, 198, 179, 159, 140, 120, 101, 81, 62 };
        // 113 at positions 5 and 11 only comes out with single-precision factors.
        const int style1[] = { 200, 183, 165, 148, 131, 113, 96, 79, 62 };
        for (int i = 0; i <= 8; ++i) {
            for (const int position : { i, 16 - i }) {
                QTest::addRow("style 0, position %d", position) << 0 << position << style0[i];
                QTest::addRow("style 1, position %d", position) << 1 << position << style1[i];
            }
        }
    }
    void shadingOfTheMainBar()
    {
        QFETCH(int, style);
        QFETCH(int, position);
        QFETCH(int, channel);
        auto bar = mainBar();
        bar->mode = style;
        // 684 equals the inner width 688 - 2 * 2, so setvalue(684) fills every column; columns 2
        // and 685 are the first and last inside the border.
        bar->maximum = 684;
        bar->setvalue(684);
        const QImage look = bar->composed();
        const QRgb expected = qRgb(channel, channel, channel) & 0xFFFFFF;
        QCOMPARE(rgb(look, 2, 2 + position), expected);
        QCOMPARE(rgb(look, 685, 2 + position), expected);
    }

    void bevel_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QRgb>("colour");
        // These equal modcolorv(0x85, 1.5) and modcolorv(0x85, 0.5) from the drawing tests,
        // applied to bordercolor 0x858585.
        const QRgb light = 0xAEAEAE;
        const QRgb base = 0x858585;
        const QRgb dark = 0x424242;
        // The outer ring is lit on the top and left and dark on the bottom and right. The
        // bottom-left corner takes the left colour and the top-right takes the right colour. The
        // ring inside it keeps bordercolor.
        QTest::newRow("top") << QPoint(300, 0) << light;
        QTest::newRow("left") << QPoint(0, 10) << light;
        QTest::newRow("bottom") << QPoint(300, 20) << dark;
        QTest::newRow("right") << QPoint(687, 10) << dark;
        QTest::newRow("top-left corner") << QPoint(0, 0) << light;
        QTest::newRow("bottom-left corner ends light") << QPoint(0, 20) << light;
        QTest::newRow("top-right corner ends dark") << QPoint(687, 0) << dark;
        QTest::newRow("bottom-right corner") << QPoint(687, 20) << dark;
        QTest::newRow("inner top") << QPoint(300, 1) << base;
        QTest::newRow("inner bottom") << QPoint(300, 19) << base;
        QTest::newRow("inner left") << QPoint(1, 10) << base;
        QTest::newRow("inner right") << QPoint(686, 10) << base;
        QTest::newRow("inner top-left") << QPoint(1, 1) << base;
        QTest::newRow("inner bottom-right") << QPoint(686, 19) << base;
        QTest::newRow("background inside") << QPoint(2, 2) << background;
        QTest::newRow("background far corner") << QPoint(685, 18) << background;
    }
    void bevel()
    {
        QFETCH(QPoint, at);
        QFETCH(QRgb, colour);
        auto bar = mainBar();
        bar->maximum = 10;
        // Value 0 leaves no fill, so everything inside the border shows backcolor.
        bar->setvalue(0);
        QCOMPARE(rgb(bar->composed(), at.x(), at.y()), colour);
    }

    void storedValueAndFill_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("stored");
        QTest::addColumn<QRect>("fill");
        // setvalue clamps into 0 to maximum and stores NaN as 0. Columns follow value / maximum of
        // 684, yet 100 of 684 gives 99, not 100. A maximum of 0 or below keeps the stored value
        // and shows the waiting fill over the whole 684 x 17 inside.
        QTest::newRow("below 0: empty bar") << 10 << -3.0f << 0.0f << QRect();
        QTest::newRow("above maximum: full bar") << 10 << 12.0f << 10.0f << QRect(2, 2, 684, 17);
        QTest::newRow("not a number counts as 0") << 10 << float(NAN) << 0.0f << QRect();
        QTest::newRow("1 of 684: one column") << 684 << 1.0f << 1.0f << QRect(2, 2, 1, 17);
        QTest::newRow("100 of 684: just below 100 columns") << 684 << 100.0f << 100.0f << QRect(2, 2, 99, 17);
        QTest::newRow("maximum 0: waiting, value kept") << 0 << 5.0f << 7.0f << QRect(2, 2, 684, 17);
        QTest::newRow("maximum below 0: waiting") << -4 << 5.0f << 7.0f << QRect(2, 2, 684, 17);
    }
    void storedValueAndFill()
    {
        QFETCH(int, maximum);
        QFETCH(float, v);
        QFETCH(QRect, fill);
        auto bar = flatBar(QSize(688, 21), true, 0);
        // The 7 stored here is what the waiting rows expect to survive their setvalue(5).
        bar->maximum = 10;
        bar->setvalue(7);
        bar->maximum = maximum;
        bar->setvalue(v);
        QTEST(bar->value, "stored");
        QCOMPARE(area(bar->composed(), fillColour), fill);
        // valuep() holds just the filled part, so its size matches the fill; an empty bar gives
        // zero size on both sides.
        QCOMPARE(bar->valuep().size(), fill.size());
    }

    void anchoring_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("hasborder");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<float>("v");
        QTest::addColumn<QRect>("fill");
        // Left to right, 1 of 2 fills half the 684 inner columns: 342 from x = 2. Right to left
        // anchors at the inner right edge, so 100.5 of 684 gives 100 columns starting at 2 + 684 -
        // 100 = 586. Vertical bars use the 96 inner rows of a 100-high bar, and bottom to top puts
        // half of them, 48, at y = 2 + 96 - 48 = 50. Without a border the whole size is inside: 1
        // of 4 on 100 wide gives 25.
        QTest::newRow("left to right") << 0 << true << QSize(688, 21) << 2 << 1.0f << QRect(2, 2, 342, 17);
        QTest::newRow("right to left, 100 wide")
            << 1 << true << QSize(688, 21) << 684 << 100.5f << QRect(586, 2, 100, 17);
        QTest::newRow("bottom to top") << 2 << true << QSize(21, 100) << 2 << 1.0f << QRect(2, 50, 17, 48);
        QTest::newRow("top to bottom") << 3 << true << QSize(21, 100) << 2 << 1.0f << QRect(2, 2, 17, 48);
        QTest::newRow("other direction: left to right")
            << 7 << true << QSize(688, 21) << 2 << 1.0f << QRect(2, 2, 342, 17);
        QTest::newRow("no border, left to right") << 0 << false << QSize(100, 10) << 4 << 1.0f << QRect(0, 0, 25, 10);
        QTest::newRow("no border, right to left") << 1 << false << QSize(100, 10) << 4 << 1.0f << QRect(75, 0, 25, 10);
        QTest::newRow("no border, bottom to top") << 2 << false << QSize(10, 100) << 4 << 1.0f << QRect(0, 75, 10, 25);
        QTest::newRow("no border, 3 high") << 0 << false << QSize(100, 3) << 1 << 1.0f << QRect(0, 0, 100, 3);
    }
    void anchoring()
    {
        QFETCH(int, direction);
        QFETCH(bool, hasborder);
        QFETCH(QSize, size);
        QFETCH(int, maximum);
        QFETCH(float, v);
        auto bar = flatBar(size, hasborder, direction);
        bar->maximum = maximum;
        bar->setvalue(v);
        const QImage look = bar->composed();
        // The composed picture has the widget's full size, border included.
        QCOMPARE(look.size(), size);
        QTEST(area(look, fillColour), "fill");
    }

    void tooSmallForTheBorderShowsNothing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("3 high") << QSize(688, 3);
        QTest::newRow("3 wide") << QSize(3, 21);
    }
    void tooSmallForTheBorderShowsNothing()
    {
        QFETCH(QSize, size);
        // The first update, at full size, gives a picture and stores 4.
        auto bar = flatBar(QSize(688, 21), true, 0);
        bar->maximum = 10;
        bar->setvalue(4);
        QVERIFY(!bar->composed().isNull());
        // A border 2 wide on each side leaves -1 inside 3 pixels, so the next setvalue gives a
        // null picture and keeps value at 4 rather than storing 9. The no-border 3-high anchoring
        // row draws at that height.
        bar->resize(size);
        bar->setvalue(9);
        QVERIFY(bar->composed().isNull());
        QCOMPARE(bar->value, 4.0f);
    }

    void sineColours_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("red"); // maincolor channel 62
        QTest::addColumn<int>("green"); // 250: clamped at 255
        QTest::addColumn<int>("blue"); // 0: clamped at 0
        // With period 40, index 10 is the crest (+20) and 30 the trough (-20). Index 5 lies at
        // sin(pi/4): 20 * 0.707 = 14.1, giving red 62 + 14 = 76 and blue 0 + 14 = 14. Index 40
        // closes the period back at 62.
        QTest::newRow("0") << 0 << 62 << 250 << 0;
        QTest::newRow("5") << 5 << 76 << 255 << 14;
        QTest::newRow("10") << 10 << 82 << 255 << 20;
        QTest::newRow("15") << 15 << 76 << 255 << 14;
        QTest::newRow("20") << 20 << 62 << 250 << 0;
        QTest::newRow("25") << 25 << 48 << 236 << 0;
        QTest::newRow("30") << 30 << 42 << 230 << 0;
        QTest::newRow("35") << 35 << 48 << 236 << 0;
        QTest::newRow("40") << 40 << 62 << 250 << 0;
    }
    void sineColours()
    {
        QFETCH(int, index);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        // 41 wide holds indices 0 to 40; rows 0 and 1 are compared to show that each column is one
        // colour.
        auto bar = mainBar(QSize(41, 2));
        bar->hasborder = false;
        bar->mode = 3;
        bar->maincolor = qRgb(62, 250, 0);
        bar->sinamplitude = 20;
        bar->sinlen = 40;
        bar->maximum = 1;
        bar->setvalue(1);
        const QImage look = bar->composed();
        QCOMPARE(rgb(look, index, 0), qRgb(red, green, blue) & 0xFFFFFF);
        QCOMPARE(rgb(look, index, 1), qRgb(red, green, blue) & 0xFFFFFF);
    }

    void phaseAlternatesBetweenTwoPiAndZero()
    {
        auto bar = mainBar();
        bar->sininitphase = 0;
        // Starting from 0, each setvalue flips sininitphase to 2 pi and then back to 0.
        bar->setvalue(0);
        QCOMPARE(bar->sininitphase, 2 * 3.141592653589793);
        bar->setvalue(0);
        QCOMPARE(bar->sininitphase, 0.0);
        bar->setvalue(0);
        QCOMPARE(bar->sininitphase, 2 * 3.141592653589793);
    }

    void wavelengthIsChosenOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("sinlen");
        // Style 4 with sinlen 0 takes twice the length along the bar: the width when horizontal,
        // the height when vertical. Styles 1 and 3 take 1.
        QTest::newRow("style 4, horizontal: twice the width") << 4 << 0 << QSize(688, 21) << 1376;
        QTest::newRow("style 4, vertical: twice the height") << 4 << 2 << QSize(21, 100) << 200;
        QTest::newRow("style 3: 1") << 3 << 0 << QSize(688, 21) << 1;
        QTest::newRow("style 1: 1") << 1 << 3 << QSize(21, 100) << 1;
    }
    void wavelengthIsChosenOnce()
    {
        QFETCH(int, mode);
        QFETCH(int, direction);
        QFETCH(QSize, size);
        auto bar = mainBar(size);
        bar->sinlen = 0;
        bar->mode = mode;
        bar->direction = direction;
        bar->setvalue(0);
        QTEST(bar->sinlen, "sinlen");
        // Doubling the size and updating again leaves sinlen as first chosen, because it is no
        // longer 0.
        bar->resize(size * 2);
        bar->setvalue(0);
        QTEST(bar->sinlen, "sinlen");
    }

    void unknownModeDrawsAsStyle0()
    {
        auto bar = mainBar();
        bar->maximum = 10;
        bar->mode = 0;
        bar->setvalue(6);
        const QImage style0 = bar->composed();
        // Mode 9 composes pixel for pixel like mode 0.
        bar->mode = 9;
        bar->setvalue(6);
        QCOMPARE(bar->composed(), style0);
    }

    // The scan resets the bar with setvalue(0) and only then writes the
    // folder's maximum: what shows is the waiting fill that update asked for.
    void propertiesWrittenAfterAnUpdateWaitForTheNext()
    {
        auto bar = mainBar();
        bar->maximum = 0;
        bar->setvalue(0);
        bar->maximum = 10;
        bar->mode = 0;
        bar->maincolor = 0x102030;
        bar->resize(300, 30);
        const QImage look = bar->composed();
        // After setvalue(0) with maximum 0, the later writes of maximum, mode, maincolor and size
        // are not drawn. The picture stays 688 x 21 and shows the waiting fill in mainBar's
        // maincolor 0x3E3E3E. The next setvalue uses all of them: a full mode 0 bar at 300 x 30
        // whose first inner row is seccolor 0xDADADA.
        QCOMPARE(look.size(), QSize(688, 21));
        QCOMPARE(rgb(look, 2, 2), 0x3E3E3Eu);
        QCOMPARE(rgb(look, 685, 18), 0x3E3E3Eu);
        bar->setvalue(10);
        QCOMPARE(bar->composed().size(), QSize(300, 30));
        QCOMPARE(rgb(bar->composed(), 2, 2), 0xDADADAu);
    }

    // Composing only when asked gives what composing at every update gives.
    void manyUpdatesComposeAsOne()
    {
        // eager composes after every step and late only at the checkpoints, yet value,
        // sininitphase, the picture and both layers must agree.
        auto eager = mainBar();
        auto late = mainBar();
        for (CustomProgress* bar : { eager.get(), late.get() }) {
            bar->sinamplitude = 30;
            bar->sinlen = 37;
        }
        const auto step = [](CustomProgress* bar, int i) {
            // Every 97 steps the bar is reset and retuned. Every third reset waits with maximum 0;
            // otherwise maximum runs from 50 to 449. Mode is i % 5 and direction is i % 4.
            if (i % 97 == 0) {
                bar->setvalue(0);
                bar->maximum = i % 3 == 0 ? 0 : 50 + i % 400;
                bar->mode = i % 5;
                bar->direction = i % 4;
            }
            bar->setvalue(bar->value + 1);
        };
        for (int i = 0; i < 3000; ++i) {
            step(eager.get(), i);
            eager->composed();
            step(late.get(), i);
            if (i % 500 == 499) {
                QCOMPARE(late->composed(), eager->composed());
                QCOMPARE(late->value, eager->value);
                QCOMPARE(late->sininitphase, eager->sininitphase);
            }
        }
        QCOMPARE(late->valuep(), eager->valuep());
        QCOMPARE(late->borderp(), eager->borderp());
    }

    void paintingShowsTheComposedPicture()
    {
        auto bar = mainBar();
        bar->maximum = 10;
        bar->setvalue(3);
        // The widget as painted, converted to RGB32, equals composed().
        const QImage painted = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(painted, bar->composed());
    }

    void openingDrawsTheFirstLook()
    {
        CustomProgress bar;
        bar.resize(688, 21);
        bar.hasborder = true;
        // Fields set before open() are what its first drawing uses.
        bar.value = 3;
        bar.maximum = 10;
        QSignalSpy opened(&bar, &CustomProgress::opened);
        // Nothing is composed until open().
        QVERIFY(bar.composed().isNull());
        bar.open();
        QCOMPARE(bar.pi, 3.141592653589793);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(bar.composed().size(), QSize(688, 21));
        // 3 of 10 of the 684 inner columns is 205.2, giving 205 columns by 17 rows; borderp()
        // covers the whole widget.
        QCOMPARE(bar.valuep().size(), QSize(205, 17));
        QCOMPARE(bar.borderp().size(), QSize(688, 21));
    }
};

QTEST_MAIN(TestCustomProgress)
#include "test_customprogress.moc"
