#include "formats/tiffreader.h"

#include "formats/colourconversion.h"
#include "formats/orientation.h"
#include "formats/rowshrinker.h"
#include "formats/tiffhandle.h"
#include "formats/tiffpixels.h"
#include "formats/tiffrows.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace {

using Colour = TiffSampleLayout::Colour;
using Model = ColourDescription::Model;

// Rows read for each reduced row, as the strip reader does.
constexpr int rowsPerBox = 3;
// Beyond a gigapixel of decoding a thumbnail takes minutes; libvips, which
// would read every pixel, is not asked either.
constexpr qint64 mostPixelsDecoded = qint64(1) << 30;
// Wider than the widest panoramas; a row's buffers stay a few megabytes.
constexpr quint32 widest = 1u << 20;

const FormatDecode unsupported { FormatDecode::Outcome::unsupported, {} };

enum class Route {
    none, // left to other decoders
    samples, // rows of samples through TiffPixels
    rgbaImage, // libtiff's TIFFRGBAImage: YCbCr, old-style JPEG, LogLuv
};

// What the first directory says, as far as reading it needs.
struct Directory {
    Route route = Route::none;
    QSize stored;
    int orientation = 1;
    bool tiled = false;
    bool compressed = false;
    qint64 band = 1; // rows per strip or tile length
    qint64 tileWidth = 0;
    TiffSampleLayout layout; // the samples route
    bool rgbaAlpha = false; // the rgbaImage route: the extra sample is alpha
    ColourDescription colour;
};

// The first extra sample when it holds alpha, for any photometric.
bool extraIsAlpha(uint16_t extraCount, const uint16_t* extraTypes, bool& associated)
{
    if (extraCount == 0 || !extraTypes)
        return false;
    associated = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    return extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
}

// Palette entries are 16 bits, but some writers put 8-bit values in them;
// when every entry is below 256, they are taken as 8 bits, as libtiff's own
// RGBA reading does.
std::vector<QRgb> paletteOf(TIFF* tiff, int bits)
{
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (bits > 16 || !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return {};
    const size_t entries = size_t(1) << bits;
    bool eightBits = true;
    for (size_t i = 0; i < entries && eightBits; ++i)
        eightBits = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const auto level = [&](uint16_t v) { return eightBits ? int(v) : int((v * 255u + 32767u) / 65535u); };
    std::vector<QRgb> palette(entries);
    for (size_t i = 0; i < entries; ++i)
        palette[i] = qRgb(level(red[i]), level(green[i]), level(blue[i]));
    return palette;
}

// The colour samples of a photometric the samples route reads; false for
// one left to others. photometric is empty when the tag is missing.
bool describeColour(TIFF* tiff, std::optional<uint16_t> photometric, uint16_t samples, uint16_t extraCount,
    TiffSampleLayout& layout, Model& model)
{
    const int colourSamples = samples - extraCount;
    model = Model::rgb;
    if (!photometric) {
        // Grey or RGB by the samples there are. libtiff takes the missing
        // tag for min-is-white and counts every sample past the first as
        // an extra one, so what the extra samples are is lost: no alpha.
        layout.colour = samples >= 3 ? Colour::rgb : Colour::grey;
        model = samples >= 3 ? Model::rgb : Model::grey;
        return true;
    }
    switch (*photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        layout.colour = Colour::grey;
        layout.minIsWhite = *photometric == PHOTOMETRIC_MINISWHITE;
        model = Model::grey;
        return true;
    case PHOTOMETRIC_RGB:
        layout.colour = Colour::rgb;
        return true;
    case PHOTOMETRIC_YCBCR:
        // JPEG compressed: libjpeg turns it into RGB, upsampled.
        layout.colour = Colour::rgb;
        return samples == 3 && layout.bits == 8 && TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
    case PHOTOMETRIC_PALETTE:
        layout.colour = Colour::palette;
        layout.palette = paletteOf(tiff, layout.bits);
        return true;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
        layout.colour = Colour::cmyk;
        model = Model::cmyk;
        return inkSet == INKSET_CMYK && colourSamples == 4;
    }
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
        layout.colour = Colour::lab;
        layout.labSigned = *photometric == PHOTOMETRIC_CIELAB;
        model = Model::lab;
        return true;
    case PHOTOMETRIC_MASK:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_CFA:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
    case 34892: // LinearRaw
        return false;
    default:
        // A value no writer should use: grey or RGB by the colour samples,
        // as libtiff's RGBA reading, libvips and ImageMagick read it.
        if (colourSamples != 1 && colourSamples != 3)
            return false;
        layout.colour = colourSamples == 1 ? Colour::grey : Colour::rgb;
        model = colourSamples == 1 ? Model::grey : Model::rgb;
        return true;
    }
}

