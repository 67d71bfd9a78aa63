/*
 * Runs inside a helper. Each request goes to the decoders the program uses in-process, and a
 * non-empty result is repackaged as a HelperPicture with its size text.
 */
#include "decoder/localdecoding.h"

#include "formats/picturedecoder.h"
#include "formats/thumbnailmaker.h"

#include <array>

namespace {

// The thumbnail decoders for each side a request may ask for (25 pixels a
// quarter of its ratio), made once.
const Decoders& decodersForSide(int side)
{
    using namespace DecoderProtocol;
    // Built on first call; C++ runs a function-local static's initialiser once, even with
    // concurrent callers. Entries below minRatioQuarters stay default-constructed.
    static const std::array<Decoders, maxRatioQuarters + 1> byQuarters = [] {
        std::array<Decoders, maxRatioQuarters + 1> all;
        for (int quarters = minRatioQuarters; quarters <= maxRatioQuarters; ++quarters)
            all[size_t(quarters)] = Decoders::forSide(25 * quarters);
        return all;
    }();
    // Expects a side that is 25 times a quarter count in range: side 150 reads entry 6.
    return byQuarters[size_t(side / 25)];
}

} // namespace

std::optional<HelperPicture> decodeThumbnailHere(const ThumbnailRequest& request)
{
    const int side = DecoderProtocol::thumbnailSize(request).width();
    std::optional<Thumbnail> thumbnail
        = makeThumbnail(request.path, request.isjpeg, request.constrainProportions, decodersForSide(side), side);
    if (!thumbnail)
        return std::nullopt;
    return HelperPicture { std::move(thumbnail->size), std::move(thumbnail->picture) };
}

std::optional<HelperPicture> decodeViewerPictureHere(const ViewerRequest& request)
{
    const QImage picture = decodeForScreen(request.path, request.screen, request.isjpeg);
    // A null image becomes no answer; the viewer's answer carries no size text.
    if (picture.isNull())
        return std::nullopt;
    return HelperPicture { QString(), picture };
}
