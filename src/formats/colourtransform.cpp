/*
 * Builds, for one colour description and depth, the route its pixels take to sRGB, then runs that
 * route. build() picks the source: a Lab formula, the file's profile, one made from gamma and
 * chromaticities, or for CMYK the default press profile and then plain ink arithmetic. makeRoute
 * and its helpers turn a profile into a direct lcms transform, a grey table, a linearised matrix
 * or an lcms link to XYZ finished by SrgbEncoder, storing what apply() later reads. mapsToItself
 * and stretchesShadows push test pixels through apply(), so they only mean something once a route
 * is set.
 */
#include "formats/colourtransform.h"

#include "formats/colourprofiles.h"

#include <algorithm>
#include <cstdlib>

// QImage's 32-bit pixels are B, G, R, A in memory only on little-endian
// machines; the layouts below are written for those.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "colour layouts assume little-endian QImage pixels");

namespace {

using Model = ColourDescription::Model;
using Depth = ColourTransform::Depth;
using ColourProfiles::Profile;

// Perceptual, as lcms's tools and most viewers use by default: for matrix
// profiles it is the same as relative colorimetric, and press profiles carry
// a rendering meant for showing their colours on screen.
constexpr cmsUInt32Number intent = INTENT_PERCEPTUAL;

// CMYK is always read as eight-bit bytes, since build() stops before any route for sixteen-bit
// CMYK; RGB is B, G, R, A bytes at eight bits and R, G, B, A words at sixteen.
cmsUInt32Number inputFormat(Model model, Depth depth, bool invertedCmyk)
{
    if (model == Model::cmyk)
        return invertedCmyk ? TYPE_CMYK_8_REV : TYPE_CMYK_8; // lcms's "reversed" CMYK reads 255 as no ink
    return depth == Depth::sixteen ? TYPE_RGBA_16 : TYPE_BGRA_8;
}

// Column n holds colorant n's X, Y, Z, so the matrix takes linear RGB to XYZ; a missing tag gives
// a value-initialised matrix, never a partly filled one.
SrgbEncoder::Matrix colorantsOf(cmsHPROFILE profile)
{
    const cmsTagSignature tags[3] = { cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag };
    SrgbEncoder::Matrix matrix {};
    for (int column = 0; column < 3; ++column) {
        const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[column]));
        if (!colorant)
            return {};
        matrix[0][size_t(column)] = colorant->X;
        matrix[1][size_t(column)] = colorant->Y;
        matrix[2][size_t(column)] = colorant->Z;
    }
    return matrix;
}

SrgbEncoder::Triple triple(const cmsCIEXYZ& xyz) { return { xyz.X, xyz.Y, xyz.Z }; }

} // namespace

std::shared_ptr<const ColourTransform> ColourTransform::build(const ColourDescription& colour, Depth depth)
{
    // Built with new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<ColourTransform> made(new ColourTransform);
    const Model model = colour.model;
    made->m_model = model;
    made->m_invertedCmyk = model == Model::cmyk && colour.invertedCmyk;
    const bool deepModel = model == Model::rgb || model == Model::grey;
    // Such a transform keeps route none, so apply() does nothing with it.
    if (depth == Depth::sixteen && !deepModel)
        return made;

    if (model == Model::lab) {
        // Lab values are colours in themselves: no profile is read, and they
        // are rendered colorimetrically.
        const Profile srgb = ColourProfiles::srgb();
        if (srgb) {
            // Zero black points on both sides: Lab gets no black point compensation. Without
            // lcms's sRGB the transform stays identity.
            made->m_encoder.emplace(colorantsOf(srgb.get()), SrgbEncoder::Triple {}, SrgbEncoder::Triple {});
            made->m_route = Route::labFormula;
            made->m_kind = Kind::converts;
        }
        return made;
    }

    if (!colour.iccProfile.isEmpty()) {
        const Profile embedded = ColourProfiles::embedded(colour.iccProfile, model);
        // For CMYK a refused profile still falls through to the default profile below, and
        // profileRefused stays true.
        made->m_profileRefused = !embedded || !made->makeRoute(embedded.get(), depth);
    } else if (deepModel && !colour.srgb) {
        const Profile described = ColourProfiles::fromChunks(colour);
        if (described)
            made->makeRoute(described.get(), depth);
    }
    if (made->m_route == Route::none && model == Model::cmyk) {
        const Profile standard = ColourProfiles::defaultCmyk();
        if (!standard || !made->makeRoute(standard.get(), depth))
            made->m_route = Route::naiveCmyk;
    }

    if (made->m_route == Route::naiveCmyk) {
        made->m_kind = Kind::naiveCmyk;
        return made;
    }
    if (made->m_route == Route::none) {
        // Only a failed embedded profile gives refused.
        made->m_kind = made->m_profileRefused ? Kind::refused : Kind::identity;
        return made;
    }
    made->m_kind = Kind::converts;
    // If the grid comes back unchanged, the route is dropped so apply() copies nothing; otherwise,
    // for example, a profile with linear curves takes input level 1 to about sRGB level 13, and
    // deep pixels are asked for.
    if (depth == Depth::eight && deepModel) {
        if (made->mapsToItself()) {
            made->m_kind = Kind::identity;
            made->m_route = Route::none;
        } else {
            made->m_wantsDeepPixels = made->stretchesShadows();
        }
    }
    return made;
}

