// Pictures made by other programs (tests/data/fidelity, SOURCES.md there),
// decoded through the helper pool as the scan and the viewer decode them and
// compared with reference decodes put through the program's own geometry
// (bench/fidelity makes them: ImageMagick or Pillow, embedded ICC profile to
// sRGB, a PNG's gAMA and cHRM to sRGB by the PNG standard's arithmetic,
// EXIF orientation, transparency over black).
//
// A picture is like its reference when the PSNR over the picture's own area,
// both sides softened by a 3 x 3 binomial blur, is at least 30 dB. Faithful
// decodes whose only difference is the resampling measure 30 dB and more;
// the faults found by eye measure 29 dB and less. The thumbnail is compared
// with two reference thumbnails, the reference reduced smoothly and by box
// means (the readers reduce while reading), and the closer one counts.
//
// A row whose picture is not shown like its reference today names the fault
// in a word; remove the word when the fault is fixed.

#include "decoder/decoderpool.h"
#include "formats/thumbnailgeometry.h"
#include "likeness.h"

#include <QFile>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double threshold = 30.0;

// The screen the viewer references were fitted to.
const QSize screen(240, 180);

QString dataFolder() { return QStringLiteral(LUMIGRID_SOURCE_DIR "/tests/data/fidelity/"); }

// The type filter's verdict: a name ending in .jpg or jpeg.
bool isJpegName(const QString& name)
{
    const QString ending = name.right(4).toUpper();
    return ending == QLatin1String(".JPG") || ending == QLatin1String("JPEG");
}

using namespace Likeness;

QImage readReference(const QString& path)
{
    QImage reference(path);
    if (reference.isNull())
        qFatal("missing reference %s", qPrintable(path));
    return reference;
}

QSize fullSizeOf(const QImage& reference)
{
    const QStringList sides = reference.text(QStringLiteral("FullSize")).split(QLatin1Char('x'));
    return sides.size() == 2 ? QSize(sides[0].toInt(), sides[1].toInt()) : QSize();
}

const char* outcomeName(DecoderPool::Outcome outcome)
{
    switch (outcome) {
    case DecoderPool::Outcome::Picture:
        return "a picture";
    case DecoderPool::Outcome::NoPicture:
        return "no picture";
    case DecoderPool::Outcome::Failed:
        return "a failed helper";
    case DecoderPool::Outcome::Unavailable:
        break;
    }
    return "no helper";
}

} // namespace

