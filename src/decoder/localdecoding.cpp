#include "decoder/localdecoding.h"

#include "formats/picturedecoder.h"
#include "formats/thumbnailmaker.h"

std::optional<HelperPicture> decodeThumbnailHere(const ThumbnailRequest& request)
{
    static const Decoders decoders = Decoders::forThumbnails();
    std::optional<Thumbnail> thumbnail
        = makeThumbnail(request.path, request.isjpeg, request.constrainProportions, decoders);
    if (!thumbnail)
        return std::nullopt;
    return HelperPicture { std::move(thumbnail->size), std::move(thumbnail->picture) };
}

std::optional<HelperPicture> decodeViewerPictureHere(const ViewerRequest& request)
{
    const QImage picture = decodeForScreen(request.path, request.screen, request.isjpeg);
    if (picture.isNull())
        return std::nullopt;
    return HelperPicture { QString(), picture };
}
