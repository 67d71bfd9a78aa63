/*
 * Drives the full-screen picture viewer through its shared instance, using a catalogue of five
 * single-colour PNGs written to a temporary directory, so that the colour at the canvas's top-left
 * pixel tells which picture is on show. Each test sets clickedpic and calls present, then sends
 * keys, wheel turns or clicks. It waits until the picture loader is no longer busy and then checks
 * clickedpic, the shown colour, the canvas geometry and the count of missing-file alerts. The
 * loader's ready signal is recorded as a list of colours to show which decodes reached the viewer.
 * init rebuilds the five files before each test, and cleanup closes the viewer, drains decodes and
 * deferred deletes and empties the catalogue.
 */
#include "catalogue/module1.h"
#include "viewer/changepicture.h"
#include "viewer/pictureloader.h"
#include "viewer/window2.h"
#include "widgets/canvas.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace {

constexpr int pictureCount = 5;

// Picture i of the fixture is one colour of its own.
QRgb colourOf(int i)
{
    static const QRgb colours[pictureCount] = { 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00, 0xff00ffff };
    // Indices run from 1, like clickedpic, so i must lie in 1..pictureCount; the function makes no
    // check on it.
    return colours[i - 1];
}

Catalogue& catalogue() { return Module1::catalogue(); }

