/*
 * Writes test TIFF files with libtiff for each layout the reader must handle, and computes the
 * colour every pixel must decode to. Layout holds the tag values; levelIndex and storedBits give
 * each sample's stored bits, and expectedLevel and expectedColour turn them back into the 8-bit
 * ARGB the reader must return, using ColourConversion for CMYK, Lab and ICC profiles. writeTiff
 * opens the file and, for each page, calls setFields, then writePixels, then TIFFWriteDirectory.
 * writePixels must follow setFields, since it asks libtiff for the strip, scanline and tile sizes
 * those fields imply. Pixels go out per plane through packedPlane, or as YCbCr blocks through
 * ycbcr.
 */
#pragma once

#include "formats/colourconversion.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// TIFF files of every layout written with libtiff for the reader's tests,
// and the colour each pixel must come back as. The picture: four vertical
// bars, the lower half shifted by two bars, each sample a level of its own,
// so a swapped sample, plane, row or bar shows.
namespace TiffWriter {

// What the test writes with libtiff: every field the reader looks at.
struct Layout {
    uint16_t photometric = PHOTOMETRIC_RGB;
    bool photometricTag = true; // false: the tag left out
    int bits = 8;
    uint16_t format = SAMPLEFORMAT_UINT;
    int colours = 3; // colour samples
    int extra = -1; // the ExtraSamples type of one extra sample; -1, none
    bool planar = false;
    bool tiled = false;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    bool bigEndian = false;
    bool bigTiff = false;
    bool subsampled = false; // uncompressed YCbCr, 2 x 2 subsampled
    bool eightBitColourMap = false;
    uint16_t inkSet = INKSET_CMYK;
    int orientation = ORIENTATION_TOPLEFT;
    // Empty means no ICC tag, and expectedColour then skips the colour conversion for RGB and
    // grey.
    QByteArray profile;
    // With 72 by 40, neither side is a multiple of the 16-pixel tile, so the right and bottom
    // tiles reach past the picture.
    QSize size { 72, 40 };
    int tileSide = 16;
    // The colour samples, plus one if an ExtraSamples type is set.
    int samples() const { return colours + (extra >= 0 ? 1 : 0); }
};

// With width 72, x = 53 gives 212 / 72 = 2 and x = 54 gives 3; the min keeps the result at most 3.
inline int barOf(const Layout& layout, int x) { return std::min(3, x * 4 / layout.size.width()); }
// 0 for the upper half and 1 for the lower; with height 40, y = 19 gives 0 and y = 20 gives 1.
inline int bandOf(const Layout& layout, int y) { return y * 2 / layout.size.height(); }
// Colour samples cycle 0 to 3 by bar and sample number, and the lower band is shifted by two;
// sample 1 in bar 2 of the lower band gives (2 + 1 + 2) % 4 = 1. Alpha cycles 1 to 3.
inline int levelIndex(const Layout& layout, int sample, int x, int y)
{
    if (sample == layout.colours) // alpha: never zero, so the colour stays
        return (barOf(layout, x) + bandOf(layout, y)) % 3 + 1;
    return (barOf(layout, x) + sample + 2 * bandOf(layout, y)) % 4;
}
// The value of each level; alpha uses 1/3 to 1.
inline double levelValue(int index) { return index / 3.0; }

// Half-float bits for a positive normal value. frexp returns a mantissa in [0.5, 1), so value = 2m
// * 2^(exponent - 1). For 1/3, m = 2/3 and exponent = -1, giving a biased exponent of 13 and a
// fraction of round(1/3 * 1024) = 341. Zero and below map to the zero half.
inline quint16 toHalf(double value)
{
    if (value <= 0)
        return 0;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent
    int biased = exponent - 1 + 15;
    int fraction = int(std::lround((mantissa * 2 - 1) * 1024));
    // Rounding the fraction up to 1024 carries into the exponent.
    if (fraction == 1024) {
        fraction = 0;
        ++biased;
    }
    return quint16(biased << 10 | fraction);
}
// Reads only normal halves, because an exponent field of 0 would still give 1.x * 2^-15; the
// caller tests for zero itself.
inline double fromHalf(quint16 half) { return std::ldexp(1 + (half & 0x3ff) / 1024.0, (half >> 10) - 15); }

// Signed samples are offset by half their range to be shown, except 8-bit
// ones, shown as stored (as other readers do).
inline bool isSigned(const Layout& layout, int sample)
{
    // Integer samples are signed except at 8 bits. CIELAB a and b, samples 1 and 2, are signed
    // only while they are colour samples.
    return (layout.format == SAMPLEFORMAT_INT && layout.bits != 8)
        || (layout.photometric == PHOTOMETRIC_CIELAB && (sample == 1 || sample == 2) && sample < layout.colours);
}

// All-ones mask of the given width, so 4 gives 15. The 64-bit case is split off because shifting
// by 64 is undefined.
inline quint64 mostOf(int bits) { return bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1; }

// The bits stored for a sample, and the 8-bit level it must come back as.
inline quint64 storedBits(const Layout& layout, int sample, int x, int y)
{
    const int index = levelIndex(layout, sample, x, y);
    // A palette index stores the level index itself, masked to the bit depth, so index 3 at 1 bit
    // stores 1.
    if (layout.photometric == PHOTOMETRIC_PALETTE && sample == 0)
        return quint64(index) & mostOf(layout.bits);
    double value = levelValue(index);
    // Associated alpha: colours stored multiplied by it.
    if (layout.extra == EXTRASAMPLE_ASSOCALPHA && sample < layout.colours)
        value *= levelValue(levelIndex(layout, layout.colours, x, y));
    // Floating-point samples store the raw bits of a half, a float or a double.
    if (layout.format == SAMPLEFORMAT_IEEEFP) {
        if (layout.bits == 16)
            return toHalf(value);
        if (layout.bits == 32) {
            const float single = float(value);
            quint32 raw;
            std::memcpy(&raw, &single, 4);
            return raw;
        }
        quint64 raw;
        std::memcpy(&raw, &value, 8);
        return raw;
    }
    // Scaled to the full range, so 1/3 gives 85 at 8 bits and 21845 at 16 bits; signed 16-bit then
    // stores 21845 ^ 0x8000, that is -10923.
    const quint64 level = quint64(std::llround(value * double(mostOf(layout.bits))));
    // Two's complement of level minus half the range: the sign bit flipped.
    return isSigned(layout, sample) ? level ^ (quint64(1) << (layout.bits - 1)) : level;
}

inline int expectedLevel(const Layout& layout, int sample, int x, int y)
{
    // With associated alpha the reader must return the colour divided by alpha again, so the level
    // comes from the index and not from the premultiplied stored bits.
    if (layout.extra == EXTRASAMPLE_ASSOCALPHA && sample < layout.colours)
        return int(std::lround(levelValue(levelIndex(layout, sample, x, y)) * 255));
    const quint64 stored = storedBits(layout, sample, x, y);
    if (layout.format == SAMPLEFORMAT_IEEEFP) {
        double value;
        if (layout.bits == 16) {
            // Zero is tested first because fromHalf cannot read it.
            value = stored == 0 ? 0 : fromHalf(quint16(stored));
        } else if (layout.bits == 32) {
            float single;
            const quint32 raw = quint32(stored);
            std::memcpy(&single, &raw, 4);
            value = single;
        } else {
            std::memcpy(&value, &stored, 8);
        }
        // Float values outside 0 to 1 come back clamped.
        return int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    }
    // Undoes the sign flip, then scales to 8 bits; level 5 at 4 bits gives 5 * 255 / 15 = 85.
    const quint64 level = isSigned(layout, sample) ? stored ^ (quint64(1) << (layout.bits - 1)) : stored;
    return int(std::lround(double(level) * 255 / double(mostOf(layout.bits))));
}

// A fixed colour for each index, used both for the ColorMap tag and for the expected pixel.
inline QRgb paletteColour(int index)
{
    return qRgb((index * 67 + 30) % 256, (index * 131 + 60) % 256, (index * 199 + 90) % 256);
}

// The colour conversion's own answer for values a reader hands it.
inline QRgb converted(QImage pixel, const ColourDescription& colour)
{
    // Passes a one-pixel image through the same conversion the reader uses, so only the reader's
    // handling of samples is tested, not the colour maths.
    ColourConversion::toSrgb(pixel, colour);
    return pixel.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
}

inline QRgb expectedColour(const Layout& layout, int x, int y)
{
    const auto e = [&](int sample) { return expectedLevel(layout, sample, x, y); };
    // Only the two alpha ExtraSamples types make the pixel translucent; any other extra sample
    // leaves it opaque.
    const int alpha
        = layout.extra == EXTRASAMPLE_ASSOCALPHA || layout.extra == EXTRASAMPLE_UNASSALPHA ? e(layout.colours) : 255;
    QRgb colour;
    ColourDescription description;
    description.iccProfile = layout.profile;
    switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
        colour = qRgb(255 - e(0), 255 - e(0), 255 - e(0));
        break;
    case PHOTOMETRIC_PALETTE:
        // Uses the masked index actually stored, not the level index, to pick the palette entry.
        colour = paletteColour(int(storedBits(layout, 0, x, y)));
        break;
    case PHOTOMETRIC_SEPARATED: {
        QImage inks(1, 1, QImage::Format_RGBA8888);
        // The four inks go into the bytes as C, M, Y, K.
        const uchar values[4] = { uchar(e(0)), uchar(e(1)), uchar(e(2)), uchar(e(3)) };
        std::memcpy(inks.scanLine(0), values, 4);
        description.model = ColourDescription::Model::cmyk;
        colour = converted(inks, description);
        break;
    }
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB: {
        QImage lab(1, 1, QImage::Format_RGBX8888);
        // L, a and b as 8-bit levels; a and b keep the half-range offset that isSigned adds.
        const uchar values[4] = { uchar(e(0)), uchar(e(1)), uchar(e(2)), 255 };
        std::memcpy(lab.scanLine(0), values, 4);
        description.model = ColourDescription::Model::lab;
        colour = converted(lab, description);
        break;
    }
    default:
        // Covers RGB, min-is-black and YCbCr. ycbcr derives its Y, Cb and Cr from this RGB, so
        // YCbCr expects the RGB levels.
        colour = layout.colours >= 3 ? qRgb(e(0), e(1), e(2)) : qRgb(e(0), e(0), e(0));
        if (!layout.profile.isEmpty()) {
            QImage pixel(1, 1, QImage::Format_RGB32);
            pixel.setPixel(0, 0, colour);
            description.model = layout.colours >= 3 ? ColourDescription::Model::rgb : ColourDescription::Model::grey;
            colour = converted(pixel, description);
        }
        break;
    }
    // The alpha from the extra sample, or 255, replaces the top byte.
    return (colour & 0x00ffffffu) | quint32(alpha) << 24;
}

