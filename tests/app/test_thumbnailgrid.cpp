/*
 * Tests how the thumbnail grid pages a catalogue through thirty cells, six to a row, driven by the
 * window's scroll bar. Each test fills the shared catalogue with numbered entries and builds a
 * window whose screen height picks the full or compact layout. It then applies the scroll range
 * and moves the scroll bar, wheel, keys or pointer. A scroll value v puts entry 6 * v + k in cell
 * k, and cells past the last entry stay empty. Pointing and pressing go through the grid's
 * cellEntered, cellExited and cellPressed, with the viewer and the file reveal replaced by
 * callbacks that record their calls.
 */
#include "app/scrollrange.h"
#include "app/thumbnailgrid.h"
#include "app/window1.h"
#include "catalogue/module1.h"
#include "widgets/canvas.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Builds a 100 x 100 picture in one uniform colour derived from i, which differs for each i from 0
// to 255, so each entry's thumbnail can be told apart by its pixels.
QImage thumbnail(int i)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(qRgb(i, 255 - i, 128));
    return picture;
}

// Replaces the shared catalogue's contents with count entries: entry i has path /pictures/i.jpg,
// the name i.jpg unless name is given, a size text of 400 + i by 300, and thumbnail(i). Entries
// are indexed from 1, so bildscaled(1) is the first.
void fillCatalogue(int count, const QString& name = QString())
{
    Catalogue& catalogue = Module1::catalogue();
    catalogue.empty();
    for (int i = 1; i <= count; ++i) {
        catalogue.append(
            { "/pictures/" + QByteArray::number(i) + ".jpg", name.isEmpty() ? QStringLiteral("%1.jpg").arg(i) : name,
                QStringLiteral("%1 x 300").arg(400 + i), thumbnail(i) });
    }
}

// Delivers one wheel event synchronously at (5, 5) inside target, with an empty pixel delta so
// only the angle delta counts; 120 is one notch.
void sendWheel(QWidget* target, int angleDeltaY, int angleDeltaX = 0)
{
    const QPointF inside(5, 5);
    QWheelEvent event(inside, target->mapToGlobal(inside), QPoint(), QPoint(angleDeltaX, angleDeltaY), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Builds a press at (50, 50) where button is both the button that changed and the only one held.
QMouseEvent press(Qt::MouseButton button)
{
    return QMouseEvent(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), button, button, Qt::NoModifier);
}

} // namespace

class TestThumbnailGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function, so no entries carry over from one test to the next.
    void init() { Module1::catalogue().empty(); }

    // Rows hold six entries, and the full layout shows five rows while the compact one shows four.
    // The maximum is the row count less the visible rows, and the bar is enabled only when that is
    // above 0: 1000 entries make 167 rows, less 5 gives 162; compact with 100 entries makes 17
    // rows, less 4 gives 13.
    void scrollRangeRule_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("issmaller");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("maximum");
        QTest::newRow("before the first scan") << 0 << false << false << 0;
        QTest::newRow("full: 30") << 30 << false << false << 0;
        QTest::newRow("full: 31") << 31 << false << true << 1;
        QTest::newRow("full: 36") << 36 << false << true << 1;
        QTest::newRow("full: 37") << 37 << false << true << 2;
        QTest::newRow("full: 1000") << 1000 << false << true << 162;
        QTest::newRow("compact: 24") << 24 << true << false << 0;
        QTest::newRow("compact: 25") << 25 << true << true << 1;
        QTest::newRow("compact: 30") << 30 << true << true << 1;
        QTest::newRow("compact: 100") << 100 << true << true << 13;
    }
    void scrollRangeRule()
    {
        QFETCH(int, x);
        QFETCH(bool, issmaller);
        // The rule is checked on its own and then through the window, where a 1000-high screen
        // gives the compact layout and 1024 the full one.
        const ScrollRange range = scrollRange(x, issmaller);
        QTEST(range.enabled, "enabled");
        QTEST(range.maximum, "maximum");

        Window1 window(issmaller ? 1000 : 1024);
        fillCatalogue(x);
        window.grid->applyScrollRange();
        QTEST(window.ScrollBar1->isEnabled(), "enabled");
        QTEST(window.ScrollBar1->maximum(), "maximum");
    }

    void pageShowsSixEntriesPerRow()
    {
        Window1 window(1024);
        fillCatalogue(31);
        window.grid->applyScrollRange();
        // With 31 entries the maximum is 1, and value 1 moves the page down a row, so cell k shows
        // entry 6 + k. Cells 1 to 25 hold entries 7 to 31 and the last five are empty. Comparing
        // constBits checks that each cell holds the catalogue's scaled image itself, sharing its
        // pixel buffer.
        window.ScrollBar1->setValue(1);
        for (int k = 1; k <= 25; ++k)
            QCOMPARE(window.cell(k)->picture().constBits(), Module1::catalogue().bildscaled(6 + k).constBits());
        for (int k = 26; k <= 30; ++k)
            QVERIFY(!window.cell(k)->hasPicture());
        // Returning to 0 refills the cells with no explicit page refresh, so a change of value
        // alone is enough to repaint the page.
        window.ScrollBar1->setValue(0);
        QCOMPARE(window.cell(1)->picture().constBits(), Module1::catalogue().bildscaled(1).constBits());
        QCOMPARE(window.cell(30)->picture().constBits(), Module1::catalogue().bildscaled(30).constBits());
    }

    // One notch of 120 moves two rows, towards the end when the y delta is negative, and the value
    // stays between 0 and the maximum. Smaller deltas add up until they reach a notch: eight steps
    // of -15 move two rows, while -60 alone, or -60, 60, -60, leaves a net half notch and moves
    // nothing.
    void wheelMovesTwoRowsANotch_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("deltas"); // Qt angle deltas: positive is away from the user
        QTest::addColumn<int>("expected");
        QTest::newRow("a notch down: 12 entries on") << 100 << 0 << QList<int> { -120 } << 2;
        QTest::newRow("a notch down, maximum 1") << 31 << 0 << QList<int> { -120 } << 1;
        QTest::newRow("a notch up at 1: never below 0") << 31 << 1 << QList<int> { 120 } << 0;
        QTest::newRow("two notches up") << 100 << 6 << QList<int> { 120, 120 } << 2;
        QTest::newRow("one event of three notches") << 100 << 0 << QList<int> { -360 } << 6;
        QTest::newRow("a fine wheel adds up to a notch")
            << 100 << 0 << QList<int> { -15, -15, -15, -15, -15, -15, -15, -15 } << 2;
        QTest::newRow("half a notch: nothing yet") << 100 << 4 << QList<int> { -60 } << 4;
        QTest::newRow("half a notch back and forth") << 100 << 4 << QList<int> { -60, 60, -60 } << 4;
        QTest::newRow("purely sideways: nothing") << 100 << 4 << QList<int> { 0, 0 } << 4;
    }
    void wheelMovesTwoRowsANotch()
    {
        QFETCH(int, entries);
        QFETCH(int, start);
        QFETCH(QList<int>, deltas);
        Window1 window(1024);
        fillCatalogue(entries);
        window.grid->applyScrollRange();
        window.ScrollBar1->setValue(start);
        // A zero entry stands for a sideways turn and is sent as an x delta of 120 with no y
        // delta.
        for (int delta : deltas)
            sendWheel(&window, delta, delta == 0 ? 120 : 0);
        QTEST(window.ScrollBar1->value(), "expected");
        // Cell 1 must show the first entry of the new top row, which shows the page was refreshed
        // after the wheel.
        QCOMPARE(window.cell(1)->picture().constBits(),
            Module1::catalogue().bildscaled(6 * window.ScrollBar1->value() + 1).constBits());
    }

    void wheelOverTheScrollBarFollowsTheSameRule()
    {
        Window1 window(1024);
        fillCatalogue(100);
        window.grid->applyScrollRange();
        // A notch over the scroll bar moves two rows, just as a notch over the window does.
        sendWheel(window.ScrollBar1, -120);
        QCOMPARE(window.ScrollBar1->value(), 2);
    }

    // Keys page through the scroll bar, so the page refresh runs as for the
    // wheel: a row, the visible rows, the first and the last page.
    void keysPage_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // With 100 entries the full layout's maximum is 12, so Page Down from 10 stops at 12 and
        // Page Up from 3 stops at 0. With 31 entries the maximum is 1 and with 30 it is 0. The
        // compact layout steps four rows, up to its maximum of 13.
        QTest::newRow("Down: a row") << 100 << false << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("Up at the top: stays") << 100 << false << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("Up: a row") << 100 << false << 7 << int(Qt::Key_Up) << 6;
        QTest::newRow("Page Down: five rows") << 100 << false << 0 << int(Qt::Key_PageDown) << 5;
        QTest::newRow("Page Down near the bottom: the last page") << 100 << false << 10 << int(Qt::Key_PageDown) << 12;
        QTest::newRow("Down at the bottom: stays") << 100 << false << 12 << int(Qt::Key_Down) << 12;
        QTest::newRow("Page Up: five rows") << 100 << false << 12 << int(Qt::Key_PageUp) << 7;
        QTest::newRow("Page Up near the top: the first page") << 100 << false << 3 << int(Qt::Key_PageUp) << 0;
        QTest::newRow("Home") << 100 << false << 9 << int(Qt::Key_Home) << 0;
        QTest::newRow("End") << 100 << false << 0 << int(Qt::Key_End) << 12;
        QTest::newRow("End, partial last page") << 31 << false << 0 << int(Qt::Key_End) << 1;
        QTest::newRow("Page Down, partial last page") << 31 << false << 0 << int(Qt::Key_PageDown) << 1;
        QTest::newRow("one page: nothing to page") << 30 << false << 0 << int(Qt::Key_PageDown) << 0;
        QTest::newRow("compact: Page Down is four rows") << 100 << true << 0 << int(Qt::Key_PageDown) << 4;
        QTest::newRow("compact: Page Up is four rows") << 100 << true << 13 << int(Qt::Key_PageUp) << 9;
        QTest::newRow("compact: End") << 100 << true << 0 << int(Qt::Key_End) << 13;
    }
    void keysPage()
    {
        QFETCH(int, entries);
        QFETCH(bool, compact);
        QFETCH(int, start);
        QFETCH(int, key);
        Window1 window(compact ? 1000 : 1024);
        fillCatalogue(entries);
        window.grid->applyScrollRange();
        window.ScrollBar1->setValue(start);
        // setValue emits no change when start equals the current value, so the page is refreshed
        // here to fill the cells before the key is sent.
        window.grid->pageRefresh();
        QTest::keyClick(&window, Qt::Key(key));
        QTEST(window.ScrollBar1->value(), "expected");
        // The same keys reach the scroll bar's own handling first when it
        // has the keyboard (its page step is 20 rows); they page the grid
        // all the same.
        window.ScrollBar1->setValue(start);
        QTest::keyClick(window.ScrollBar1, Qt::Key(key));
        QTEST(window.ScrollBar1->value(), "expected");
        const int v = window.ScrollBar1->value();
        // Every cell must match the final value: entry 6 * v + k where it exists and no picture
        // past the last entry, including cells that the compact layout hides.
        for (int k = 1; k <= 30; ++k) {
            if (6 * v + k <= entries)
                QCOMPARE(window.cell(k)->picture().constBits(), Module1::catalogue().bildscaled(6 * v + k).constBits());
            else
                QVERIFY(!window.cell(k)->hasPicture());
        }
    }

    // While the path field has the keyboard, it keeps every key.
    void pathFieldKeepsItsKeys()
    {
        Window1 window(1024);
        fillCatalogue(100);
        window.grid->applyScrollRange();
        window.ScrollBar1->setValue(4);
        window.EditField1->setText(QStringLiteral("/pictures"));
        window.EditField1->setFocus();
        // None of these paging keys sent to the focused field may move the grid away from value 4.
        for (Qt::Key key : { Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown })
            QTest::keyClick(window.EditField1, key);
        QCOMPARE(window.ScrollBar1->value(), 4);
        QTest::keyClick(&window, Qt::Key_Right);
        QCOMPARE(window.ScrollBar1->value(), 4);
        // The field still handles End itself: from position 3 the cursor jumps to 9, the length of
        // /pictures.
        window.EditField1->setCursorPosition(3);
        QTest::keyClick(window.EditField1, Qt::Key_End);
        QCOMPARE(window.EditField1->cursorPosition(), 9);
    }

    void pointingShowsSizeAndNameStrips()
    {
        Window1 window(1024);
        fillCatalogue(3);
        window.grid->pageRefresh();
        window.resize(window.sizeHint());
        // With 3 entries and value 0, cell 2 shows entry 2, so entering it records 2 as
        // clickedpic.
        window.grid->cellEntered(2);
        QCOMPARE(Module1::catalogue().clickedpic, 2);
        QVERIFY(window.cell(2)->hasOverlay());
        // The overlay is drawn over the picture: rows 0 to 12 and 87 to 99 are black strips, the
        // middle keeps the thumbnail's colour, and row 13 is picture again. The thumbnail is a
        // single colour, so its pixel (0, 0) stands for any of its pixels.
        const QImage shown = window.cell(2)->grab().toImage();
        QCOMPARE(shown.pixel(99, 0), qRgb(0, 0, 0)); // top strip
        QCOMPARE(shown.pixel(99, 12), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(99, 87), qRgb(0, 0, 0)); // bottom strip
        QCOMPARE(shown.pixel(99, 99), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(50, 50), thumbnail(2).pixel(50, 50));
        QCOMPARE(shown.pixel(99, 13), thumbnail(2).pixel(0, 0));
        // Some pixel in the top strip between x 2 and 59 must be bright, which shows that text was
        // written in white on the strip.
        bool whiteText = false;
        for (int y = 0; y < 13 && !whiteText; ++y)
            for (int x = 2; x < 60 && !whiteText; ++x)
                whiteText = qGray(shown.pixel(x, y)) > 200;
        QVERIFY(whiteText);
        // The overlay changes only what is drawn, not the picture the cell holds.
        QCOMPARE(window.cell(2)->picture().constBits(), Module1::catalogue().bildscaled(2).constBits());

        window.grid->cellExited(2);
        QVERIFY(!window.cell(2)->hasOverlay());
        QCOMPARE(window.cell(2)->grab().toImage().pixel(99, 0), thumbnail(2).pixel(0, 0));
    }

    void emptyCellDrawsNothingButSetsClickedpic()
    {
        Window1 window(1024);
        fillCatalogue(3);
        window.grid->pageRefresh();
        // Cell 9 lies past the third and last entry, yet entering it still records 9 as clickedpic
        // without drawing an overlay, and leaving it does not reset clickedpic.
        window.grid->cellEntered(9);
        QCOMPARE(Module1::catalogue().clickedpic, 9);
        QVERIFY(!window.cell(9)->hasOverlay());
        window.grid->cellExited(9);
        QCOMPARE(Module1::catalogue().clickedpic, 9);
        QVERIFY(!window.cell(9)->hasPicture());
    }

    void pressOpensTheViewerOrRevealsTheFile_data()
    {
        // With 33 entries at value 1, cell k stands for entry 6 + k: cell 2 is entry 8, cell 3 is
        // entry 9, and cell 30 is entry 36, past the end. Left and middle presses open the viewer,
        // and a right press reveals the entry's path instead. On an empty cell a press still sets
        // clickedpic but does neither.
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("clickedpic");
        QTest::addColumn<int>("viewerOpened");
        QTest::addColumn<QByteArray>("revealed");
        QTest::newRow("plain click") << 2 << int(Qt::LeftButton) << 8 << 1 << QByteArray();
        QTest::newRow("middle button: a plain click") << 2 << int(Qt::MiddleButton) << 8 << 1 << QByteArray();
        QTest::newRow("context click: never the viewer")
            << 3 << int(Qt::RightButton) << 9 << 0 << QByteArray("/pictures/9.jpg");
        QTest::newRow("empty cell: nothing") << 30 << int(Qt::LeftButton) << 36 << 0 << QByteArray();
        QTest::newRow("empty cell, context click: nothing") << 30 << int(Qt::RightButton) << 36 << 0 << QByteArray();
    }
    void pressOpensTheViewerOrRevealsTheFile()
    {
        QFETCH(int, cell);
        QFETCH(int, button);
        Window1 window(1024);
        fillCatalogue(33);
        window.grid->applyScrollRange();
        window.ScrollBar1->setValue(1);
        int viewerOpened = 0;
        QByteArray revealed;
        int clickedpicAtOpening = 0;
        // openViewer and reveal are replaced by callbacks that count calls and record what they
        // receive, so nothing outside the window is opened.
        window.grid->openViewer = [&] {
            ++viewerOpened;
            clickedpicAtOpening = Module1::catalogue().clickedpic;
        };
        window.grid->reveal = [&](const QByteArray& path) { revealed = path; };
        const QMouseEvent event = press(Qt::MouseButton(button));
        window.grid->cellPressed(cell, event);
        QTEST(Module1::catalogue().clickedpic, "clickedpic");
        QTEST(viewerOpened, "viewerOpened");
        QTEST(revealed, "revealed");
        // clickedpic must already be set when the viewer opens, since the callback reads it at
        // that moment.
        if (viewerOpened)
            QCOMPARE(clickedpicAtOpening, Module1::catalogue().clickedpic);
    }

    void pressOnTheCellReachesTheGrid()
    {
        Window1 window(1024);
        fillCatalogue(5);
        window.grid->pageRefresh();
        int viewerOpened = 0;
        window.grid->openViewer = [&] { ++viewerOpened; };
        // A real click on the cell widget must reach the grid's press handling; at value 0, cell 4
        // maps to entry 4.
        QTest::mouseClick(window.cell(4), Qt::LeftButton);
        QCOMPARE(viewerOpened, 1);
        QCOMPARE(Module1::catalogue().clickedpic, 4);
    }
};

// QTEST_MAIN supplies main and creates the application object the windows need.
QTEST_MAIN(TestThumbnailGrid)
#include "test_thumbnailgrid.moc"
