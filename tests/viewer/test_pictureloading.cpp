// The viewer's decoding off the interface thread, with the decoder replaced
// by one the test holds back or makes fail: the window keeps answering,
// only the picture the user is on shows or alerts, neighbours are decoded
// ahead and used only while their files are unchanged, and a held key
// leaves no backlog.

#include "catalogue/module1.h"
#include "formats/picturedecoder.h"
#include "viewer/changepicture.h"
#include "viewer/pictureloader.h"
#include "viewer/window2.h"
#include "widgets/canvas.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <condition_variable>
#include <mutex>

namespace {

constexpr int pictureCount = 12;

QRgb colourOf(int i) { return qRgb(i * 20, 255 - i * 20, (i * 70) % 256); }

Catalogue& catalogue() { return Module1::catalogue(); }

void waitForPictures()
{
    QDeadlineTimer deadline(20000);
    while (PictureLoader::instance().busy() && !deadline.hasExpired())
        QTest::qWait(5);
    if (PictureLoader::instance().busy())
        QTest::qFail("the viewer is still decoding after 20 s", __FILE__, __LINE__);
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void sendKey(QWidget* window, QEvent::Type type, Qt::Key key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(window, &event);
}

void turnWheel(QWidget* window, int angle)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &event);
}

} // namespace

