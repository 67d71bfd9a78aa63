/*
 * Sends the program's thumbnail and viewer requests to a DecoderPool and turns each outcome into
 * the in-process result type. When the pool reports Unavailable, both calls run the in-process
 * decoder instead, after keepTiffMessagesFromImageMagick. NoPicture and Failed give no picture.
 */
#include "decoder/isolateddecoding.h"

#include "decoder/decoderpool.h"
#include "formats/picturedecoder.h"
#include "formats/tiffmessages.h"

std::optional<Thumbnail> makeThumbnailInHelper(
    DecoderPool& pool, const QByteArray& path, bool isjpeg, bool constrain, double ratio)
{
    const ThumbnailRequest request { path, isjpeg, constrain, ratio };
    DecoderPool::Result result = pool.thumbnail(request);
    // The side comes from the request through the protocol's own rule, so the ratio marked below
    // and the in-process fallback use the side a helper decodes for.
    const int side = DecoderProtocol::thumbnailSize(request).width();
    switch (result.outcome) {
    case DecoderPool::Outcome::Picture:
        // The ratio does not travel with the pixels.
        result.picture.setDevicePixelRatio(side / double(thumbnailSide));
        return Thumbnail { result.sizeText, result.picture };
    case DecoderPool::Outcome::Unavailable:
        keepTiffMessagesFromImageMagick();
        // Only Unavailable reaches in-process decoding; a helper that failed on this file is not
        // retried here.
        return makeThumbnail(path, isjpeg, constrain, Decoders::forSide(side), side);
    case DecoderPool::Outcome::NoPicture:
    // Both give no thumbnail: the file had no picture or its helper failed on it.
    case DecoderPool::Outcome::Failed:
        break;
    }
    return std::nullopt;
}

QImage decodeForScreenInHelper(DecoderPool& pool, const QByteArray& path, QSize screen, bool isjpeg)
{
    const DecoderPool::Result result = pool.viewerPicture({ path, screen, isjpeg });
    if (result.outcome == DecoderPool::Outcome::Unavailable) {
        keepTiffMessagesFromImageMagick();
        return decodeForScreen(path, screen, isjpeg);
    }
    return result.picture;
}
