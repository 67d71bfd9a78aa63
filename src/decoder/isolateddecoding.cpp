#include "decoder/isolateddecoding.h"

#include "decoder/decoderpool.h"
#include "formats/picturedecoder.h"
#include "formats/tiffmessages.h"

std::optional<Thumbnail> makeThumbnailInHelper(DecoderPool& pool, const QByteArray& path, bool isjpeg, bool constrain)
{
    const DecoderPool::Result result = pool.thumbnail({ path, isjpeg, constrain });
    switch (result.outcome) {
    case DecoderPool::Outcome::Picture:
        return Thumbnail { result.sizeText, result.picture };
    case DecoderPool::Outcome::Unavailable:
        keepTiffMessagesFromImageMagick();
        return makeThumbnail(path, isjpeg, constrain, Decoders::forThumbnails());
    case DecoderPool::Outcome::NoPicture:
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
