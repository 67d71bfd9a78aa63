#pragma once

#include <QImage>

#include <array>
#include <vector>

// How the samples of a TIFF picture are laid out and what they mean, as far
// as TiffPixels turns them into pixels itself.
struct TiffSampleLayout {
    enum class Colour {
        grey,
        palette,
        rgb,
        cmyk,
        lab, // L, a, b; a and b signed (CIELab) or offset by half the range (ICCLab)
    };
    enum class Format {
        unsignedInteger,
        signedInteger,
        floating,
    };

    Colour colour = Colour::rgb;
    Format format = Format::unsignedInteger;
    int bits = 8; // per sample: 1 to 32 for integers, 16, 32 or 64 for floating point
    int samples = 1; // per pixel, extra samples included
    bool planar = false; // each sample in a plane of its own
    bool minIsWhite = false; // grey: the highest value is black
    bool labSigned = false; // lab: a and b are two's complement
    int alpha = -1; // the sample holding alpha, -1 for none
    bool associatedAlpha = false; // the colours are multiplied by alpha
    std::vector<QRgb> palette; // palette: opaque colours by index

    int colourSamples() const;
    bool isValid() const;
};

// Turns rows of samples into pixels of 8 bits a channel, ready for the
// RowShrinker: straight alpha, grey in red, green and blue. CMYK and Lab
// come as four independent channels in byte order (RowShrinker's
// ofFourChannels, the colour conversion's layouts): C, M, Y, K, with any
// alpha apart as grey in a second row; L, a, b and alpha, a and b offset by
// 128 (ICC's eight-bit encoding). Samples wider than 8 bits are rounded to
// 8; floating point values run from 0 to 1, as stored (encoded like integer
// levels, not linear light); signed values from the lowest, as unsigned ones
// offset by half their range.
class TiffPixels {
public:
    TiffPixels(const TiffSampleLayout& layout, int width);

    // planes: the row's bytes as libtiff decodes them (multi-byte samples in
    // the machine's order), one plane for chunky data, one a sample for
    // planar data. inkAlpha is written for CMYK with alpha only.
    void convert(const uchar* const* planes, QRgb* pixels, QRgb* inkAlpha);

private:
    // Sample s of each pixel into m_channels[s] as 8 bits.
    void unpack(int sample, const uchar* const* planes, uchar* into) const;
    // Raw values (palette indices) rather than levels.
    void unpackRaw(int sample, const uchar* const* planes, quint32* into) const;

    TiffSampleLayout m_layout;
    int m_width;
    std::vector<uchar> m_levels; // level of each integer value for bits <= 16
    std::array<std::vector<uchar>, 5> m_channels;
    std::vector<quint32> m_indices;
};