// Sets m_route and the members of that route; on false m_route is left none.
bool ColourTransform::makeRoute(void* source, Depth depth)
{
    const Profile srgb = ColourProfiles::srgb();
    if (!srgb)
        return false;
    if (m_model == Model::grey)
        return makeGreyTable(source, srgb.get(), depth);

    // A profile carrying AToB0 or DToB0 counts as table-based even if it also has a matrix, since
    // a device-to-PCS table takes precedence over the matrix.
    const bool tables
        = cmsIsTag(source, cmsSigAToB0Tag) || cmsIsTag(source, cmsSigDToB0Tag) || !cmsIsMatrixShaper(source);
    const cmsUInt32Number format = inputFormat(m_model, depth, m_invertedCmyk);
    if (m_model == Model::rgb && !tables && depth == Depth::eight) {
        m_transform = cmsCreateTransformTHR(
            ColourProfiles::context(), source, format, srgb.get(), TYPE_BGRA_8, intent, cmsFLAGS_NOCACHE);
        // A failed transform leaves the route none.
        m_route = m_transform ? Route::direct : Route::none;
        return m_transform != nullptr;
    }

    // The black point compensation lcms's link straight to sRGB would have.
    cmsCIEXYZ blackIn { 0, 0, 0 };
    cmsCIEXYZ blackOut { 0, 0, 0 };
    // Both points are handed to SrgbEncoder, which does the compensation itself, because the links
    // below end at XYZ or at a hand-made matrix rather than at sRGB.
    cmsDetectBlackPoint(&blackIn, source, intent, 0);
    cmsDetectDestinationBlackPoint(&blackOut, srgb.get(), intent, 0);
    if (m_model == Model::rgb && !tables)
        return makeLinearMatrix(source, srgb.get(), triple(blackIn), triple(blackOut));

    const Profile xyz = ColourProfiles::xyz();
    if (!xyz)
        return false;
    // Sixteen-bit XYZ keeps SrgbEncoder's input finer than lcms's eight-bit optimised output.
    m_transform = cmsCreateTransformTHR(
        ColourProfiles::context(), source, format, xyz.get(), TYPE_XYZ_16, intent, cmsFLAGS_NOCACHE);
    if (!m_transform)
        return false;
    // Built only after the link exists, so a failure leaves no encoder behind.
    m_encoder.emplace(colorantsOf(srgb.get()), triple(blackIn), triple(blackOut));
    m_route = Route::throughXyz;
    return true;
}

