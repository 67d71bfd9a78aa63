#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

// The last step of the conversions that go through CIE XYZ (relative to
// D50, as ICC profiles connect): from XYZ to sRGB bytes as Little CMS's own
// sRGB profile encodes them, clipping each channel only at the end.
//
// Little CMS's eight-bit transforms from CMYK or Lab sample the whole way
// to sRGB into one table of already clipped values; wherever a cell of the
// table reaches past sRGB's gamut, the colours inside it come out up to 20
// and more levels off (against lcms's own unoptimised transform, over
// separations of an sRGB cube into Ghostscript's press profiles). Sampling
// only as far as XYZ, which a real colour never takes out of range, and
// doing this step per pixel keeps them within a level or two. Immutable
// once made; any thread.
class SrgbEncoder {
public:
    using Matrix = std::array<std::array<double, 3>, 3>;
    using Triple = std::array<double, 3>;

    static constexpr Matrix identity { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };

    // colorants: the red, green and blue colorants of lcms's sRGB profile as
    // columns (linear sRGB to XYZ). blackIn and blackOut: the black points
    // lcms's black point compensation would map onto each other (equal for
    // none), as it always does for perceptual rendering into a version 4
    // profile such as its sRGB. source: what the triples given to encode()
    // are multiplied by to give XYZ (a matrix profile's colorants, for its
    // linear RGB).
    SrgbEncoder(
        const Matrix& colorants, const Triple& blackIn, const Triple& blackOut, const Matrix& source = identity);

    // One triple in the source's terms to B, G, R bytes.
    void encode(float x, float y, float z, uchar* bgr) const;

    // count pixels of lcms's 16-bit XYZ encoding (1.0 is 0x8000), three
    // words each, to B, G, R in the first three bytes of each four-byte
    // pixel of bgra; the fourth is left as it is.
    void fromXyz16(const quint16* xyz, int count, uchar* bgra) const;

    // count four-byte pixels of eight-bit ICC Lab (L, a, b and a fourth byte
    // left as it is) under D50, converted in place.
    void fromLab8(uchar* pixels, int count) const;

private:
    float m_matrix[3][3]; // source to linear sRGB, black point compensation included
    float m_offset[3];
    std::vector<uchar> m_curve; // linear light in 65536 steps to the sRGB byte
    float m_lightness[256]; // Lab: L byte to f(Y / Yn)
    float m_axis[256]; // Lab: a or b byte, less 128
};
