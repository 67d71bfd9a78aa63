#pragma once

#include "formats/imagedecoders.h"
#include "formats/thumbnailgeometry.h"

#include <QString>

#include <optional>

// Size classes of a picture file, by its length in bytes. A file of exactly
// 10,240 or exactly 1,024,000 bytes is medium.
enum class SizeClass { small, medium, large };
SizeClass sizeClass(qint64 length);

// What thumbnail making gives for one file: the full picture's pixel size as
// it is shown ("1600 x 1200") and the thumbnail of a 100 x 100 cell.
struct Thumbnail {
    QString size;
    QImage picture;
};

// The decoding of a file the scan accepted: the decoder follows the size
// class and isjpeg (the type filter's verdict on the name). No picture when
// no decoder gives one (the file vanished, is unreadable or is not a
// picture). Touches nothing but the file, so it may run on any thread.
DecodedPicture decodeBySizeClass(const QByteArray& path, bool isjpeg, const Decoders& decoders);

// The decoding and the thumbnail drawn from it, side pixels square (100 for
// a screen of ratio 1; see drawThumbnail); nothing when there is no picture.
// The decoders shrink to what that side needs (Decoders::forSide(side)).
std::optional<Thumbnail> makeThumbnail(
    const QByteArray& path, bool isjpeg, bool constrain, const Decoders& decoders, int side = thumbnailSide);