// One plane's (or the chunky) rows, packed as libtiff takes them: samples
// of whole bytes in the machine's order, others first bit highest.
inline std::vector<uchar> packedPlane(const Layout& layout, int plane, qint64 rowBytes)
{
    const int perPixel = layout.planar ? 1 : layout.samples();
    const int width = layout.size.width();
    // Zero-filled, because sub-byte samples are ORed in bit by bit and the padding at each row's
    // end must stay zero.
    std::vector<uchar> data(size_t(rowBytes * layout.size.height()), 0);
    for (int y = 0; y < layout.size.height(); ++y) {
        uchar* row = data.data() + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            for (int s = 0; s < perPixel; ++s) {
                const int sample = layout.planar ? plane : s;
                const quint64 value = storedBits(layout, sample, x, y);
                const qint64 index = qint64(x) * perPixel + s;
                const int bits = layout.bits;
                if (bits % 8 == 0) {
                    // Copies the low bits / 8 bytes of the value.
                    std::memcpy(row + index * bits / 8, &value, size_t(bits / 8)); // little-endian machine
                } else {
                    // Highest bit first: a 4-bit sample at index 1 fills bits 4 to 7, the low
                    // nibble of byte 0.
                    for (int b = 0; b < bits; ++b) {
                        const qint64 bit = index * bits + b;
                        if (value >> (bits - 1 - b) & 1)
                            row[bit / 8] |= uchar(0x80 >> (bit % 8));
                    }
                }
            }
        }
    }
    return data;
}