// Every input value through lcms's unoptimised transform: its optimised one
// samples grey into a coarse table, 6 levels off at the first step of
// linear values.
bool ColourTransform::makeGreyTable(void* source, void* srgb, Depth depth)
{
    // Input is always 16-bit grey; eight-bit values are widened by 257 below, so 255 becomes 65535
    // and black and white meet the ends exactly.
    cmsHTRANSFORM exact = cmsCreateTransformTHR(ColourProfiles::context(), source, TYPE_GRAY_16, srgb, TYPE_BGR_8,
        intent, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (!exact)
        return false;
    // 256 entries at eight bits, 65536 at sixteen; applyGreyTable tells the two apart by the
    // table's size.
    const int entries = depth == Depth::eight ? 256 : 65536;
    std::vector<quint16> values;
    for (int v = 0; v < entries; ++v)
        values.push_back(quint16(depth == Depth::eight ? v * 257 : v));
    m_greyTable.resize(size_t(entries) * 3);
    // Three output bytes per entry match the table's B, G, R layout; the lcms transform is deleted
    // straight away, so the grey route keeps no lcms object.
    cmsDoTransform(exact, values.data(), m_greyTable.data(), cmsUInt32Number(entries));
    cmsDeleteTransform(exact);
    m_route = Route::greyTable;
    return true;
}

// Sixteen-bit RGB through a matrix profile's own curves and matrix: lcms
// samples 16-bit input into a table, which runs ten times slower.
bool ColourTransform::makeLinearMatrix(
    void* source, void* srgb, const SrgbEncoder::Triple& blackIn, const SrgbEncoder::Triple& blackOut)
{
    const cmsTagSignature curveTags[3] = { cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag };
    // Three tables of 65536 floats, one channel after another: apply() reads channel * 65536 +
    // value.
    m_linear.resize(3 * 65536);
    for (int channel = 0; channel < 3; ++channel) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curveTags[channel]));
        if (!curve)
            return false;
        for (int v = 0; v < 65536; ++v)
            m_linear[size_t(channel * 65536 + v)] = cmsEvalToneCurveFloat(curve, float(v) / 65535);
    }
    // The fourth argument, the source's own colorants, is the RGB-to-XYZ matrix that feeds the
    // sRGB one.
    m_encoder.emplace(colorantsOf(srgb), blackIn, blackOut, colorantsOf(source));
    m_route = Route::linearMatrix;
    return true;
}

ColourTransform::~ColourTransform()
{
    if (m_transform)
        cmsDeleteTransform(m_transform);
}

