#pragma once

#include "formats/colourdescription.h"
#include "formats/srgbencoder.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

// One description's way to sRGB, built once and then shared by every thread
// that converts a picture of that description: nothing in it changes once
// built (lcms transforms are made without their one-pixel cache,
// cmsFLAGS_NOCACHE). Built through ColourTransformCache.
//
// The way depends on where lcms's optimised eight-bit transforms are exact
// enough (see SrgbEncoder):
//   matrix-and-curves RGB   eight bits: lcms, straight to sRGB (its matrix
//                           code is exact); sixteen: the profile's curves
//                           and matrix, then SrgbEncoder
//   grey                    a table of every input value, from lcms unoptimised
//   CMYK, table-based RGB   lcms as far as XYZ, then SrgbEncoder
//   Lab                     CIE's formulas, then SrgbEncoder
class ColourTransform {
public:
    enum class Depth {
        eight, // the layouts of ColourConversion::toSrgb
        sixteen, // rgb or grey as 16-bit R, G, B, A (ColourConversion::deepToSrgb)
    };

    enum class Kind {
        identity, // the values are sRGB already
        refused, // rgb or grey whose profile cannot be used: left as they are
        converts,
        naiveCmyk, // CMYK with no usable profile, not even the standard one
                   // (lcms cannot make a CMYK profile): each ink taken from
                   // white, K from all three, as a last resort
    };

    // Never null. At Depth::sixteen the checks for sRGB and for linear
    // values are left out: the caller has the eight-bit transform for those.
    static std::shared_ptr<const ColourTransform> build(const ColourDescription& colour, Depth depth);

    ColourTransform(const ColourTransform&) = delete;
    ColourTransform& operator=(const ColourTransform&) = delete;
    ~ColourTransform();

    Kind kind() const { return m_kind; }

    // The file's own profile could not be used (CMYK then went through its
    // standard profile).
    bool profileRefused() const { return m_profileRefused; }

    // One step above black comes out several sRGB levels above it.
    bool wantsDeepPixels() const { return m_wantsDeepPixels; }

    // height rows of width pixels in the model's layout at this depth, to
    // B, G, R in the first three bytes of each four-byte pixel of out. The
    // fourth byte is left as it is, except for CMYK, where it held K and
    // becomes 255. in and out may be the same rows. Nothing for identity and
    // refused.
    void apply(const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const;

private:
    enum class Route {
        none,
        direct,
        greyTable,
        throughXyz,
        linearMatrix,
        labFormula,
        naiveCmyk,
    };

    ColourTransform() = default;

    bool makeRoute(void* source, Depth depth);
    bool makeGreyTable(void* source, void* srgb, Depth depth);
    bool makeLinearMatrix(
        void* source, void* srgb, const SrgbEncoder::Triple& blackIn, const SrgbEncoder::Triple& blackOut);
    void applyGreyTable(
        const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const;
    void applyThroughXyz(
        const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const;
    void applyNaiveCmyk(
        const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const;
    bool mapsToItself() const;
    bool stretchesShadows() const;

    Kind m_kind = Kind::identity;
    Route m_route = Route::none;
    ColourDescription::Model m_model = ColourDescription::Model::rgb;
    bool m_invertedCmyk = false;
    bool m_profileRefused = false;
    bool m_wantsDeepPixels = false;
    void* m_transform = nullptr; // cmsHTRANSFORM (direct or to XYZ), kept out of this header
    std::vector<uchar> m_greyTable; // B, G, R for each input value
    std::vector<float> m_linear; // linearMatrix: each channel's 16-bit values as linear light
    std::optional<SrgbEncoder> m_encoder; // throughXyz, linearMatrix and labFormula
};
