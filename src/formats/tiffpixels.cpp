/*
 * Turns rows of TIFF samples into 8-bit pixels. TiffSampleLayout describes the samples, and
 * isValid() bounds what the converters accept. TiffPixels, made once per layout and width,
 * precomputes a level table for narrow integers and scratch rows per channel. convert() unpacks
 * each colour sample and alpha, widens palette and grey to three channels, undoes associated
 * alpha, then packs by colour model. Its scratch rows make convert() non-const, so one object
 * handles one row at a time.
 */
#include "formats/tiffpixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Format = TiffSampleLayout::Format;
using Colour = TiffSampleLayout::Colour;

float halfToFloat(quint16 half)
{
    // Exponent 0 is subnormal, mantissa·2^−24. Exponent 31 is infinity or NaN. Otherwise the value
    // is (1024 + mantissa)·2^(exponent − 25). For example, 0x3C00 has exponent 15 and gives
    // 1024·2^−10 = 1.0.
    const int sign = half >> 15;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return sign ? -magnitude : magnitude;
}

// A bit field of up to 32 bits, the first bit the highest, as TIFF packs
// samples that are not a whole number of bytes.
quint32 bitsAt(const uchar* row, quint64 offset, int bits)
{
    // Reads only the bytes the field spans, high byte first, then shifts off the bits after it and
    // masks. For example, offset 3 with 4 bits reads one byte, shifts by 8 − 3 − 4 = 1 and masks
    // 0xF. Up to 32 bits plus 7 skipped fit in five bytes.
    const uchar* p = row + offset / 8;
    const int skip = int(offset % 8);
    const int bytes = (skip + bits + 7) / 8;
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    value >>= bytes * 8 - skip - bits;
    return quint32(value & ((quint64(1) << bits) - 1));
}

template <typename T> T load(const uchar* p)
{
    T value;
    // memcpy reads a multi-byte sample at any alignment.
    std::memcpy(&value, p, sizeof value);
    return value;
}

uchar levelOfFloat(double value)
{
    // Negative, zero and NaN give 0, and 1 or more gives 255. Anything else is rounded, so 0.5
    // gives 128.
    if (!(value > 0))
        return 0;
    return value >= 1 ? 255 : uchar(std::lround(value * 255));
}

// Rounds value·255/alpha to nearest and caps it at 255. For example, 100 at alpha 128 gives (25500
// + 64)/128 = 199. Callers handle alpha 0 themselves.
uchar unpremultiplied(int value, int alpha) { return uchar(std::min(255, (value * 255 + alpha / 2) / alpha)); }

} // namespace

int TiffSampleLayout::colourSamples() const
{
    switch (colour) {
    case Colour::grey:
    case Colour::palette:
        return 1;
    case Colour::rgb:
    case Colour::lab:
        return 3;
    case Colour::cmyk:
        return 4;
    }
    return 0;
}

bool TiffSampleLayout::isValid() const
{
    // Floating point must be 16, 32 or 64 bits and integers 1 to 32. Signed integers need at least
    // 2 bits so the sign bit leaves a value bit.
    if (format == Format::floating ? bits != 16 && bits != 32 && bits != 64 : bits < 1 || bits > 32)
        return false;
    if (format == Format::signedInteger && bits < 2)
        return false;
    // Alpha, when present, must come after the colour samples and within the sample count.
    if (samples < colourSamples() || alpha >= samples || (alpha >= 0 && alpha < colourSamples()))
        return false;
    // A palette must have exactly 2^bits entries, so any index of that width has an entry.
    if (colour == Colour::palette)
        return format == Format::unsignedInteger && bits <= 16 && palette.size() == size_t(1) << bits;
    if (colour == Colour::lab)
        return format != Format::floating && (bits == 8 || bits == 16);
    return true;
}