class TestPictureLoading : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_alerts = 0;
    QList<int> m_placed; // the pictures handed to the viewer, by number

    // What the decoder was asked, and what it holds back or fails; shared
    // with the decoding threads.
    struct Call {
        int picture;
        PictureLoader::Purpose purpose;
    };
    std::mutex m_mutex;
    std::condition_variable m_released;
    QList<Call> m_calls;
    QList<int> m_decoded; // decoded, held or not
    QSet<int> m_held; // decoded, then held until released
    QSet<int> m_failing;
    int m_showing = 0;
    int m_mostShowing = 0;

    QString fileOf(int i) const { return m_dir.filePath(QStringLiteral("%1.png").arg(i)); }

    static QImage pictureOf(QRgb colour)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    int numberOf(const QByteArray& path) const { return QFileInfo(QFile::decodeName(path)).baseName().toInt(); }

    int numberShown(Window2* viewer) const
    {
        if (!viewer->Canvas1->hasPicture())
            return 0;
        const QRgb shown = viewer->Canvas1->picture().pixel(0, 0);
        for (int i = 1; i <= pictureCount; ++i) {
            if (colourOf(i) == shown)
                return i;
        }
        return -1;
    }

    QImage decode(const QByteArray& path, QSize screen, bool isjpeg, PictureLoader::Purpose purpose)
    {
        const int picture = numberOf(path);
        {
            std::lock_guard lock(m_mutex);
            m_calls.append({ picture, purpose });
            if (purpose == PictureLoader::Purpose::Show)
                m_mostShowing = std::max(m_mostShowing, ++m_showing);
        }
        QImage decoded = decodeForScreen(path, screen, isjpeg);
        std::unique_lock lock(m_mutex);
        m_decoded.append(picture);
        m_released.wait(lock, [&] { return !m_held.contains(picture); });
        if (purpose == PictureLoader::Purpose::Show)
            --m_showing;
        return m_failing.contains(picture) ? QImage() : decoded;
    }

    void hold(QSet<int> pictures)
    {
        std::lock_guard lock(m_mutex);
        m_held = std::move(pictures);
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_released.notify_all();
    }
    void fail(QSet<int> pictures)
    {
        std::lock_guard lock(m_mutex);
        m_failing = std::move(pictures);
    }
    QList<int> calls(PictureLoader::Purpose purpose)
    {
        std::lock_guard lock(m_mutex);
        QList<int> pictures;
        for (const Call& call : m_calls) {
            if (call.purpose == purpose)
                pictures.append(call.picture);
        }
        return pictures;
    }
    bool decoded(int picture)
    {
        std::lock_guard lock(m_mutex);
        return m_decoded.contains(picture);
    }
    void forgetCalls()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_decoded.clear();
        m_mostShowing = m_showing;
    }
    int mostShowing()
    {
        std::lock_guard lock(m_mutex);
        return m_mostShowing;
    }

    // Opens the viewer on picture i without waiting for it.
    Window2* present(int i)
    {
        catalogue().clickedpic = i;
        Window2* viewer = Window2::instance();
        viewer->present();
        return viewer;
    }

    Window2* openAt(int i)
    {
        Window2* viewer = present(i);
        waitForPictures();
        return viewer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
        Module1::setMissingFileAlert([this] { ++m_alerts; });
        PictureLoader& loader = PictureLoader::instance();
        loader.setDecoder([this](const QByteArray& path, QSize screen, bool isjpeg, PictureLoader::Purpose purpose) {
            return decode(path, screen, isjpeg, purpose);
        });
        connect(&loader, &PictureLoader::ready, this,
            [this](const PictureLoader::Target& target, const QImage&) { m_placed.append(numberOf(target.key.path)); });
    }

    void init()
    {
        // Long enough that no decode of these small files is ever left
        // behind, unless a test asks for it.
        PictureLoader::instance().setPatience(600000);
        m_alerts = 0;
        m_placed.clear();
        release();
        fail({});
        forgetCalls();
        catalogue().empty();
        for (int i = 1; i <= pictureCount; ++i) {
            QVERIFY(pictureOf(colourOf(i)).save(fileOf(i), "png"));
            catalogue().append({ QFile::encodeName(fileOf(i)), QString(), QString(), QImage() });
        }
    }

    void cleanup()
    {
        release();
        if (Window2::isOpen())
            Window2::instance()->close();
        waitForPictures();
        settle();
        catalogue().empty();
        catalogue().clickedpic = 0;
    }

    void cleanupTestCase() { PictureLoader::instance().setDecoder({}); }

    // While a picture decodes, keys, the wheel and repaints go on; the
    // picture on show stays until the one the user is on is ready.
    void slowDecodeLeavesTheWindowAnswering()
    {
        Window2* viewer = openAt(1);
        hold({ 4 });
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(numberShown(viewer), 3);
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Right);
        turnWheel(viewer, 120);
        QCOMPARE(catalogue().clickedpic, 4);
        viewer->repaint();
        QTest::qWait(50);
        QCOMPARE(numberShown(viewer), 3);
        QVERIFY(PictureLoader::instance().busy());

        release();
        waitForPictures();
        QCOMPARE(numberShown(viewer), 4);
        QCOMPARE(m_placed, (QList<int> { 1, 2, 3, 4 }));
        QCOMPARE(m_alerts, 0);
        // Picture 4 was decoding (decoded ahead) when the user came back to
        // it: that decode was waited for, not doubled.
        QCOMPARE(calls(PictureLoader::Purpose::Show).count(4) + calls(PictureLoader::Purpose::Preload).count(4), 1);
    }

    void clickClosesWhileTheFirstPictureDecodes()
    {
        hold({ 2 });
        QPointer<Window2> viewer = present(2);
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->Canvas1->hasPicture());
        QTest::mouseClick(viewer->Canvas1, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        settle();
        QVERIFY(viewer.isNull());
        QVERIFY(!Window2::isOpen());

        release();
        waitForPictures();
        QVERIFY(m_placed.isEmpty());
        QCOMPARE(m_alerts, 0);
        QVERIFY(!Window2::isOpen());
    }

    // Picture 3 cannot be decoded; only a user still on it when its decode
    // ends hears of it, and the picture before stays on show.
    void failedDecodeAlertsOnlyForThePictureTheUserIsOn_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("alerts");
        QTest::addColumn<int>("shown");
        QTest::newRow("stays on it") << QList<int> { Qt::Key_Right } << 1 << 2;
        QTest::newRow("stepped past it") << QList<int> { Qt::Key_Right, Qt::Key_Right } << 0 << 4;
        QTest::newRow("stepped past and back") << QList<int> { Qt::Key_Right, Qt::Key_Right, Qt::Key_Left } << 1 << 2;
    }
    void failedDecodeAlertsOnlyForThePictureTheUserIsOn()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, alerts);
        QFETCH(int, shown);
        fail({ 3 });
        hold({ 3 });
        Window2* viewer = present(2);
        QTRY_COMPARE(numberShown(viewer), 2);
        for (int key : keys)
            QTest::keyClick(viewer, Qt::Key(key));
        if (shown == 4)
            QTRY_COMPARE(numberShown(viewer), 4);
        QCOMPARE(m_alerts, 0);

        release();
        waitForPictures();
        QCOMPARE(m_alerts, alerts);
        QCOMPARE(numberShown(viewer), shown);
        QCOMPARE(catalogue().clickedpic, keys.size() == 2 ? 4 : 3);
        QVERIFY(!m_placed.contains(3));
    }

    // Picture 3 is decoded ahead while picture 2 is on show; its file then
    // changes, before or while that decode runs.
    void changedFileShowsItsNewContent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("duringPreload");
        QTest::newRow("replaced by another file") << QStringLiteral("replace") << false;
        QTest::newRow("rewritten in place") << QStringLiteral("rewrite") << false;
        QTest::newRow("replaced while decoded ahead") << QStringLiteral("replace") << true;
    }
    void changedFileShowsItsNewContent()
    {
        QFETCH(QString, change);
        QFETCH(bool, duringPreload);
        if (duringPreload)
            hold({ 3 });
        Window2* viewer = present(2);
        QTRY_COMPARE(numberShown(viewer), 2);
        if (duringPreload)
            QTRY_VERIFY(decoded(3));
        else
            waitForPictures();

        // Picture 3's file now holds picture 9's colour.
        if (change == QStringLiteral("replace")) {
            QSaveFile file(fileOf(3));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(pictureOf(colourOf(9)).save(&file, "png"));
            QVERIFY(file.commit());
        } else {
            QFile file(fileOf(3));
            const QDateTime modified = QFileInfo(file).lastModified();
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            QVERIFY(pictureOf(colourOf(9)).save(&file, "png"));
            QVERIFY(file.flush());
            // However coarse the file system's clock.
            QVERIFY(file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime));
        }
        QTest::keyClick(viewer, Qt::Key_Right);
        release();
        waitForPictures();
        QCOMPARE(viewer->Canvas1->picture().pixel(0, 0), colourOf(9));
        QCOMPARE(m_placed, (QList<int> { 2, 3 }));
        QCOMPARE(calls(PictureLoader::Purpose::Show), (QList<int> { 2, 3 }));
    }

    void neighboursAreDecodedAheadInTheDirectionOfTravel()
    {
        Window2* viewer = openAt(5);
        QCOMPARE(calls(PictureLoader::Purpose::Show), QList<int> { 5 });
        QCOMPARE(calls(PictureLoader::Purpose::Preload), (QList<int> { 6, 7, 4 }));
        QCOMPARE(PictureLoader::instance().kept(), 4);

        // A step to a picture decoded ahead shows it before the key's
        // handler returns.
        forgetCalls();
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(numberShown(viewer), 6);
        waitForPictures();
        QCOMPARE(calls(PictureLoader::Purpose::Show), QList<int> {});
        QCOMPARE(calls(PictureLoader::Purpose::Preload), QList<int> { 8 });
        QCOMPARE(PictureLoader::instance().kept(), 4);

        // Turning back: the two behind are decoded ahead (picture 4 was let
        // go for picture 8), the one before is kept.
        forgetCalls();
        QTest::keyClick(viewer, Qt::Key_Left);
        QCOMPARE(numberShown(viewer), 5);
        waitForPictures();
        QCOMPARE(calls(PictureLoader::Purpose::Preload), (QList<int> { 4, 3 }));
        QTest::keyClick(viewer, Qt::Key_Left);
        QTest::keyClick(viewer, Qt::Key_Left);
        QCOMPARE(numberShown(viewer), 3);
        QCOMPARE(calls(PictureLoader::Purpose::Show), QList<int> {});
        QVERIFY(PictureLoader::instance().kept() <= 4);
        QCOMPARE(m_placed, (QList<int> { 5, 6, 5, 4, 3 }));
    }

    // A neighbour that gives no picture is tried once, and says nothing.
    void neighbourThatCannotBeDecodedIsTriedOnce()
    {
        fail({ 6 });
        Window2* viewer = openAt(5);
        QCOMPARE(calls(PictureLoader::Purpose::Preload), (QList<int> { 6, 7, 4 }));
        QCOMPARE(m_alerts, 0);
        // The user is on it now: the alert.
        QTest::keyClick(viewer, Qt::Key_Right);
        waitForPictures();
        QCOMPARE(m_alerts, 1);
        QCOMPARE(numberShown(viewer), 5);
    }

    // Right held, its repeats far faster than the decodes: one decode for
    // the picture to show at a time, and after the release the picture the
    // user stopped on is the next one shown.
    void heldKeyLeavesNoBacklog()
    {
        Window2* viewer = openAt(1);
        forgetCalls();
        QSet<int> all;
        for (int i = 1; i <= pictureCount; ++i)
            all.insert(i);
        hold(all);
        sendKey(viewer, QEvent::KeyPress, Qt::Key_Right, false);
        for (int i = 0; i < 9; ++i) {
            sendKey(viewer, QEvent::KeyRelease, Qt::Key_Right, true);
            sendKey(viewer, QEvent::KeyPress, Qt::Key_Right, true);
            QCoreApplication::processEvents();
        }
        sendKey(viewer, QEvent::KeyRelease, Qt::Key_Right, false);
        QCOMPARE(catalogue().clickedpic, 11);
        QTRY_COMPARE(calls(PictureLoader::Purpose::Show).size(), 1);
        QTest::qWait(100);
        QCOMPARE(calls(PictureLoader::Purpose::Show).size(), 1);

        release();
        waitForPictures();
        QCOMPARE(numberShown(viewer), 11);
        QCOMPARE(m_placed, (QList<int> { 1, 2, 3, 11 }));
        QCOMPARE(calls(PictureLoader::Purpose::Show).size(), 2);
        QCOMPARE(calls(PictureLoader::Purpose::Show).last(), 11);
        QCOMPARE(mostShowing(), 1);
        QCOMPARE(m_alerts, 0);
    }

    // A decode that hangs its helper (here: held) holds up the next picture
    // only for a while; then that one is decoded beside it. Never more than
    // one is left behind so.
    void hangingDecodeIsLeftBehind()
    {
        PictureLoader::instance().setPatience(50);
        hold({ 5, 6 });
        Window2* viewer = present(5);
        QTest::keyClick(viewer, Qt::Key_Right);
        QTRY_COMPARE(calls(PictureLoader::Purpose::Show), (QList<int> { 5, 6 }));
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::qWait(300);
        QCOMPARE(calls(PictureLoader::Purpose::Show), (QList<int> { 5, 6 }));
        QVERIFY(!viewer->Canvas1->hasPicture());

        release();
        QTRY_COMPARE(numberShown(viewer), 7);
        waitForPictures();
        QCOMPARE(m_placed, QList<int> { 7 });
        QCOMPARE(m_alerts, 0);
    }
};

QTEST_MAIN(TestPictureLoading)
#include "test_pictureloading.moc"