// Uncompressed YCbCr, in blocks of 2 x 2 pixels when subsampled: the
// blocks' Y values, then their mean Cb and Cr (ITU-R BT.601, full range).
inline std::vector<uchar> ycbcr(const Layout& layout)
{
    const int block = layout.subsampled ? 2 : 1;
    std::vector<uchar> data;
    // With subsampling each 2 x 2 block gives four Y values, row by row, then one Cb and one Cr.
    // Without it, each pixel gives Y, Cb, Cr.
    for (int y = 0; y < layout.size.height(); y += block) {
        for (int x = 0; x < layout.size.width(); x += block) {
            double cb = 0, cr = 0;
            for (int dy = 0; dy < block; ++dy) {
                for (int dx = 0; dx < block; ++dx) {
                    const QRgb c = expectedColour(layout, x + dx, y + dy);
                    const double luma = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
                    data.push_back(uchar(std::lround(luma)));
                    cb += (qBlue(c) - luma) / 1.772 + 128;
                    cr += (qRed(c) - luma) / 1.402 + 128;
                }
            }
            // The mean over the block is rounded and clamped to a byte.
            data.push_back(uchar(std::clamp(std::lround(cb / (block * block)), 0L, 255L)));
            data.push_back(uchar(std::clamp(std::lround(cr / (block * block)), 0L, 255L)));
        }
    }
    return data;
}

