/*
 * Picks a decoder by file length, then builds the displayed size text and the thumbnail from the
 * decoding. Small files go to the JPEG decoder or the general one. Medium and large files go
 * through OpenAsImageModule, with medium JPEG files trying the JPEG decoder first. makeThumbnail
 * gives nothing for a null decoding or one with an empty full size.
 */
#include "formats/thumbnailmaker.h"

#include "formats/openasimagemodule.h"
#include "formats/thumbnailgeometry.h"

#include <sys/stat.h>

SizeClass sizeClass(qint64 length)
{
    if (length < 10240)
        return SizeClass::small;
    if (length <= 1024000)
        return SizeClass::medium;
    return SizeClass::large;
}

DecodedPicture decodeBySizeClass(const QByteArray& path, bool isjpeg, const Decoders& decoders)
{
    struct stat status { };
    // A failed stat or anything other than a regular file gives an empty DecodedPicture without
    // calling any decoder.
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    switch (sizeClass(status.st_size)) {
    case SizeClass::small:
        if (isjpeg) {
            DecodedPicture picture = decoders.jpeg(path);
            // A JPEG decoder that gives nothing falls back to the general decoder.
            return picture.isNull() ? decoders.general(path) : picture;
        }
        return decoders.general(path);
    case SizeClass::medium:
        if (isjpeg) {
            DecodedPicture picture = decoders.jpeg(path);
            return picture.isNull() ? OpenAsImageModule::OpenAsImage(path, decoders) : picture;
        }
        return OpenAsImageModule::OpenAsImage(path, decoders);
    // Large files skip the JPEG decoder even when isjpeg is set.
    case SizeClass::large:
        break;
    }
    return OpenAsImageModule::OpenAsImage(path, decoders);
}

std::optional<Thumbnail> makeThumbnail(
    const QByteArray& path, bool isjpeg, bool constrain, const Decoders& decoders, int side)
{
    const DecodedPicture decoded = decodeBySizeClass(path, isjpeg, decoders);
    // A picture with an empty full size counts as none, so no "0 x 0" size text is ever produced.
    if (decoded.isNull() || decoded.fullSize.isEmpty())
        return std::nullopt;
    return Thumbnail {
        QStringLiteral("%1 x %2").arg(decoded.fullSize.width()).arg(decoded.fullSize.height()),
        drawThumbnail(decoded.picture, decoded.fullSize, constrain, side),
    };
}
