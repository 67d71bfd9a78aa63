/*
 * Builds, once per encoder, two things: a float matrix and offset that take source triples to
 * linear sRGB with black point compensation folded in, and a 65536-entry table from linear light
 * to the sRGB byte. It also builds two 256-entry tables for Lab bytes. encode() applies the matrix
 * and offset, clips each channel to 0..1 and looks the result up in the curve. fromXyz16 and
 * fromLab8 only turn their input into triples for encode(). Every table is filled in the
 * constructor, so the const methods only read them.
 */
#include "formats/srgbencoder.h"

#include <algorithm>
#include <cmath>

namespace {

// ICC's connection white, D50, as lcms has it (cmsD50_XYZ).
constexpr double whiteX = 0.9642;
constexpr double whiteY = 1.0;
constexpr double whiteZ = 0.8249;

// Adjugate over determinant: element [row][column] is the cofactor of m[column][row], and the
// cyclic index order ((i+1)%3, (i+2)%3) gives each cofactor its sign without a separate factor.
SrgbEncoder::Matrix inverse(const SrgbEncoder::Matrix& m)
{
    const double determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
        - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    SrgbEncoder::Matrix result {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int r1 = (column + 1) % 3, r2 = (column + 2) % 3;
            const int c1 = (row + 1) % 3, c2 = (row + 2) % 3;
            result[row][column] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / determinant;
        }
    }
    return result;
}

// CIE's inverse of the Lab companding function.
float labInverse(float t)
{
    constexpr float edge = 6.0f / 29;
    return t > edge ? t * t * t : 3 * edge * edge * (t - 4.0f / 29);
}

} // namespace

SrgbEncoder::SrgbEncoder(const Matrix& colorants, const Triple& blackIn, const Triple& blackOut, const Matrix& source)
{
    // Black point compensation as lcms computes it: per XYZ component, the
    // scale and offset that keep white and take blackIn to blackOut.
    const Triple white { whiteX, whiteY, whiteZ };
    Triple scale { 1, 1, 1 };
    Triple offset { 0, 0, 0 };
    // With equal black points, scale stays 1 and offset 0. Otherwise each component's scale·v +
    // offset maps white to white and blackIn to blackOut: scale·w + offset = w·(blackIn −
    // w)/(blackIn − w) = w.
    if (blackIn != blackOut) {
        for (int k = 0; k < 3; ++k) {
            const double span = blackIn[k] - white[k];
            scale[k] = (blackOut[k] - white[k]) / span;
            offset[k] = -white[k] * (blackOut[k] - blackIn[k]) / span;
        }
    }
    // The stored matrix is toLinear · diag(scale) · source, so encode() goes source → XYZ →
    // compensated XYZ → linear sRGB in one multiply. The offset, added in XYZ, becomes toLinear ·
    // offset.
    const Matrix toLinear = inverse(colorants);
    for (int row = 0; row < 3; ++row) {
        double shifted = 0;
        for (int k = 0; k < 3; ++k)
            shifted += toLinear[row][k] * offset[k];
        m_offset[row] = float(shifted);
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += toLinear[row][k] * scale[k] * source[k][column];
            m_matrix[row][column] = float(sum);
        }
    }

    // sRGB's tone curve inverted, as lcms evaluates its parametric curve.
    m_curve.resize(65536);
    // Entry i is linear light i/65535. Up to 0.0031308 it uses the straight 12.92 segment. For
    // example, i = 65535 gives 1.055 − 0.055 = 1, hence 255.
    for (int i = 0; i < 65536; ++i) {
        const double linear = i / 65535.0;
        const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        m_curve[size_t(i)] = uchar(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
    }
    // fy = (L + 16)/116 with L = byte·100/255, so byte 255 gives 1 and byte 0 gives 16/116. a and
    // b bytes are centred on 128.
    for (int v = 0; v < 256; ++v) {
        m_lightness[v] = (v * 100.0f / 255 + 16) / 116;
        m_axis[v] = float(v - 128);
    }
}

void SrgbEncoder::encode(float x, float y, float z, uchar* bgr) const
{
    for (int row = 0; row < 3; ++row) {
        const float linear = m_matrix[row][0] * x + m_matrix[row][1] * y + m_matrix[row][2] * z + m_offset[row];
        // Also sends NaN to 0.
        const float clipped = linear > 0 ? std::min(linear, 1.0f) : 0.0f;
        // clipped lies in [0, 1], so clipped·65535 + 0.5 always truncates to an index 0..65535.
        // Rows 0, 1, 2 are R, G, B, stored in bytes 2, 1, 0.
        bgr[2 - row] = m_curve[size_t(clipped * 65535 + 0.5f)];
    }
}

void SrgbEncoder::fromXyz16(const quint16* xyz, int count, uchar* bgra) const
{
    // 0x8000 is 1.0, so 0xFFFF gives just under 2.
    constexpr float unit = 1.0f / 32768;
    for (int i = 0; i < count; ++i, xyz += 3, bgra += 4)
        encode(xyz[0] * unit, xyz[1] * unit, xyz[2] * unit, bgra);
}

void SrgbEncoder::fromLab8(uchar* pixels, int count) const
{
    for (int i = 0; i < count; ++i, pixels += 4) {
        // All three f values are computed before encode() writes B, G, R over the same pixel's L,
        // a, b; byte 3 is untouched. fx = fy + a/500 and fz = fy − b/200, each turned back with
        // labInverse and scaled by the D50 white.
        const float fy = m_lightness[pixels[0]];
        const float fx = fy + m_axis[pixels[1]] / 500;
        const float fz = fy - m_axis[pixels[2]] / 200;
        encode(float(whiteX) * labInverse(fx), float(whiteY) * labInverse(fy), float(whiteZ) * labInverse(fz), pixels);
    }
}