inline void setFields(TIFF* tiff, const Layout& layout)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(layout.size.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(layout.size.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.samples()));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.format);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (layout.photometricTag)
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.predictor != PREDICTOR_NONE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.extra >= 0) {
        const uint16_t type = uint16_t(layout.extra);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    if (layout.orientation != ORIENTATION_TOPLEFT)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(layout.orientation));
    if (!layout.profile.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(layout.profile.size()), layout.profile.constData());
    if (layout.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tiff, TIFFTAG_INKSET, layout.inkSet);
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        // A colour map holds 2^bits entries for each channel.
        const size_t entries = size_t(1) << layout.bits;
        std::vector<uint16_t> red(entries), green(entries), blue(entries);
        // 257 spreads 8-bit values over 16 bits, since 255 * 257 = 65535. The 8-bit variant leaves
        // the entries at 0 to 255.
        const int scale = layout.eightBitColourMap ? 1 : 257;
        for (size_t i = 0; i < entries; ++i) {
            red[i] = uint16_t(qRed(paletteColour(int(i))) * scale);
            green[i] = uint16_t(qGreen(paletteColour(int(i))) * scale);
            blue[i] = uint16_t(qBlue(paletteColour(int(i))) * scale);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (layout.photometric == PHOTOMETRIC_YCBCR) {
        // Full-range reference black and white, matching the BT.601 full-range sums in ycbcr.
        float reference[6] = { 0, 255, 128, 255, 128, 255 };
        TIFFSetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, reference);
        if (layout.compression == COMPRESSION_JPEG) {
            TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
            // In RGB colour mode libtiff takes RGB rows and does the YCbCr conversion itself.
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        } else {
            TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(layout.subsampled ? 2 : 1),
                uint16_t(layout.subsampled ? 2 : 1));
        }
    }
    if (layout.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(layout.tileSide));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(layout.tileSide));
    } else {
        // For 40 rows this gives five strips of 8, or three strips of 16 for JPEG, the last
        // holding 8 rows.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(layout.compression == COMPRESSION_JPEG ? 16 : 8));
    }
}