TiffPixels::TiffPixels(const TiffSampleLayout& layout, int width)
    : m_layout(layout)
    , m_width(width)
{
    // Every integer width up to 16 except 8 gets a table mapping 0..most evenly onto 0..255. For
    // example, at 4 bits, 7 gives (1785 + 7)/15 = 119.
    if (layout.format != Format::floating && layout.bits != 8 && layout.bits <= 16) {
        const quint32 most = (quint32(1) << layout.bits) - 1;
        m_levels.resize(size_t(most) + 1);
        for (quint32 v = 0; v <= most; ++v)
            m_levels[v] = uchar((v * 255 + most / 2) / most);
    }
    // Rows 0 to 3 hold colour channels and row 4 holds alpha.
    for (std::vector<uchar>& channel : m_channels)
        channel.resize(size_t(width));
    if (layout.colour == Colour::palette)
        m_indices.resize(size_t(width));
}

void TiffPixels::unpack(int sample, const uchar* const* planes, uchar* into) const
{
    const TiffSampleLayout& layout = m_layout;
    // Chunky data interleaves every sample in plane 0, with pixel x's sample at x·samples +
    // sample. Planar data has one plane per sample, with pixel x at index x.
    const uchar* row = planes[layout.planar ? sample : 0];
    const qsizetype step = layout.planar ? 1 : layout.samples;
    const qsizetype first = layout.planar ? 0 : sample;
    const int bits = layout.bits;
    // CIELab's a and b are signed whatever the sample format says.
    const bool isSigned = layout.format == Format::signedInteger
        || (layout.colour == Colour::lab && layout.labSigned && sample >= 1 && sample <= 2);
    // Flipping the sign bit turns two's complement into offset binary: −128 (0x80) becomes 0, 0
    // becomes 128, and 127 becomes 255.
    const quint32 sign = isSigned ? quint32(1) << (bits - 1) : 0;
    // Flipping the sign bit offsets a signed value by half the range.
    if (layout.format == Format::floating) {
        for (int x = 0; x < m_width; ++x) {
            // The index counts samples, and bits/8 is 2, 4 or 8 bytes.
            const uchar* p = row + (x * step + first) * (bits / 8);
            const double value = bits == 32 ? load<float>(p)
                : bits == 64                ? load<double>(p)
                                            : halfToFloat(load<quint16>(p));
            into[x] = levelOfFloat(value);
        }
    } else if (bits == 8) {
        // Signed 8-bit samples are shown as stored, as libtiff's own RGBA
        // reading, ImageMagick and Pillow show them: the files that carry the
        // mark hold ordinary pictures. CIELab's a and b are truly signed.
        const uchar flip = layout.format == Format::signedInteger && layout.colour != Colour::lab ? 0 : uchar(sign);
        for (int x = 0; x < m_width; ++x)
            into[x] = row[x * step + first] ^ flip;
    } else if (bits == 16) {
        // After flipping, every 16-bit value indexes one of m_levels' 65536 entries.
        const quint16 flip = quint16(sign);
        const uchar* levels = m_levels.data();
        for (int x = 0; x < m_width; ++x)
            into[x] = levels[load<quint16>(row + 2 * (x * step + first)) ^ flip];
    } else if (bits <= 16) {
        // Other widths up to 16 read packed fields, counting bits·(x·step + first) from the row's
        // start.
        const uchar* levels = m_levels.data();
        for (int x = 0; x < m_width; ++x)
            into[x] = levels[bitsAt(row, quint64(x * step + first) * quint64(bits), bits) ^ sign];
    } else {
        // Widths 17 to 32 are scaled directly in 64 bits, since value·255 can overflow 32.
        const quint64 most = (quint64(1) << bits) - 1;
        for (int x = 0; x < m_width; ++x) {
            quint32 value;
            const qsizetype at = x * step + first;
            if (bits == 32)
                value = load<quint32>(row + 4 * at);
            else if (bits == 24) // libtiff puts three-byte samples in the machine's order
                value = quint32(row[3 * at]) | quint32(row[3 * at + 1]) << 8 | quint32(row[3 * at + 2]) << 16;
            else
                value = bitsAt(row, quint64(at) * quint64(bits), bits);
            into[x] = uchar((quint64(value ^ sign) * 255 + most / 2) / most);
        }
    }
}

