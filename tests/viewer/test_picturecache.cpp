/*
 * Exercises PictureCache, which keeps at most PictureCache::capacity decoded pictures, each under
 * a key of path, screen size and a third number, together with the FileIdentity of the file it
 * came from. Inserting beyond capacity drops the oldest entry, and inserting under a key that is
 * already held replaces its picture. keepOnly drops every entry not named. find returns a null
 * image for a miss, and also when the file's identity no longer matches, in which case the entry
 * is dropped too. Test files live in a temporary directory that is removed with the test object.
 */
#include "viewer/picturecache.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QImage filled(QRgb colour)
{
    // 8 × 6 pixels at 4 bytes each makes 192 bytes, so four kept pictures come to 768 in bytes().
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestPictureCache : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QByteArray write(const QString& name, const QByteArray& content = "picture")
    {
        QFile file(m_dir.filePath(name));
        // A short write counts as a failure too; qFatal ends the whole run, since no test here
        // means anything without its file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        // Returns the path in the local 8-bit encoding, the form that cache keys and
        // FileIdentity::of take.
        return QFile::encodeName(file.fileName());
    }

    // Every test uses the same screen size and third number, so two keys differ only by path
    // unless a test builds one by hand.
    static PictureCache::Key keyOf(const QByteArray& path) { return { path, QSize(1920, 1080), 1 }; }

private Q_SLOTS:
    void keepsTheLatestFour()
    {
        PictureCache cache;
        QList<QByteArray> paths;
        for (int i = 0; i < 6; ++i) {
            paths.append(write(QStringLiteral("%1.png").arg(i)));
            // Six inserts into a cache of four: pictures 0 and 1 are dropped, and picture i's
            // pixel colour is 0xff000000 + i, so picture 2 reads 0xff000002.
            cache.insert(keyOf(paths[i]), *FileIdentity::of(paths[i]), filled(0xff000000 + i));
        }
        QCOMPARE(cache.size(), PictureCache::capacity);
        QVERIFY(cache.find(keyOf(paths[1])).isNull());
        QCOMPARE(cache.find(keyOf(paths[2])).pixel(0, 0), QRgb(0xff000002));
        QCOMPARE(cache.bytes(), 4 * filled(0).sizeInBytes());

        // A picture for a key already kept takes its place.
        cache.insert(keyOf(paths[5]), *FileIdentity::of(paths[5]), filled(0xff0000ff));
        QCOMPARE(cache.size(), PictureCache::capacity);
        QCOMPARE(cache.find(keyOf(paths[5])).pixel(0, 0), QRgb(0xff0000ff));

        // Picture 0 was already dropped, so only picture 3 survives and the size falls to 1.
        cache.keepOnly({ keyOf(paths[3]), keyOf(paths[0]) });
        QCOMPARE(cache.size(), 1);
        QVERIFY(!cache.find(keyOf(paths[3])).isNull());
    }

    void aPictureIsForOneScreen()
    {
        PictureCache cache;
        const QByteArray path = write(QStringLiteral("screen.png"));
        cache.insert(keyOf(path), *FileIdentity::of(path), filled(0xffff0000));
        // Both a different screen size and a different third number make a miss, even though the
        // path is the same.
        QVERIFY(cache.find({ path, QSize(1280, 1024), 1 }).isNull());
        QVERIFY(cache.find({ path, QSize(1920, 1080), 2 }).isNull());
        QVERIFY(!cache.find(keyOf(path)).isNull());
    }

    void handsOutOnlyWhileTheFileIsUnchanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("unchanged") << QString() << true;
        QTest::newRow("read") << QStringLiteral("read") << true;
        QTest::newRow("replaced by a file of the same size") << QStringLiteral("replace") << false;
        QTest::newRow("rewritten in place, same size") << QStringLiteral("rewrite") << false;
        QTest::newRow("grown") << QStringLiteral("append") << false;
        QTest::newRow("removed") << QStringLiteral("remove") << false;
    }
    void handsOutOnlyWhileTheFileIsUnchanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        const QString name = QStringLiteral("changed.png");
        // "content one" and "content two" are both 11 bytes, so the rewrite and replace rows keep
        // the file size unchanged.
        const QByteArray path = write(name, "content one");
        PictureCache cache;
        cache.insert(keyOf(path), *FileIdentity::of(path), filled(0xff00ff00));

        QFile file(QFile::decodeName(path));
        const QDateTime modified = QFileInfo(file).lastModified();
        if (change == QStringLiteral("read")) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("content one"));
        } else if (change == QStringLiteral("replace")) {
            // QSaveFile writes a new file and renames it over the old one, so the path now names a
            // different inode.
            QSaveFile replacement(file.fileName());
            QVERIFY(replacement.open(QIODevice::WriteOnly));
            replacement.write("content two");
            QVERIFY(replacement.commit());
            // Only the inode tells this one from the file before.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        } else if (change == QStringLiteral("rewrite")) {
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write("content two");
            QVERIFY(file.flush());
            // However coarse the file system's clock.
            QVERIFY(file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime));
        } else if (change == QStringLiteral("append")) {
            QVERIFY(file.open(QIODevice::Append));
            // One more byte, 12 in all.
            file.write("!");
        } else if (change == QStringLiteral("remove")) {
            QVERIFY(file.remove());
        }
        file.close();

        QCOMPARE(!cache.find(keyOf(path)).isNull(), kept);
        // A stale entry is dropped by find itself, not merely hidden, so the size falls to 0.
        QCOMPARE(cache.size(), kept ? 1 : 0);
    }

    void noIdentityForAMissingFile()
    {
        QVERIFY(!FileIdentity::of(QFile::encodeName(m_dir.filePath(QStringLiteral("none.png")))));
        // An empty path also yields no identity rather than an identity for some default file.
        QVERIFY(!FileIdentity::of(QByteArray()));
    }
};

// No widgets are built, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestPictureCache)
#include "test_picturecache.moc"