void settle()
{
    // Outside a running event loop, processEvents alone may not carry out deleteLater, so deferred
    // deletes are sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The viewer decodes off the interface thread, and then its neighbours:
// waits until every decode has ended and its result has landed.
void waitForPictures()
{
    // Waits up to 20 s, polling every 5 ms with qWait so that finished decodes are delivered.
    QDeadlineTimer deadline(20000);
    while (PictureLoader::instance().busy() && !deadline.hasExpired())
        QTest::qWait(5);
    if (PictureLoader::instance().busy())
        QTest::qFail("the viewer is still decoding after 20 s", __FILE__, __LINE__);
}

void turnWheel(QWidget* window, QPoint angleDelta)
{
    // Local and global positions are both (10, 10) and the pixel delta is empty, so only the angle
    // delta counts; Qt reports 120 units for one standard notch.
    QWheelEvent event(
        QPointF(10, 10), QPointF(10, 10), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivered synchronously, so the step has been taken by the time this returns.
    QApplication::sendEvent(window, &event);
}

} // namespace

class TestWindow2 : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Counted rather than failed, since some tests expect exactly one alert; reset in init.
    int m_alerts = 0;
    QList<QRgb> m_placed; // the pictures handed to the viewer, by colour

    QByteArray pathOf(int i) const { return QFile::encodeName(m_dir.filePath(QStringLiteral("%1.png").arg(i))); }

    // QVERIFY inside this void helper returns from the helper alone on failure, not from the
    // calling test.
    void appendPicture(int i, QSize size = QSize(40, 30))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colourOf(i));
        QVERIFY(image.save(QFile::decodeName(pathOf(i)), "png"));
        // The catalogue entry gets the encoded path and the bare file name, with no thumbnail.
        catalogue().append({ pathOf(i), QStringLiteral("%1.png").arg(i), QString(), QImage() });
    }

    Window2* openAt(int clickedpic)
    {
        catalogue().clickedpic = clickedpic;
        Window2* viewer = Window2::instance();
        viewer->present();
        // Waits so that the opening picture and any decodes ahead of it have landed before the
        // test acts.
        waitForPictures();
        return viewer;
    }

    // Each fixture picture is a single colour, so its first pixel identifies it.
    static QRgb shownColour(Window2* viewer) { return viewer->Canvas1->picture().pixel(0, 0); }

    static QSize screenSize() { return QGuiApplication::primaryScreen()->geometry().size(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
        Module1::setMissingFileAlert([this] { ++m_alerts; });
        // Connected once for the whole run; each picture the loader emits is reduced to its first
        // pixel's colour.
        connect(&PictureLoader::instance(), &PictureLoader::ready, this,
            [this](const PictureLoader::Target&, const QImage& picture) { m_placed.append(picture.pixel(0, 0)); });
    }

    void init()
    {
        m_alerts = 0;
        // Rewriting all five files restores any file that an earlier test removed.
        catalogue().empty();
        for (int i = 1; i <= pictureCount; ++i)
            appendPicture(i);
    }

    void cleanup()
    {
        if (Window2* viewer = Window2::instance())
            viewer->close();
        waitForPictures();
        settle();
        catalogue().empty();
        // Reset to 0 so that no test starts on a stale index.
        catalogue().clickedpic = 0;
    }

    void opensFullScreenOnTheClickedPicture()
    {
        Window2* viewer = openAt(2);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->isFullScreen());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Untitled"));
        QCOMPARE(viewer->geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(shownColour(viewer), colourOf(2));
        const QSize screen = screenSize();
        // The 40 x 30 picture is centred with integer division; for example, a 1024 x 768 screen
        // gives QRect(492, 369, 40, 30).
        QCOMPARE(viewer->Canvas1->geometry(), QRect((screen.width() - 40) / 2, (screen.height() - 30) / 2, 40, 30));
        QCOMPARE(viewer->StaticText1->parentWidget(), viewer->Canvas1);
        // The label is a child of the canvas, so its geometry is relative to the picture, not the
        // screen.
        QCOMPARE(viewer->StaticText1->geometry(), QRect(20, 14, 222, 20));
        QVERIFY(viewer->StaticText1->text().isEmpty());
        QCOMPARE(m_alerts, 0);
    }

    void bigPictureIsShrunkAndCentred()
    {
        const QSize screen = screenSize();
        // Twice the screen's width and three times its height: fitted by height.
        catalogue().empty();
        appendPicture(1, QSize(screen.width() * 2, screen.height() * 3));
        Window2* viewer = openAt(1);
        // The height ratio of 3 is the larger one, so the width becomes 2W / 3; on 1024 x 768 that
        // is qRound(682.67) = 683, and the left edge is qRound(341 / 2.0) = qRound(170.5) = 171.
        const int width = qRound(screen.width() * 2 / 3.0);
        QCOMPARE(viewer->Canvas1->size(), QSize(width, screen.height()));
        QCOMPARE(viewer->Canvas1->pos(), QPoint(qRound((screen.width() - width) / 2.0), 0));
    }

    void oneSharedInstance()
    {
        Window2* viewer = openAt(2);
        QCOMPARE(Window2::instance(), viewer);
        // cacheKey identifies the QImage, so an unchanged key means that present loaded nothing
        // new.
        const qint64 shown = viewer->Canvas1->picture().cacheKey();
        // The grid's click on another cell only brings the open viewer to the front.
        catalogue().clickedpic = 4;
        Window2::instance()->present();
        QCOMPARE(Window2::instance(), viewer);
        QCOMPARE(viewer->Canvas1->picture().cacheKey(), shown);

        QPointer<Window2> closed = viewer;
        viewer->close();
        // Once the viewer is closed, instance() returns a new object at once, while the old one is
        // only destroyed when deferred deletes run.
        Window2* fresh = Window2::instance();
        QVERIFY(fresh != viewer);
        settle();
        QVERIFY(closed.isNull());
        // The fresh viewer opens on clickedpic 4, set earlier while the old viewer ignored it.
        fresh->present();
        waitForPictures();
        QCOMPARE(shownColour(fresh), colourOf(4));
    }

    void arrowKeysStep_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shown");
        QTest::newRow("left") << 3 << int(Qt::Key_Left) << 2;
        QTest::newRow("right") << 3 << int(Qt::Key_Right) << 4;
        QTest::newRow("down") << 3 << int(Qt::Key_Down) << 4;
        QTest::newRow("up") << 3 << int(Qt::Key_Up) << 2;
        // At either end the index stays put, and other keys, Escape among them, neither step nor
        // close the viewer.
        QTest::newRow("left on the first") << 1 << int(Qt::Key_Left) << 1;
        QTest::newRow("up on the first") << 1 << int(Qt::Key_Up) << 1;
        QTest::newRow("right on the last") << pictureCount << int(Qt::Key_Right) << pictureCount;
        QTest::newRow("down on the last") << pictureCount << int(Qt::Key_Down) << pictureCount;
        QTest::newRow("another key") << 3 << int(Qt::Key_A) << 3;
        QTest::newRow("escape") << 3 << int(Qt::Key_Escape) << 3;
    }
    void arrowKeysStep()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, shown);
        Window2* viewer = openAt(start);
        const qint64 before = viewer->Canvas1->picture().cacheKey();
        QTest::keyClick(viewer, Qt::Key(key));
        waitForPictures();
        QCOMPARE(catalogue().clickedpic, shown);
        QCOMPARE(shownColour(viewer), colourOf(shown));
        // Nothing to step to: the picture on show is not even reloaded.
        QCOMPARE(viewer->Canvas1->picture().cacheKey() == before, shown == start);
        QVERIFY(viewer->isVisible());
    }

    void heldArrowStepsOnEveryKeyEvent()
    {
        Window2* viewer = openAt(1);
        QTest::keyPress(viewer, Qt::Key_Right);
        // clickedpic changes synchronously within the key event, before any decode has finished.
        QCOMPARE(catalogue().clickedpic, 2);
        // While Right is held, any other key press also steps forward.
        QTest::keyClick(viewer, Qt::Key_A);
        QCOMPARE(catalogue().clickedpic, 3);
        // Auto-repeat sends releases while the key is still down.
        QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(viewer, &repeatRelease);
        QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(viewer, &repeatPress);
        QCOMPARE(catalogue().clickedpic, 4);

        QTest::keyRelease(viewer, Qt::Key_Right);
        // After the real release, other keys no longer step.
        QTest::keyClick(viewer, Qt::Key_A);
        QCOMPARE(catalogue().clickedpic, 4);
        waitForPictures();
        QCOMPARE(shownColour(viewer), colourOf(4));
    }

    void leftAndRightHeldStepBackThenForward_data()
    {
        QTest::addColumn<bool>("previousGone");
        QTest::addColumn<QList<QRgb>>("placed");
        // Both pictures were decoded ahead: the back step shows picture 1
        // and the forward step picture 2 again, in the same event.
        QTest::newRow("previous there") << false << QList<QRgb> { colourOf(1), colourOf(2) };
        // Picture 1's decode ends after the user has stepped past it: it
        // neither shows nor alerts, and picture 2 stays on show.
        QTest::newRow("previous gone") << true << QList<QRgb> { colourOf(2) };
    }
    void leftAndRightHeldStepBackThenForward()
    {
        QFETCH(bool, previousGone);
        QFETCH(QList<QRgb>, placed);
        Window2* viewer = openAt(3);
        QTest::keyPress(viewer, Qt::Key_Left);
        QCOMPARE(catalogue().clickedpic, 2);
        waitForPictures();
        // Removed only after the earlier decodes have ended, so only this key event's back step
        // runs into the missing file.
        if (previousGone)
            QVERIFY(QFile::remove(QFile::decodeName(pathOf(1))));
        m_placed.clear();
        QTest::keyPress(viewer, Qt::Key_Right);
        // Left is still held, so the Right press steps back to 1 and forward to 2 in the same
        // event, ending where it started.
        QCOMPARE(catalogue().clickedpic, 2);
        waitForPictures();
        // m_placed holds, in order, what the loader handed to the viewer since it was cleared.
        QCOMPARE(m_placed, placed);
        QCOMPARE(m_alerts, 0);
        QCOMPARE(shownColour(viewer), colourOf(2));

        // Any other key steps the same way while both are held.
        m_placed.clear();
        // With both arrows still held, Space triggers the same back-then-forward pair.
        QTest::keyClick(viewer, Qt::Key_Space);
        QCOMPARE(catalogue().clickedpic, 2);
        waitForPictures();
        QCOMPARE(m_placed, placed);
        QCOMPARE(m_alerts, 0);
        QCOMPARE(shownColour(viewer), colourOf(2));
        QTest::keyRelease(viewer, Qt::Key_Left);
        QTest::keyRelease(viewer, Qt::Key_Right);
    }

    void wheelStepsOncePerNotch_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<QPoint>>("deltas");
        QTest::addColumn<int>("shown");
        // Qt's angle delta is positive when the wheel turns away from the
        // user, scrolling up: that steps back.
        QTest::newRow("down a notch") << 3 << QList<QPoint> { { 0, -120 } } << 4;
        QTest::newRow("up a notch") << 3 << QList<QPoint> { { 0, 120 } } << 2;
        // The rows expect 120 units per step from the vertical delta only: -40, -40, -39 make no
        // step, -1 completes one, and the trailing -60 adds none; -360 is still one step;
        // horizontal turns never step.
        QTest::newRow("horizontal only") << 3 << QList<QPoint> { { 120, 0 }, { -120, 0 } } << 3;
        QTest::newRow("a big turn is one step") << 3 << QList<QPoint> { { 0, -360 } } << 4;
        QTest::newRow("fine steps add up to a notch")
            << 3 << QList<QPoint> { { 0, -40 }, { 0, -40 }, { 0, -39 }, { 0, -1 }, { 0, -60 } } << 4;
        // A part notch one way does not swallow a whole notch the other way.
        QTest::newRow("turning back steps back at once") << 3 << QList<QPoint> { { 0, -100 }, { 0, 120 } } << 2;
        QTest::newRow("two notches") << 3 << QList<QPoint> { { 0, -120 }, { 0, -120 } } << 5;
        QTest::newRow("up on the first") << 1 << QList<QPoint> { { 0, 120 } } << 1;
        QTest::newRow("down on the last") << pictureCount << QList<QPoint> { { 0, -120 } } << pictureCount;
    }
    void wheelStepsOncePerNotch()
    {
        QFETCH(int, start);
        QFETCH(QList<QPoint>, deltas);
        QFETCH(int, shown);
        Window2* viewer = openAt(start);
        for (const QPoint& delta : deltas)
            turnWheel(viewer, delta);
        waitForPictures();
        QCOMPARE(catalogue().clickedpic, shown);
        QCOMPARE(shownColour(viewer), colourOf(shown));
    }

    void goneFileKeepsThePreviousPicture()
    {
        Window2* viewer = openAt(2);
        const qint64 before = viewer->Canvas1->picture().cacheKey();
        const QRect placed = viewer->Canvas1->geometry();
        // The file is removed before stepping, so the decode of picture 3 fails.
        QVERIFY(QFile::remove(QFile::decodeName(pathOf(3))));
        QTest::keyClick(viewer, Qt::Key_Right);
        waitForPictures();
        QCOMPARE(m_alerts, 1);
        QVERIFY(viewer->isVisible());
        // The index moves to 3 even though picture 2 stays on show with the same geometry.
        QCOMPARE(catalogue().clickedpic, 3);
        QCOMPARE(viewer->Canvas1->picture().cacheKey(), before);
        QCOMPARE(viewer->Canvas1->geometry(), placed);
        // The next step goes on from the failed index.
        QTest::keyClick(viewer, Qt::Key_Right);
        waitForPictures();
        QCOMPARE(catalogue().clickedpic, 4);
        QCOMPARE(shownColour(viewer), colourOf(4));
    }

    void goneFileOnOpeningLeavesTheEmptyCanvas()
    {
        QVERIFY(QFile::remove(QFile::decodeName(pathOf(2))));
        // With no earlier picture to keep, the canvas stays without one and keeps its initial
        // geometry.
        Window2* viewer = openAt(2);
        QCOMPARE(m_alerts, 1);
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->Canvas1->hasPicture());
        QCOMPARE(viewer->Canvas1->geometry(), QRect(0, 0, 260, 266));
    }

    void emptyPathClosesSilently()
    {
        // Index 0: the catalogue holds no path there.
        QPointer<Window2> viewer = openAt(0);
        // Index 0 holds no path: the viewer hides without an alert, and instance() then hands out
        // a new object.
        QVERIFY(!viewer->isVisible());
        QCOMPARE(m_alerts, 0);
        QVERIFY(Window2::instance() != viewer);
        settle();
        QVERIFY(viewer.isNull());
    }

    void newScanUnderTheViewerClosesIt()
    {
        QPointer<Window2> viewer = openAt(4);
        // Up stays held for the rest of the test.
        QTest::keyPress(viewer, Qt::Key_Up);
        QCOMPARE(catalogue().clickedpic, 3);
        catalogue().empty();
        // Up and Left held both step back; the first finds no path and closes
        // the viewer, which is then neither stepped again nor reopened.
        QTest::keyPress(viewer, Qt::Key_Left);
        // Only one back step is taken: the empty path closes the viewer, and the held Up neither
        // steps it again nor reopens it.
        QCOMPARE(catalogue().clickedpic, 2);
        QCOMPARE(m_alerts, 0);
        QVERIFY(!viewer->isVisible());
        settle();
        QVERIFY(viewer.isNull());
        QVERIFY(!Window2::instance()->isVisible());
    }

    void stepsPastTheOldLastAsTheCatalogueGrows()
    {
        catalogue().empty();
        for (int i = 1; i <= 3; ++i)
            appendPicture(i);
        Window2* viewer = openAt(3);
        // At the last index Right does nothing, but the bound is read again at each step, so
        // appended pictures become reachable by key or wheel.
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(catalogue().clickedpic, 3);
        appendPicture(4);
        QTest::keyClick(viewer, Qt::Key_Right);
        waitForPictures();
        QCOMPARE(catalogue().clickedpic, 4);
        QCOMPARE(shownColour(viewer), colourOf(4));
        appendPicture(5);
        turnWheel(viewer, QPoint(0, -120));
        waitForPictures();
        QCOMPARE(catalogue().clickedpic, 5);
        QCOMPARE(shownColour(viewer), colourOf(5));
    }

    void anyClickCloses_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("on the picture") << QStringLiteral("Canvas1");
        QTest::newRow("on its label") << QStringLiteral("StaticText1");
        QTest::newRow("beside the picture") << QString();
    }
    void anyClickCloses()
    {
        QFETCH(QString, where);
        QPointer<Window2> viewer = openAt(2);
        // An empty name clicks the window itself at (2, 2), beside the centred 40 x 30 picture;
        // otherwise the named child is clicked at (5, 5), inside it.
        QWidget* target = where.isEmpty() ? viewer.data() : viewer->findChild<QWidget*>(where);
        QVERIFY(target);
        const QPoint point = where.isEmpty() ? QPoint(2, 2) : QPoint(5, 5);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
        settle();
        QVERIFY(viewer.isNull());
        // Closing leaves clickedpic where it was.
        QCOMPARE(catalogue().clickedpic, 2);
    }
};

// QTEST_MAIN builds a QApplication here, which the widgets need.
QTEST_MAIN(TestWindow2)
#include "test_window2.moc"