void TiffPixels::unpackRaw(int sample, const uchar* const* planes, quint32* into) const
{
    const TiffSampleLayout& layout = m_layout;
    const uchar* row = planes[layout.planar ? sample : 0];
    const qsizetype step = layout.planar ? 1 : layout.samples;
    const qsizetype first = layout.planar ? 0 : sample;
    // Values are taken as stored, with no scaling or sign flip, and palette widths never exceed
    // 16.
    for (int x = 0; x < m_width; ++x) {
        const qsizetype at = x * step + first;
        if (layout.bits == 8)
            into[x] = row[at];
        else if (layout.bits == 16)
            into[x] = load<quint16>(row + 2 * at);
        else
            into[x] = bitsAt(row, quint64(at) * quint64(layout.bits), layout.bits);
    }
}

void TiffPixels::convert(const uchar* const* planes, QRgb* pixels, QRgb* inkAlpha)
{
    const TiffSampleLayout& layout = m_layout;
    const bool hasAlpha = layout.alpha >= 0;
    if (layout.colour == Colour::palette) {
        unpackRaw(0, planes, m_indices.data());
    } else {
        for (int c = 0; c < layout.colourSamples(); ++c)
            unpack(c, planes, m_channels[size_t(c)].data());
    }
    // With no alpha sample, alpha is filled with 255, so the code below needs no separate path.
    uchar* alpha = m_channels[4].data();
    if (hasAlpha)
        unpack(layout.alpha, planes, alpha);
    else
        std::fill_n(alpha, m_width, uchar(255));

    uchar* c0 = m_channels[0].data();
    uchar* c1 = m_channels[1].data();
    uchar* c2 = m_channels[2].data();
    uchar* c3 = m_channels[3].data();
    if (layout.colour == Colour::palette) {
        for (int x = 0; x < m_width; ++x) {
            const quint32 index = m_indices[size_t(x)];
            // An index with no palette entry gives black.
            const QRgb colour = index < layout.palette.size() ? layout.palette[index] : 0;
            c0[x] = uchar(qRed(colour));
            c1[x] = uchar(qGreen(colour));
            c2[x] = uchar(qBlue(colour));
        }
    } else if (layout.colour == Colour::grey) {
        // Inversion happens after scaling to 8 bits, so 0 becomes 255.
        if (layout.minIsWhite) {
            for (int x = 0; x < m_width; ++x)
                c0[x] = uchar(255 - c0[x]);
        }
        std::copy_n(c0, m_width, c1);
        std::copy_n(c0, m_width, c2);
    }
    // Lab's a and b are not multiplied by alpha in any file seen; they are
    // left as they are.
    if (hasAlpha && layout.associatedAlpha && layout.colour != Colour::lab) {
        // CMYK undoes premultiplication on all four inks, and other models on the three colours.
        // Alpha 255 is skipped and alpha 0 zeroes the colour.
        const int colours = layout.colour == Colour::cmyk ? 4 : 3;
        for (int x = 0; x < m_width; ++x) {
            const int a = alpha[x];
            if (a == 255)
                continue;
            for (int c = 0; c < colours; ++c) {
                uchar& value = m_channels[size_t(c)][size_t(x)];
                value = a == 0 ? 0 : unpremultiplied(value, a);
            }
        }
    }

    switch (layout.colour) {
    case Colour::cmyk:
        // C sits in the lowest byte up to K in the highest. Alpha goes separately to inkAlpha as
        // grey.
        for (int x = 0; x < m_width; ++x)
            pixels[x] = QRgb(c0[x]) | QRgb(c1[x]) << 8 | QRgb(c2[x]) << 16 | QRgb(c3[x]) << 24;
        if (hasAlpha) {
            for (int x = 0; x < m_width; ++x)
                inkAlpha[x] = qRgb(alpha[x], alpha[x], alpha[x]);
        }
        break;
    case Colour::lab:
        for (int x = 0; x < m_width; ++x)
            pixels[x] = QRgb(c0[x]) | QRgb(c1[x]) << 8 | QRgb(c2[x]) << 16 | QRgb(alpha[x]) << 24;
        break;
    default:
        for (int x = 0; x < m_width; ++x)
            pixels[x] = qRgba(c0[x], c1[x], c2[x], alpha[x]);
        break;
    }
}