Directory describe(TIFF* tiff)
{
    Directory d;
    uint32_t width = 0, height = 0, depth = 1;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0 || width > widest || height > uint32_t(INT_MAX))
        return d;
    uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, configuration = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &configuration);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEDEPTH, &depth);
    uint16_t photometricValue = 0;
    const std::optional<uint16_t> photometric
        = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometricValue) ? std::optional(photometricValue) : std::nullopt;
    if (depth > 1 || samples == 0 || extraCount >= samples || !TIFFIsCODECConfigured(compression))
        return d;

    d.stored = QSize(int(width), int(height));
    d.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    d.tiled = TIFFIsTiled(tiff);
    d.compressed = compression != COMPRESSION_NONE;
    if (d.tiled) {
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        if (tileWidth == 0 || tileLength == 0)
            return d;
        d.tileWidth = tileWidth;
        d.band = tileLength;
    } else {
        uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        d.band = std::clamp<qint64>(rowsPerStrip, 1, height);
    }
    uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile && profileLength > 0)
        d.colour.iccProfile = QByteArray(static_cast<const char*>(profile), qsizetype(profileLength));

    const bool planar = configuration == PLANARCONFIG_SEPARATE && samples > 1;
    bool associated = false;
    const bool alpha = extraIsAlpha(extraCount, extraTypes, associated);
    if (compression == COMPRESSION_OJPEG
        || (photometric == PHOTOMETRIC_YCBCR && (compression != COMPRESSION_JPEG || planar))
        || photometric == PHOTOMETRIC_LOGLUV || (photometric == PHOTOMETRIC_LOGL && samples == 1)) {
        d.route = Route::rgbaImage;
        d.rgbaAlpha = alpha;
        // libtiff turns LogLuv's CIE XYZ into sRGB itself; a profile would
        // describe the values before that.
        if (photometric == PHOTOMETRIC_LOGLUV || photometric == PHOTOMETRIC_LOGL)
            d.colour = {};
        return d;
    }

    TiffSampleLayout& layout = d.layout;
    layout.bits = bits;
    layout.samples = samples;
    layout.planar = planar;
    switch (format) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID:
        layout.format = TiffSampleLayout::Format::unsignedInteger;
        break;
    case SAMPLEFORMAT_INT:
        layout.format = TiffSampleLayout::Format::signedInteger;
        break;
    case SAMPLEFORMAT_IEEEFP:
        layout.format = TiffSampleLayout::Format::floating;
        break;
    default:
        return d;
    }
    if (!describeColour(tiff, photometric, samples, extraCount, layout, d.colour.model))
        return d;
    if (photometric && alpha && samples - extraCount == layout.colourSamples()) {
        layout.alpha = layout.colourSamples();
        layout.associatedAlpha = associated;
    }
    if (layout.isValid())
        d.route = Route::samples;
    return d;
}

// The pixels decoded at most for a reduction to target: rowsPerBox rows of
// each reduced row, and with them the rest of their strip where a strip
// decodes from its start, or the rest of their band of tiles.
qint64 pixelsDecoded(const Directory& d, QSize target)
{
    const qint64 height = d.stored.height();
    const qint64 unit = d.tiled || d.compressed || d.route == Route::rgbaImage ? d.band : 1;
    const qint64 rows = std::min(height, qint64(target.height()) * rowsPerBox * std::min(unit, height));
    const qint64 width = d.tiled ? (d.stored.width() + d.tileWidth - 1) / d.tileWidth * d.tileWidth : d.stored.width();
    return rows * width;
}

