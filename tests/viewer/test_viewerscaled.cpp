// The viewer on a screen scaled by QT_SCALE_FACTOR (2 unless set): the
// picture is fitted to the screen's device pixels, decoded at that size and
// drawn one picture pixel per device pixel, centred.

#include "catalogue/module1.h"
#include "formats/picturedecoder.h"
#include "formats/picturefit.h"
#include "viewer/changepicture.h"
#include "viewer/pictureloader.h"
#include "viewer/screenplacement.h"
#include "viewer/window2.h"
#include "widgets/canvas.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <mutex>

namespace {

// Black and white, alternating at every pixel.
QImage checkerboard(QSize size)
{
    // RGB32 lets each scan line be written as QRgb words directly, and (x + y) % 2 makes the
    // top-left pixel black (0 + 0 is even) and its right neighbour white, which the test checks
    // after the grab.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x + y) % 2 ? 0xffffffff : 0xff000000;
    }
    return image;
}

void waitForPictures()
{
    // Polls every 5 ms for up to 20 s; qWait keeps the event loop running, so results handed back
    // from the decoding threads are delivered while it waits.
    QDeadlineTimer deadline(20000);
    while (PictureLoader::instance().busy() && !deadline.hasExpired())
        QTest::qWait(5);
    // Checked again after the loop, because the loop also ends when the deadline passes.
    if (PictureLoader::instance().busy())
        QTest::qFail("the viewer is still decoding after 20 s", __FILE__, __LINE__);
}

} // namespace

class TestViewerScaled : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Guards m_screens, since the decoder lambda appends to it from whatever thread the loader
    // decodes on.
    std::mutex m_mutex;
    QList<QSize> m_screens; // the screen sizes the decoder was given

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
        // Every row writes its picture before opening the viewer, so any missing-file alert is a
        // failure.
        Module1::setMissingFileAlert([] { QFAIL("no picture"); });
        // Wraps decodeForScreen only to record the screen size each decode is given, so the test
        // can check that the viewer asks for device pixels rather than the logical size.
        PictureLoader::instance().setDecoder(
            [this](const QByteArray& path, QSize screen, bool isjpeg, PictureLoader::Purpose) {
                {
                    std::lock_guard lock(m_mutex);
                    m_screens.append(screen);
                }
                return decodeForScreen(path, screen, isjpeg);
            });
    }

    void cleanup()
    {
        // Waiting for decodes and flushing deferred deletes lets the closed viewer go before the
        // catalogue is emptied and the next row asks for an instance.
        if (Window2::isOpen())
            Window2::instance()->close();
        waitForPictures();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Module1::catalogue().empty();
    }

    // Sizes against the offscreen screen of 800 x 800 device pixels.
    void shownPixelForPixel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smaller") << QSize(700, 500);
        QTest::newRow("odd sides") << QSize(699, 499);
        // Shrinking by the logical size would have made it blurred and
        // smaller; it fits the device pixels as it is.
        QTest::newRow("larger than the logical screen") << QSize(560, 420);
        // With the default factor of 2 this row is larger than the device screen in both
        // directions, so it is shrunk and the corner colour check below is skipped.
        QTest::newRow("larger than the screen") << QSize(1000, 900);
    }
    void shownPixelForPixel()
    {
        QFETCH(QSize, size);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen->devicePixelRatio();
        // Fails if the platform does not apply the factor that main put in the environment.
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        const QSize logical = screen->geometry().size();
        // For example, 400 x 400 logical pixels at a ratio of 2 give 800 x 800 device pixels.
        const QSize device = deviceScreenSize(logical, ratio);

        const QString file = m_dir.filePath(QStringLiteral("board.png"));
        QVERIFY(checkerboard(size).save(file, "png"));
        Module1::catalogue().append({ QFile::encodeName(file), QString(), QString(), QImage() });
        // clickedpic counts from 1, so 1 picks the entry just appended.
        Module1::catalogue().clickedpic = 1;
        // Cleared so that value(0) is this row's first decode; if no decode ran, value(0) is an
        // empty QSize and the comparison fails.
        m_screens.clear();
        Window2* viewer = Window2::instance();
        viewer->present();
        waitForPictures();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));

        QCOMPARE(m_screens.value(0), device);
        const QImage picture = viewer->Canvas1->picture();
        const QSize fitted = fitPicture(device, size).size;
        QCOMPARE(picture.size(), fitted);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        // For a 700 x 500 picture left at its own size on an 800 x 800 device screen at a ratio of
        // 2, the offsets are 50 and 150 device pixels, so the canvas is QRect(25, 75, 350, 250) in
        // logical pixels.
        const QRect canvas = placeOnScreen(logical, ratio, fitted);
        QCOMPARE(viewer->Canvas1->geometry(), canvas);

        const QImage shot = viewer->grab().toImage();
        QCOMPARE(shot.size(), device);
        // Where the window puts the canvas's corner, in device pixels.
        const QPoint corner(int(std::lround(canvas.left() * ratio)), int(std::lround(canvas.top() * ratio)));
        int wrong = 0;
        for (int y = 0; y < fitted.height(); ++y) {
            for (int x = 0; x < fitted.width(); ++x) {
                // Compares every pixel one for one, so any scaling or half-pixel shift would flip
                // some of the alternating pixels.
                if (shot.pixel(corner.x() + x, corner.y() + y) != picture.pixel(x, y))
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
        if (fitted == size) {
            // Black then white at the corner shows that the picture is neither shifted by one
            // pixel nor mirrored.
            QCOMPARE(shot.pixel(corner), 0xff000000);
            QCOMPARE(shot.pixel(corner + QPoint(1, 0)), 0xffffffff);
        }
        // Nothing of the picture beside it.
        if (corner.x() > 0 && corner.y() > 0)
            QVERIFY(shot.pixel(corner - QPoint(1, 1)) != picture.pixel(0, 0));
    }
};

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, because Qt reads QT_SCALE_FACTOR when the
    // application starts; a value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    // A hand-written main replaces QTEST_MAIN so that the variable is in place before the
    // application exists.
    TestViewerScaled test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_viewerscaled.moc"