class TestFidelity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_pool = std::make_unique<DecoderPool>(); }
    void cleanupTestCase() { m_pool.reset(); }

    void showsAsTheReference_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("thumbnailFault");
        QTest::addColumn<QString>("viewerFault");

        struct Row {
            const char* file;
            const char* thumbnailFault;
            const char* viewerFault;
        };
        // Faults: placeholder (a Photoshop file saved without a composite
        // shows its white placeholder), multichannel (a multichannel
        // Photoshop file's channels shown as inks through the press profile,
        // the reference shows the stored values as RGB), rays (fine black and
        // white rays reduced to the test's small viewer screen: the two
        // resamplings differ there, with or without the EXIF turn).
        const Row rows[] = {
            { "libjpeg-turbo/testorig.jpg", "", "" },
            { "libjpeg-turbo/testimgari.jpg", "", "" },
            { "libjpeg-turbo/testimgint.jpg", "", "" },
            { "pillow/hopper_gray.jpg", "", "" },
            { "pillow/hopper_orientation_3.jpg", "", "" },
            { "pillow/hopper_orientation_5.jpg", "", "" },
            { "pillow/hopper_orientation_6.jpg", "", "" },
            { "pillow/hopper_orientation_8.jpg", "", "" },
            { "pillow/hopper_16bit_qtables.jpg", "", "" },
            { "exif-orientation/Portrait_5.jpg", "", "" },
            { "pillow/pil_sample_cmyk.jpg", "", "" },
            { "pillow/icc_profile_big.jpg", "", "" },
            { "pillow/app13.jpg", "", "" },
            { "pngsuite/basn0g01.png", "", "" },
            { "pngsuite/basn0g02.png", "", "" },
            { "pngsuite/basn0g04.png", "", "" },
            { "pngsuite/basn0g08.png", "", "" },
            { "pngsuite/basn0g16.png", "", "" },
            { "pngsuite/basn2c08.png", "", "" },
            { "pngsuite/basn2c16.png", "", "" },
            { "pngsuite/basn3p01.png", "", "" },
            { "pngsuite/basn3p02.png", "", "" },
            { "pngsuite/basn3p04.png", "", "" },
            { "pngsuite/basn3p08.png", "", "" },
            { "pngsuite/basn4a08.png", "", "" },
            { "pngsuite/basn4a16.png", "", "" },
            { "pngsuite/basn6a08.png", "", "" },
            { "pngsuite/basn6a16.png", "", "" },
            { "pngsuite/ibasn6a16.png", "", "" },
            { "pngsuite/interlaced_ibasn3p01.png", "", "" },
            { "pngsuite/ftbbn0g04.png", "", "" },
            { "pngsuite/ftbrn2c08.png", "", "" },
            { "pngsuite/ftp0n3p08.png", "", "" },
            { "pngsuite/ftbwn0g16.png", "", "" },
            { "pngsuite/ftbbn2c16.png", "", "" },
            { "pngsuite/iftbgn2c16.png", "", "" },
            { "testpngs/badpal_test-palette-1.png", "", "" },
            { "pillow/exif_imagemagick_orientation.png", "", "rays" },
            { "testpngs/crashers_badcrc.png", "", "" },
            { "testpngs/rgb-16-1.8.png", "", "" },
            { "made/gamma-0.55-adobe-a.png", "", "" },
            { "made/gamma-0.55-adobe-a-small.png", "", "" },
            { "pillow/pil123p.png", "", "" },
            { "pillow/hopper.gif", "", "" },
            { "pillow/dispose_none_load_end.gif", "", "" },
            { "pillow/no_palette_with_transparency_after_rgb.gif", "", "" },
            { "pillow/test.colors.gif", "", "" },
            { "pillow/hopper_lzw.tif", "", "" },
            { "pillow/hopper_jpg.tif", "", "" },
            { "pillow/hopper_bigtiff.tif", "", "" },
            { "pillow/hopper_g4_500.tif", "", "" },
            { "pillow/tiff_strip_ycbcr_jpeg_1x1_sampling.tif", "", "" },
            { "pillow/g4_orientation_6.tif", "", "" },
            { "pillow/tiff_16bit_RGBa.tiff", "", "" },
            { "pillow/tiff_tiled_planar_lzw.tiff", "", "" },
            { "pillow/tiff_strip_planar_16bit_RGB.tiff", "", "" },
            { "pillow/tiff_tiled_planar_16bit_RGB.tiff", "", "" },
            { "pillow/tiff_16bit_RGB.tiff", "", "" },
            { "pillow/tiff_strip_cmyk_jpeg.tif", "", "" },
            { "pillow/tiff_strip_cmyk_16l_jpeg.tif", "", "" },
            { "pillow/hopper.Lab.tif", "", "" },
            { "pillow/lab.tif", "", "" },
            { "made/hopper-adobe.tif", "", "" },
            { "pillow/8bit.s.tif", "", "" },
            { "pillow/12bit.cropped.tif", "", "" },
            { "pillow/10ct_32bit_128.tiff", "", "" },
            { "pillow/g4_orientation_5.tif", "", "" },
            { "psd-tools/colormodes_4x4_8bit_rgb.psd", "", "" },
            { "psd-tools/colormodes_4x4_16bit_rgb.psd", "", "" },
            { "psd-tools/colormodes_4x4_8bit_duotone.psd", "", "" },
            { "psd-tools/colormodes_4x4_16bit_multichannel.psd", "multichannel", "multichannel" },
            { "pillow/hopper_merged.psd", "", "" },
            { "psd-tools/colormodes_4x4_8bit_cmyk.psd", "", "" },
            { "imagemagick/cmyk-alpha.psd", "", "" },
            { "psd-tools/colormodes_4x4_8bit_grayscale.psd", "", "" },
            { "psd-tools/colormodes_4x4_16bit_grayscale.psd", "", "" },
            { "psd-tools/layer_comps.psd", "", "" },
            { "psd-tools/colorprofiles_north_america_newspaper.psd", "", "" },
            { "psd-tools/colormodes_4x4_8bit_lab.psd", "", "" },
            { "psd-tools/colormodes_4x4_16bit_lab.psd", "", "" },
            { "psd-tools/colormodes_4x4_32bit_rgb.psd", "", "" },
            { "psd-tools/32bit5x5.psd", "", "" },
            { "psd-tools/colormodes_4x4_8bit_index_color.psd", "", "" },
            { "psd-tools/blend-modes_normal.psd", "", "" },
            { "psd-tools/path-operations_exclude-group.psd", "", "" },
            { "psd-tools/mask_parameters.psd", "placeholder", "placeholder" },
            { "psd-tools/layers_solid-color-fill.psd", "", "" },
            { "pillow/psd-oob-write-x.psd", "", "" },
        };
        for (const Row& row : rows)
            QTest::newRow(row.file) << QString::fromLatin1(row.file) << QString::fromLatin1(row.thumbnailFault)
                                    << QString::fromLatin1(row.viewerFault);
    }

    void showsAsTheReference()
    {
        QFETCH(QString, file);
        QFETCH(QString, thumbnailFault);
        QFETCH(QString, viewerFault);
        const QString path = dataFolder() + file;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QByteArray pathBytes = QFile::encodeName(path);

        const QImage smooth = readReference(path + QStringLiteral(".thumbnail.png"));
        const QImage box = readReference(path + QStringLiteral(".thumbnail-box.png"));
        const QImage viewerReference = readReference(path + QStringLiteral(".viewer.png"));
        const QSize fullSize = fullSizeOf(smooth);
        QVERIFY(fullSize.isValid());

        const DecoderPool::Result thumbnail = m_pool->thumbnail({ pathBytes, isJpegName(file), true });
        const QString expectedSize = QStringLiteral("%1 x %2").arg(fullSize.width()).arg(fullSize.height());
        QString thumbnailResult = QString::fromLatin1(outcomeName(thumbnail.outcome));
        double thumbnailLikeness = -1;
        if (thumbnail.outcome == DecoderPool::Outcome::Picture) {
            thumbnailResult = thumbnail.sizeText;
            if (thumbnail.sizeText == expectedSize) {
                const QImage ours = onBlack(thumbnail.picture);
                const QRect area = thumbnailPlacement(fullSize, true);
                thumbnailLikeness = std::max(likeness(ours, smooth, area), likeness(ours, box, area));
                thumbnailResult = QStringLiteral("%1 dB").arg(thumbnailLikeness, 0, 'f', 1);
            }
        }
        if (!thumbnailFault.isEmpty())
            QEXPECT_FAIL("", qPrintable(thumbnailFault), Continue);
        QVERIFY2(thumbnailLikeness >= threshold,
            qPrintable(QStringLiteral("thumbnail: %1, reference %2").arg(thumbnailResult, expectedSize)));

        const DecoderPool::Result viewer = m_pool->viewerPicture({ pathBytes, screen, isJpegName(file) });
        QString viewerResult = QString::fromLatin1(outcomeName(viewer.outcome));
        double viewerLikeness = -1;
        if (viewer.outcome == DecoderPool::Outcome::Picture) {
            const QImage ours = onBlack(viewer.picture);
            viewerResult = QStringLiteral("%1 x %2").arg(ours.width()).arg(ours.height());
            if (ours.size() == viewerReference.size()) {
                viewerLikeness = likeness(ours, viewerReference, ours.rect());
                viewerResult = QStringLiteral("%1 dB").arg(viewerLikeness, 0, 'f', 1);
            }
        }
        if (!viewerFault.isEmpty())
            QEXPECT_FAIL("", qPrintable(viewerFault), Continue);
        QVERIFY2(viewerLikeness >= threshold,
            qPrintable(QStringLiteral("viewer: %1, reference %2 x %3")
                           .arg(viewerResult)
                           .arg(viewerReference.width())
                           .arg(viewerReference.height())));
    }

private:
    std::unique_ptr<DecoderPool> m_pool;
};

QTEST_GUILESS_MAIN(TestFidelity)
#include "test_fidelity.moc"