// A reduced picture before its colours are converted: RGB32 or
// ARGB32_Premultiplied for grey and RGB, RGBA8888 holding the four channels
// of CMYK or Lab; for CMYK with alpha, the alpha as grey in a second one.
struct Reduction {
    FormatDecode::Outcome outcome = FormatDecode::Outcome::picture;
    QImage picture;
    QImage inkAlpha;
};

// Rows from firstMissing on did not decode; with none before it the file is
// left to other decoders, otherwise the rest is shown as nothing (black,
// transparent with alpha, no ink for CMYK) and the rows before it stay.
bool finishShort(int firstMissing, int height, bool anyRow, QRgb nothing, RowShrinker& shrinker, RowShrinker* inkAlpha)
{
    if (firstMissing >= height)
        return true;
    if (!anyRow)
        return false;
    shrinker.finishWith(firstMissing, nothing);
    if (inkAlpha)
        inkAlpha->finishWith(firstMissing, 0);
    return true;
}

Reduction reduceSamples(TIFF* tiff, int descriptor, const Directory& d, QSize target)
{
    const TiffSampleLayout& layout = d.layout;
    std::vector<int> samples;
    for (int s = 0; s < layout.colourSamples(); ++s)
        samples.push_back(s);
    if (layout.alpha >= 0)
        samples.push_back(layout.alpha);
    const std::unique_ptr<TiffRows> rows = TiffRows::open(tiff, descriptor, samples);
    if (!rows)
        return { FormatDecode::Outcome::unsupported, {}, {} };

    const bool alpha = layout.alpha >= 0;
    const bool cmyk = layout.colour == Colour::cmyk;
    const bool lab = layout.colour == Colour::lab;
    RowShrinker shrinker
        = cmyk || lab ? RowShrinker::ofFourChannels(d.stored, target) : RowShrinker(d.stored, target, alpha);
    shrinker.sampleRows(rowsPerBox);
    std::optional<RowShrinker> inkAlpha;
    if (cmyk && alpha) {
        inkAlpha.emplace(d.stored, target, false);
        inkAlpha->sampleRows(rowsPerBox);
    }
    const int width = d.stored.width();
    const int height = d.stored.height();
    TiffPixels pixels(layout, width);
    std::vector<QRgb> row(static_cast<size_t>(width));
    std::vector<QRgb> inkAlphaRow(inkAlpha ? size_t(width) : 0);
    bool anyRow = false;
    int y = 0;
    for (; y < height; ++y) {
        if (!shrinker.wants(y))
            continue;
        if (!rows->read(y))
            break;
        pixels.convert(rows->planes(), row.data(), inkAlphaRow.data());
        shrinker.addRow(y, row.data());
        if (inkAlpha)
            inkAlpha->addRow(y, inkAlphaRow.data());
        anyRow = true;
    }
    // Lab's black has a and b at their middle; four channels keep their alpha byte.
    const QRgb nothing = lab ? QRgb(128) << 8 | QRgb(128) << 16 | QRgb(alpha ? 0 : 255) << 24 : 0;
    if (!finishShort(y, height, anyRow, nothing, shrinker, inkAlpha ? &*inkAlpha : nullptr))
        return { FormatDecode::Outcome::unsupported, {}, {} };
    return { FormatDecode::Outcome::picture, shrinker.result(), inkAlpha ? inkAlpha->result() : QImage() };
}

