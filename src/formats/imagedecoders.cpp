#include "formats/imagedecoders.h"

#include "common/rawpath.h"
#include "formats/colourconversion.h"
#include "formats/jpegscaled.h"
#include "formats/openasimagemodule.h"
#include "formats/ownreaders.h"
#include "formats/thumbnailgeometry.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <cmath>
#include <unistd.h>

namespace {

QSize upright(QSize size, QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

// Qt's readers describe a file's colours (an embedded profile, a PNG's
// gamma) without applying them: the picture goes through the program's own
// conversion from the profile, or through Qt's where it has none to give.
void toSrgb(QImage& picture, bool grey)
{
    const QColorSpace space = picture.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return;
    ColourDescription colour;
    colour.iccProfile = space.iccProfile();
    if (grey)
        colour.model = ColourDescription::Model::grey;
    if (colour.iccProfile.isEmpty()
        || ColourConversion::toSrgb(picture, colour) == ColourConversion::Outcome::profileRefused)
        picture.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
}

DecodedPicture readPicture(QImageReader& reader, int side)
{
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const QSize wanted = side > 0 ? reducedDecodeSize(stored, side) : stored;
        // Of Qt's readers only the JPEG one shrinks while decoding (DCT
        // scaling); the others decode in full and then scale in the stored
        // format, which dithers palette pictures, so they are not asked to.
        // Qt refuses to allocate beyond 256 MB anyway; a full decode is not
        // started on a huge size.
        const bool shrinks = reader.format() == "jpeg";
        if ((isHugePicture(stored) && !(shrinks && wanted != stored)) || isCutShortNetpbm(reader, stored))
            return {};
        if (shrinks && wanted != stored)
            reader.setScaledSize(wanted);
    }
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    const bool grey = picture.format() == QImage::Format_Grayscale8 || picture.format() == QImage::Format_Grayscale16;
    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    toSrgb(picture, grey);
    const QSize full
        = stored.isValid() && !stored.isEmpty() ? upright(stored, reader.transformation()) : picture.size();
    return { picture, full };
}

} // namespace

bool isCutShortNetpbm(QImageReader& reader, QSize stored)
{
    const QByteArray format = reader.format();
    if (format != "pbm" && format != "pgm" && format != "ppm")
        return false;
    const qint64 leastBytes = (qint64(stored.width()) * stored.height() + 7) / 8;
    return !reader.device() || reader.device()->size() < leastBytes;
}

DecodedPicture generalDecoder(const QByteArray& path, int side)
{
    // The program's own readers first, as for larger files, so a small file
    // shows as a large one of its kind would.
    const int descriptor = RawPath::openRegularDescriptor(path);
    if (descriptor < 0)
        return {};
    const OwnFormat format = ownFormatOf(descriptor);
    const FormatDecode own = decodeWithOwnReader(descriptor, format, side);
    ::close(descriptor);
    if (own.outcome == FormatDecode::Outcome::picture)
        return own.picture;
    // Whatever else might read a Photoshop file (libvips through ImageMagick)
    // shows CMYK wrong or aborts; the reader's answer is final.
    if (format == OwnFormat::photoshop)
        return {};
    QFile file;
    if (!RawPath::openRegularFile(file, path))
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // Formats Qt has no reader for (PSD, PDF) go to libvips, so every
    // picture a scan collects also opens in the viewer.
    if (!reader.canRead()) {
        file.close();
        return OpenAsImageModule::importWithVips(path, side).picture;
    }
    return readPicture(reader, side);
}

DecodedPicture LoadPictureFromJPEG(const QByteArray& path, int side)
{
    if (side > 0) {
        const int descriptor = RawPath::openRegularDescriptor(path);
        if (descriptor < 0)
            return {};
        FormatDecode decoded = decodeJpegScaled(descriptor, side);
        ::close(descriptor);
        if (decoded.outcome != FormatDecode::Outcome::unsupported)
            return decoded.picture;
    }
    QFile file;
    if (!RawPath::openRegularFile(file, path))
        return {};
    QImageReader reader(&file, "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    return readPicture(reader, side);
}

Decoders Decoders::forSide(int side)
{
    return {
        [side](const QByteArray& path) { return generalDecoder(path, side); },
        [side](const QByteArray& path) { return LoadPictureFromJPEG(path, side); },
        [side](const QByteArray& path) { return OpenAsImageModule::importPicture(path, side); },
    };
}

Decoders Decoders::forThumbnails() { return forSide(thumbnailSide); }
