#include "formats/picturedecoder.h"

#include "formats/imagedecoders.h"
#include "formats/picturefit.h"
#include "formats/thumbnailmaker.h"

#include <algorithm>

namespace {

QImage as32Bits(QImage image)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format)
        image.convertTo(format);
    return image;
}

} // namespace

QImage decodeForScreen(const QByteArray& path, QSize screen, bool isjpeg)
{
    if (path.isEmpty() || path.contains('\0') || screen.isEmpty())
        return {};
    // A picture that covers a square of the screen's shorter side is at
    // least as large as its fitted size, whatever its proportions.
    const int side = std::max(1, std::min(screen.width(), screen.height()));
    const DecodedPicture decoded = decodeBySizeClass(path, isjpeg, Decoders::forSide(side));
    if (decoded.isNull())
        return {};
    // The header's size says nothing for sure of a picture decoded larger (a
    // GIF's canvas may be larger than its first frame): that one is fitted.
    QSize full = decoded.fullSize;
    const QSize decodedSize = decoded.picture.size();
    if (full.isEmpty() || decodedSize.width() > full.width() || decodedSize.height() > full.height())
        full = decodedSize;
    const PictureFit fit = fitPicture(screen, full);
    // In 32 bits before the stretch: Qt's stretch keeps a palette picture's
    // format and dithers it.
    QImage picture = as32Bits(decoded.picture);
    if (picture.size() != fit.size)
        picture = picture.scaled(fit.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}
