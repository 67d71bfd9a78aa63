/*
 * Checks RawPath, which handles file paths as raw byte strings. fileUri percent-encodes spaces,
 * URL characters and bytes above ASCII, and fromUrl turns a local file URL back into exactly the
 * original bytes. fileName, join and display take apart, combine and show such paths.
 */
#include "common/rawpath.h"

#include <QTest>
#include <QUrl>

class TestRawPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uriCarriesEveryByte_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("plain") << QByteArray("/home/a/b.jpg") << QByteArray("file:///home/a/b.jpg");
        QTest::newRow("space") << QByteArray("/a b/c.jpg") << QByteArray("file:///a%20b/c.jpg");
        QTest::newRow("URL characters") << QByteArray("/x#?%[].png") << QByteArray("file:///x%23%3F%25%5B%5D.png");
        QTest::newRow("UTF-8") << QByteArray("/caf\xc3\xa9.jpg") << QByteArray("file:///caf%C3%A9.jpg");
        // A byte that is not valid UTF-8 is percent-encoded as it stands, so a path need not be
        // valid text to round-trip.
        QTest::newRow("not UTF-8") << QByteArray("/caf\xe9.jpg") << QByteArray("file:///caf%E9.jpg");
        QTest::newRow("root") << QByteArray("/") << QByteArray("file:///");
    }
    void uriCarriesEveryByte()
    {
        QFETCH(QByteArray, path);
        QTEST(RawPath::fileUri(path), "uri");
        // The round trip through QUrl must give back the same bytes for every row.
        QCOMPARE(RawPath::fromUrl(QUrl::fromEncoded(RawPath::fileUri(path))), path);
    }

    void urlsThatAreNotLocalFilesGiveNoPath()
    {
        // URLs of other schemes and empty URLs both give an empty path.
        QVERIFY(RawPath::fromUrl(QUrl(QStringLiteral("https://example.org/a.jpg"))).isEmpty());
        QVERIFY(RawPath::fromUrl(QUrl()).isEmpty());
        // A URL built by QUrl::fromLocalFile is accepted too, and its space comes back unencoded.
        QCOMPARE(RawPath::fromUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/a b"))), QByteArray("/tmp/a b"));
    }

    void namesAndJoins()
    {
        QCOMPARE(RawPath::fileName("/a/b/c.jpg"), QByteArray("c.jpg"));
        // fileName keeps bytes that are not valid UTF-8.
        QCOMPARE(RawPath::fileName("/c\xff"), QByteArray("c\xff"));
        // join adds a slash only when the first part lacks one, so "/" and "/a/" do not get it
        // twice.
        QCOMPARE(RawPath::join("/", "etc"), QByteArray("/etc"));
        QCOMPARE(RawPath::join("/a", "b"), QByteArray("/a/b"));
        QCOMPARE(RawPath::join("/a/", "b"), QByteArray("/a/b"));
        // display replaces an invalid byte with U+FFFD, so its result is for showing only and
        // cannot be turned back into the path.
        QCOMPARE(RawPath::display("/caf\xe9.jpg"), QStringLiteral("/caf\uFFFD.jpg"));
    }
};

QTEST_GUILESS_MAIN(TestRawPath)
#include "test_rawpath.moc"
