/*
 * Exercises Catalogue as a list of scanned pictures read by 1-based index. Appended entries come
 * back in append order through bildfile, bildname, bildsize and bildscaled. Indexes at or below 0,
 * or past the last entry, read as empty values, and empty() drops every entry so numbering starts
 * again at 1. The last two tests cover the thumbnail store: each entry is kept packed, and
 * pictures made from it are held for the page passed to keepAround and its two neighbours, with
 * prepareOne making the neighbours one call at a time.
 */
#include "catalogue/catalogue.h"

#include <QTest>

namespace {

// Builds an entry whose path is "/pictures/" plus the name and whose size text is "w x h" (4000,
// 3000 gives "4000 x 3000"), with a 100 by 100 thumbnail of one colour.
CatalogueEntry entry(const char* name, int w, int h, QRgb colour)
{
    QImage thumbnail(100, 100, QImage::Format_RGB32);
    // Format_RGB32 stores the colour with alpha forced to 0xff, so a fill of 0x00ff00 reads back
    // as 0xff00ff00.
    thumbnail.fill(colour);
    return { QByteArray("/pictures/") + name, QString::fromLatin1(name), QStringLiteral("%1 x %2").arg(w).arg(h),
        thumbnail };
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appendKeepsDiscoveryOrderInEveryList()
    {
        Catalogue catalogue;
        QCOMPARE(catalogue.x(), 0);
        catalogue.append(entry("a.jpg", 4000, 3000, 0xff0000));
        catalogue.append(entry("b.png", 80, 60, 0x00ff00));
        QCOMPARE(catalogue.x(), 2);
        QCOMPARE(catalogue.bildfile(1), QByteArray("/pictures/a.jpg"));
        QCOMPARE(catalogue.bildname(2), QStringLiteral("b.png"));
        QCOMPARE(catalogue.bildsize(1), QStringLiteral("4000 x 3000"));
        QCOMPARE(catalogue.bildscaled(2).pixel(50, 50), 0xff00ff00u);
        QCOMPARE(catalogue.bildscaled(1).size(), QSize(100, 100));
    }

    void readsOutsideTheEntriesAreEmpty_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
        QTest::newRow("one past") << 3;
        QTest::newRow("a cell beyond") << 30;
        QTest::newRow("huge") << std::numeric_limits<int>::max();
        QTest::newRow("most negative") << std::numeric_limits<int>::min();
    }
    void readsOutsideTheEntriesAreEmpty()
    {
        QFETCH(int, index);
        Catalogue catalogue;
        catalogue.append(entry("a.jpg", 1, 1, 0));
        catalogue.append(entry("b.jpg", 1, 1, 0));
        QVERIFY(catalogue.bildfile(index).isEmpty());
        QVERIFY(catalogue.bildname(index).isEmpty());
        QVERIFY(catalogue.bildsize(index).isEmpty());
        QVERIFY(catalogue.bildscaled(index).isNull());
    }

    void emptyForgetsThePreviousScan()
    {
        Catalogue catalogue;
        catalogue.append(entry("a.jpg", 1, 1, 0));
        catalogue.empty();
        QCOMPARE(catalogue.x(), 0);
        QVERIFY(catalogue.bildfile(1).isEmpty());
        catalogue.append(entry("c.gif", 5, 5, 0));
        QCOMPARE(catalogue.bildname(1), QStringLiteral("c.gif"));
        QCOMPARE(catalogue.x(), 1);
    }

    // The catalogue keeps thumbnails compressed and hands out pictures made
    // from them: the same picture object on every read while its page is
    // near the one shown, so a cell and the list share it.
    void thumbnailIsSharedWhileKept()
    {
        Catalogue catalogue;
        const CatalogueEntry e = entry("a.jpg", 1, 1, 0x123456);
        catalogue.append(e);
        QVERIFY(!catalogue.packedThumbnail(1).isNull());
        // Comparing data pointers rather than pixels shows that two reads hand out the same
        // buffer, not two separate copies.
        QCOMPARE(catalogue.bildscaled(1).constBits(), catalogue.bildscaled(1).constBits());
        // A one-colour thumbnail comes back pixel for pixel after packing.
        QVERIFY(catalogue.bildscaled(1) == e.thumbnail);
    }

    // Pictures are kept for the page shown and the pages before and after
    // it; the rest are let go, and made again when read.
    void picturesAreKeptAroundThePageShown()
    {
        Catalogue catalogue;
        for (int i = 1; i <= 200; ++i)
            catalogue.append(entry("p.jpg", 1, 1, QRgb(i)));
        // With pages of 30, showing 61 makes 61..90 at once, while the page before (31..60) and
        // the page after (91..120) wait for prepareOne.
        catalogue.keepAround(61, 30);
        QCOMPARE(catalogue.picturesKept(), 30);
        const uchar* shown = catalogue.bildscaled(61).constBits();
        int made = 0;
        while (catalogue.prepareOne())
            ++made;
        // prepareOne returns false once both neighbour pages are made: 30 + 30 = 60 calls, leaving
        // 90 kept.
        QCOMPARE(made, 60);
        QCOMPARE(catalogue.picturesKept(), 90);
        QCOMPARE(catalogue.bildscaled(61).constBits(), shown);
        // Each thumbnail was filled with QRgb(i), so entry 120 reads 0xff000000 | 120, which
        // proves the right picture was made.
        QCOMPARE(catalogue.bildscaled(120).pixel(50, 50), 0xff000000u | 120u);

        catalogue.keepAround(91, 30); // a page down: 61 ... 150 kept
        // Of the 90 made, 61..120 fall inside 61..150 and stay, 31..60 are let go, and 121..150
        // are not made yet: 60 kept, and picture 61 keeps its buffer.
        QCOMPARE(catalogue.picturesKept(), 60);
        QCOMPARE(catalogue.bildscaled(61).constBits(), shown);
        catalogue.keepAround(181, 30); // the last page, partly filled
        // Page 181 holds only 181..200, which are made at once; there is no page after it, so
        // prepareOne adds only 151..180, giving 20 + 30 = 50.
        QCOMPARE(catalogue.picturesKept(), 20);
        while (catalogue.prepareOne()) { }
        QCOMPARE(catalogue.picturesKept(), 50);
        QCOMPARE(catalogue.bildscaled(200).pixel(0, 0), 0xff000000u | 200u);
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