// libtiff's own conversion to RGBA, a strip or a band of tiles at a time,
// for the layouts it reads right and the samples route does not.
Reduction reduceRgba(TIFF* tiff, const Directory& d, QSize target)
{
    char message[1024] = {};
    TIFFRGBAImage image {};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 0, message))
        return { FormatDecode::Outcome::unsupported, {}, {} };
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end { &image };
    // The stored order; the orientation is applied to the reduced picture.
    image.req_orientation = image.orientation;
    // An extra sample it takes for alpha without the file saying so comes
    // out as it is stored, and is left out here.
    const bool alpha = image.alpha != 0 && d.rgbaAlpha;

    const int width = d.stored.width();
    const int height = d.stored.height();
    const qint64 band = std::min<qint64>(d.band, height);
    if (qint64(width) * band > TiffRows::largestBuffer / qint64(sizeof(uint32_t)))
        return { FormatDecode::Outcome::unsupported, {}, {} };
    std::vector<uint32_t> raster(size_t(qint64(width) * band));
    RowShrinker shrinker(d.stored, target, alpha);
    shrinker.sampleRows(rowsPerBox);
    std::vector<QRgb> row(static_cast<size_t>(width));
    bool anyRow = false;
    int top = 0;
    for (; top < height; top += int(band)) {
        const int rows = int(std::min<qint64>(band, height - top));
        bool wanted = false;
        for (int r = 0; r < rows && !wanted; ++r)
            wanted = shrinker.wants(top + r);
        if (!wanted)
            continue;
        image.row_offset = top;
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), uint32_t(width), uint32_t(rows)))
            break;
        for (int r = 0; r < rows; ++r) {
            if (!shrinker.wants(top + r))
                continue;
            const uint32_t* from = raster.data() + qint64(r) * width;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = from[x];
                // Colours come multiplied by alpha.
                const QRgb pixel = qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p)));
                row[size_t(x)] = alpha ? qUnpremultiply(pixel) : (pixel | 0xff000000u);
            }
            shrinker.addRow(top + r, row.data());
            anyRow = true;
        }
    }
    if (!finishShort(top, height, anyRow, 0, shrinker, nullptr))
        return { FormatDecode::Outcome::unsupported, {}, {} };
    return { FormatDecode::Outcome::picture, shrinker.result(), {} };
}

QImage toSrgb(const Reduction& reduced, const ColourDescription& colour)
{
    QImage picture = reduced.picture;
    ColourConversion::toSrgb(picture, colour);
    // CMYK or Lab the conversion did not take would be shown as their
    // channels.
    if (picture.format() == QImage::Format_RGBA8888)
        return {};
    if (reduced.inkAlpha.isNull())
        return picture;
    picture.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const auto* alpha = reinterpret_cast<const QRgb*>(reduced.inkAlpha.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            to[x] = (to[x] & 0x00ffffffu) | QRgb(qRed(alpha[x])) << 24;
    }
    picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    return picture;
}

} // namespace

FormatDecode decodeTiff(int descriptor, int side)
{
    uchar signature[4] = {};
    if (::pread(descriptor, signature, 4, 0) != 4
        || !(std::memcmp(signature, "II*\0", 4) == 0 || std::memcmp(signature, "MM\0*", 4) == 0
            || std::memcmp(signature, "II+\0", 4) == 0 || std::memcmp(signature, "MM\0+", 4) == 0))
        return {};
    const TiffHandle handle = TiffHandle::open(descriptor);
    if (!handle)
        return unsupported;
    const Directory directory = describe(handle.get());
    if (directory.route == Route::none)
        return unsupported;
    const QSize stored = directory.stored;
    const QSize target = reducedDecodeSize(stored, side > 0 ? side : std::max(stored.width(), stored.height()));
    if (pixelsDecoded(directory, target) > mostPixelsDecoded)
        return { FormatDecode::Outcome::failed, {} };

    Reduction reduced = directory.route == Route::samples ? reduceSamples(handle.get(), descriptor, directory, target)
                                                          : reduceRgba(handle.get(), directory, target);
    if (reduced.outcome != FormatDecode::Outcome::picture)
        return { reduced.outcome, {} };
    const QImage picture = toSrgb(reduced, directory.colour);
    if (picture.isNull())
        return { FormatDecode::Outcome::failed, {} };
    return { FormatDecode::Outcome::picture,
        { Orientation::upright(picture, directory.orientation), Orientation::upright(stored, directory.orientation) } };
}