void ColourTransform::apply(
    const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const
{
    if (width <= 0 || height <= 0)
        return;
    switch (m_route) {
    case Route::none:
        return;
    case Route::direct:
        // Strides are bytes per row; the two plane strides are 0 because pixels are interleaved.
        cmsDoTransformLineStride(m_transform, in, out, cmsUInt32Number(width), cmsUInt32Number(height),
            cmsUInt32Number(inStride), cmsUInt32Number(outStride), 0, 0);
        return;
    case Route::greyTable:
        applyGreyTable(in, inStride, out, outStride, width, height);
        return;
    case Route::throughXyz:
        applyThroughXyz(in, inStride, out, outStride, width, height);
        return;
    case Route::linearMatrix:
        for (int y = 0; y < height; ++y) {
            // Four 16-bit words per pixel, R first; alpha (source[3]) is skipped and the target's
            // fourth byte is not written.
            const auto* source = reinterpret_cast<const quint16*>(in + y * inStride);
            uchar* target = out + y * outStride;
            for (int x = 0; x < width; ++x, source += 4, target += 4) {
                m_encoder->encode(
                    m_linear[source[0]], m_linear[65536 + source[1]], m_linear[2 * 65536 + source[2]], target);
            }
        }
        return;
    case Route::labFormula:
        for (int y = 0; y < height; ++y) {
            // Conversion runs in place on out, so each row is copied across first unless in and
            // out are the same rows.
            if (in != out)
                std::copy_n(in + y * inStride, 4 * width, out + y * outStride);
            m_encoder->fromLab8(out + y * outStride, width);
        }
        return;
    case Route::naiveCmyk:
        applyNaiveCmyk(in, inStride, out, outStride, width, height);
        return;
    }
}

void ColourTransform::applyGreyTable(
    const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const
{
    // More than 768 bytes means the 65536-entry table of sixteen-bit input.
    const bool deep = m_greyTable.size() > 256 * 3;
    for (int y = 0; y < height; ++y) {
        const uchar* source = in + y * inStride;
        uchar* target = out + y * outStride;
        for (int x = 0; x < width; ++x) {
            // Only the first channel of each four-channel pixel is read as the grey value: a byte
            // at eight bits, a 16-bit word at sixteen.
            const size_t value = deep ? reinterpret_cast<const quint16*>(source)[4 * x] : source[4 * x];
            const uchar* bgr = &m_greyTable[value * 3];
            target[4 * x] = bgr[0];
            target[4 * x + 1] = bgr[1];
            target[4 * x + 2] = bgr[2];
        }
    }
}

void ColourTransform::applyThroughXyz(
    const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const
{
    // One row of XYZ, three words per pixel, local to the call, so threads sharing this const
    // transform never share the buffer.
    std::vector<quint16> xyz(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        cmsDoTransform(m_transform, in + y * inStride, xyz.data(), cmsUInt32Number(width));
        uchar* target = out + y * outStride;
        m_encoder->fromXyz16(xyz.data(), width, target);
        // The fourth byte held K, and a picture without alpha must come out opaque.
        if (m_model == Model::cmyk) {
            for (int x = 0; x < width; ++x)
                target[4 * x + 3] = 255;
        }
    }
}

void ColourTransform::applyNaiveCmyk(
    const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride, int width, int height) const
{
    // XOR with 255 turns a byte of the reversed convention back into ink: 255 becomes 0, no ink.
    const int flip = m_invertedCmyk ? 255 : 0;
    for (int y = 0; y < height; ++y) {
        const uchar* source = in + y * inStride;
        uchar* target = out + y * outStride;
        for (int x = 0; x < width; ++x, source += 4, target += 4) {
            // What is left of white under each ink, 0 to 255.
            const int cyan = 255 - (source[0] ^ flip);
            const int magenta = 255 - (source[1] ^ flip);
            const int yellow = 255 - (source[2] ^ flip);
            const int black = 255 - (source[3] ^ flip);
            // Yellow ink removes blue, so yellow feeds byte 0 (blue). With no yellow (255 left)
            // and black 128 left: (255 * 128 + 127) / 255 = 32767 / 255 = 128.
            target[0] = uchar((yellow * black + 127) / 255);
            target[1] = uchar((magenta * black + 127) / 255);
            target[2] = uchar((cyan * black + 127) / 255);
            target[3] = 255;
        }
    }
}

// Every colour of a coarse grid (every grey, for grey) comes back within
// one level: the profile is sRGB, whatever its name or version says, and
// converting would only cost time and add rounding.
bool ColourTransform::mapsToItself() const
{
    std::vector<uchar> pixels;
    if (m_model == Model::grey) {
        for (int v = 0; v < 256; ++v)
            pixels.insert(pixels.end(), { uchar(v), uchar(v), uchar(v), 255 });
    } else {
        // Seventeen levels, 0, 16, ..., 240 and 255 (16 * 16 is clamped), giving 17 * 17 * 17 =
        // 4913 pixels in B, G, R, A order.
        const auto level = [](int step) { return uchar(std::min(255, step * 16)); };
        for (int r = 0; r <= 16; ++r)
            for (int g = 0; g <= 16; ++g)
                for (int b = 0; b <= 16; ++b)
                    pixels.insert(pixels.end(), { level(b), level(g), level(r), 255 });
    }
    std::vector<uchar> converted(pixels);
    const int count = int(pixels.size() / 4);
    // Everything goes through the route just chosen, as one row of count pixels whose stride is
    // its own length.
    apply(pixels.data(), 4 * count, converted.data(), 4 * count, count, 1);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (size_t channel = 0; channel < 3; ++channel) {
            // One level of rounding per channel is tolerated; any larger difference means the
            // profile really converts.
            if (std::abs(int(converted[i + channel]) - int(pixels[i + channel])) > 1)
                return false;
        }
    }
    return true;
}

bool ColourTransform::stretchesShadows() const
{
    // One level above black in every channel; the grey table reads only the first.
    const uchar step[4] = { 1, 1, 1, 255 };
    uchar converted[4] = {};
    apply(step, 4, converted, 4, 1, 1);
    // Six levels is the threshold: one input step jumping that far means eight bits are too coarse
    // for the shadows.
    return *std::max_element(converted, converted + 3) >= 6;
}