inline bool writePixels(TIFF* tiff, const Layout& layout)
{
    const int height = layout.size.height();
    // Uncompressed YCbCr is cut into strips straight from the block buffer, and the last strip
    // takes only what is left.
    if (layout.photometric == PHOTOMETRIC_YCBCR && layout.compression != COMPRESSION_JPEG) {
        std::vector<uchar> data = ycbcr(layout);
        const tmsize_t strip = TIFFStripSize(tiff);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            const tmsize_t at = tmsize_t(s) * strip;
            const tmsize_t count = std::min<tmsize_t>(strip, tmsize_t(data.size()) - at);
            if (TIFFWriteEncodedStrip(tiff, s, data.data() + at, count) < 0)
                return false;
        }
        return true;
    }
    // Separate planes are written one whole plane at a time; chunky data is a single plane.
    const int planes = layout.planar ? layout.samples() : 1;
    // The photometric's own samples: libtiff takes RGB for JPEG's YCbCr.
    const qint64 rowBytes = TIFFScanlineSize64(tiff);
    for (int plane = 0; plane < planes; ++plane) {
        std::vector<uchar> data = packedPlane(layout, plane, rowBytes);
        if (!layout.tiled) {
            uint32_t rowsPerStrip = 0;
            TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            // Strips are numbered plane by plane, so plane p's strip s has number p * strips + s.
            const uint32_t strips = TIFFNumberOfStrips(tiff) / uint32_t(planes);
            for (uint32_t s = 0; s < strips; ++s) {
                // The last strip may be short: with 40 rows and 16 per strip, strip 2 gets min(16,
                // 8) = 8 rows.
                const qint64 rows = std::min<qint64>(rowsPerStrip, height - qint64(s) * rowsPerStrip);
                if (TIFFWriteEncodedStrip(tiff, uint32_t(plane) * strips + s,
                        data.data() + qint64(s) * rowsPerStrip * rowBytes, tmsize_t(rows * rowBytes))
                    < 0)
                    return false;
            }
            continue;
        }
        const qint64 side = layout.tileSide;
        const qint64 tileRowBytes = TIFFTileRowSize64(tiff);
        std::vector<uchar> tile(size_t(TIFFTileSize64(tiff)));
        for (qint64 top = 0; top < height; top += side) {
            for (qint64 left = 0; left < layout.size.width(); left += side) {
                // Cleared for each tile, so rows and columns beyond the picture stay zero.
                std::fill(tile.begin(), tile.end(), 0);
                // Byte offset of column left within a row; at 8-bit RGB, a tile row is 48 bytes,
                // so left = 16 gives 48.
                const qint64 offset = left * tileRowBytes / side;
                for (qint64 r = 0; r < side && top + r < height; ++r)
                    std::memcpy(tile.data() + r * tileRowBytes, data.data() + (top + r) * rowBytes + offset,
                        size_t(std::min(tileRowBytes, rowBytes - offset)));
                // The plane number is passed as the sample, which picks that plane's tile for
                // separate planes.
                const uint32_t index = TIFFComputeTile(tiff, uint32_t(left), uint32_t(top), 0, uint16_t(plane));
                if (TIFFWriteEncodedTile(tiff, index, tile.data(), tmsize_t(tile.size())) < 0)
                    return false;
            }
        }
    }
    return true;
}

inline bool writeTiff(const QByteArray& path, const Layout& layout, int pages = 1)
{
    QByteArray mode = "w";
    // libtiff mode: b or l sets the byte order, and 8 selects BigTIFF.
    mode += layout.bigEndian ? "b" : "l";
    if (layout.bigTiff)
        mode += "8";
    TIFF* tiff = TIFFOpen(path.constData(), mode.constData());
    if (!tiff)
        return false;
    bool written = true;
    // Stops at the first page that fails to write.
    for (int page = 0; page < pages && written; ++page) {
        Layout shown = layout;
        // Later pages another size and picture, to tell them apart.
        if (page > 0) {
            // Later pages keep the other fields, such as bit depth, format and compression, but
            // are grey and twice the size.
            shown.size = layout.size * 2;
            shown.photometric = PHOTOMETRIC_MINISBLACK;
            shown.colours = 1;
        }
        setFields(tiff, shown);
        written = writePixels(tiff, shown) && TIFFWriteDirectory(tiff);
    }
    // The file is closed on failure too; the result is false if opening or any page fails.
    TIFFClose(tiff);
    return written;
}

} // namespace TiffWriter
