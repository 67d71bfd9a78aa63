/*
 * Turns decoded pictures into sRGB, in place for 8-bit ones and into a new 8-bit picture for
 * 16-bit ones. Each entry point checks layout against model, then skips descriptions that only say
 * sRGB, so those never reach ColourTransformCache. Only transforms of kind converts or naiveCmyk
 * change values; any other kind leaves the pixels alone, and toSrgb still reports profileRefused
 * when the transform says so.
 */
#include "formats/colourconversion.h"

#include "formats/colourprofiles.h"
#include "formats/colourtransformcache.h"

namespace ColourConversion {

namespace {

    using Model = ColourDescription::Model;
    using Depth = ColourTransform::Depth;

    // RGB or grey that names no colour space but sRGB: no transform, no lookup.
    bool saysOnlySrgb(const ColourDescription& colour)
    {
        // An ICC profile always goes to the cache, even next to an sRGB chunk; without the sRGB
        // flag the gamma and chromaticity chunks must still match sRGB.
        return (colour.model == Model::rgb || colour.model == Model::grey) && colour.iccProfile.isEmpty()
            && (colour.srgb || ColourProfiles::chunksMeanSrgb(colour));
    }

    bool fitsModel(QImage::Format format, Model model)
    {
        switch (model) {
        case Model::rgb:
        case Model::grey:
            return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
                || format == QImage::Format_ARGB32_Premultiplied;
        case Model::cmyk:
            return format == QImage::Format_RGBA8888;
        case Model::lab:
            return format == QImage::Format_RGBA8888 || format == QImage::Format_RGBX8888;
        }
        return false;
    }

    bool changesValues(const ColourTransform& transform)
    {
        return transform.kind() == ColourTransform::Kind::converts
            || transform.kind() == ColourTransform::Kind::naiveCmyk;
    }

} // namespace

Outcome toSrgb(QImage& picture, const ColourDescription& colour)
{
    if (picture.isNull() || !fitsModel(picture.format(), colour.model))
        return Outcome::wrongLayout;
    if (saysOnlySrgb(colour))
        return Outcome::alreadySrgb;
    const std::shared_ptr<const ColourTransform> transform
        = ColourTransformCache::instance().find(colour, Depth::eight);
    // A transform that changes nothing still tells whether the profile was refused, so the caller
    // learns why the picture stayed as it was.
    if (!changesValues(*transform))
        return transform->profileRefused() ? Outcome::profileRefused : Outcome::alreadySrgb;

    const QImage::Format given = picture.format();
    // Colour values under a partial alpha are only meaningful straight.
    if (given == QImage::Format_ARGB32_Premultiplied)
        picture.convertTo(QImage::Format_ARGB32);
    // Source and destination are the same buffer at the same stride: the transform rewrites the
    // pixels in place.
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    transform->apply(bits, stride, bits, stride, picture.width(), picture.height());

    // The bytes now hold RGB in the 32-bit layout, so the format is relabelled without touching
    // pixels: CMYK and RGBX Lab become opaque RGB32, RGBA Lab keeps its alpha as ARGB32.
    if (given == QImage::Format_ARGB32_Premultiplied)
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    else if (colour.model == Model::cmyk || given == QImage::Format_RGBX8888)
        picture.reinterpretAsFormat(QImage::Format_RGB32);
    else if (given == QImage::Format_RGBA8888)
        picture.reinterpretAsFormat(QImage::Format_ARGB32);
    return transform->profileRefused() ? Outcome::profileRefused : Outcome::converted;
}

bool convertsValues(const ColourDescription& colour)
{
    // Answers for rgb and grey only; CMYK and Lab give false here although toSrgb converts them.
    if ((colour.model != Model::rgb && colour.model != Model::grey) || saysOnlySrgb(colour))
        return false;
    return changesValues(*ColourTransformCache::instance().find(colour, Depth::eight));
}

bool wantsDeepPixels(const ColourDescription& colour)
{
    if (colour.model != Model::rgb && colour.model != Model::grey)
        return false;
    if (saysOnlySrgb(colour))
        return false;
    return ColourTransformCache::instance().find(colour, Depth::eight)->wantsDeepPixels();
}

QImage deepToSrgb(const QImage& picture, const ColourDescription& colour)
{
    if (picture.isNull() || (colour.model != Model::rgb && colour.model != Model::grey))
        return {};
    QImage::Format eightBit;
    switch (picture.format()) {
    case QImage::Format_RGBX64:
        eightBit = QImage::Format_RGB32;
        break;
    case QImage::Format_RGBA64:
        eightBit = QImage::Format_ARGB32;
        break;
    case QImage::Format_RGBA64_Premultiplied:
        eightBit = QImage::Format_ARGB32_Premultiplied;
        break;
    default:
        return {};
    }
    // The eight-bit transform knows whether the values are sRGB already.
    if (saysOnlySrgb(colour) || !changesValues(*ColourTransformCache::instance().find(colour, Depth::eight)))
        return picture.convertToFormat(eightBit);
    const std::shared_ptr<const ColourTransform> transform
        = ColourTransformCache::instance().find(colour, Depth::sixteen);
    // A sixteen-bit transform of any other kind also falls back to plain narrowing.
    if (transform->kind() != ColourTransform::Kind::converts)
        return picture.convertToFormat(eightBit);

    // Premultiplied input is made straight first, as in toSrgb.
    const QImage source = picture.format() == QImage::Format_RGBA64_Premultiplied
        ? picture.convertToFormat(QImage::Format_RGBA64)
        : picture;
    // Premultiplied output is built straight here and premultiplied at the end.
    QImage result(source.size(), eightBit == QImage::Format_RGB32 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (result.isNull())
        return {};
    // The transform writes colour only; the loop below fills the fourth byte of each pixel from
    // the 16-bit alpha.
    transform->apply(source.constBits(), source.bytesPerLine(), result.bits(), result.bytesPerLine(), source.width(),
        source.height());
    for (int y = 0; y < source.height(); ++y) {
        const quint16* from = reinterpret_cast<const quint16*>(source.constScanLine(y));
        uchar* to = result.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            to[4 * x + 3] = uchar((from[4 * x + 3] * 255u + 32767u) / 65535u);
    }
    if (eightBit == QImage::Format_ARGB32_Premultiplied)
        result.convertTo(QImage::Format_ARGB32_Premultiplied);
    return result;
}

} // namespace ColourConversion
