/*
 * Builds the Little CMS profiles that describe a file's colours. An embedded profile is checked
 * for size, class, connection space and model; PNG gamma and chromaticity chunks become a
 * synthesised profile; the standard CMYK profile is read from disk; sRGB and XYZ come built in.
 * All share one context whose error messages are dropped. chunksMeanSrgb uses the same validity
 * checks as fromChunks, so chunks that fromChunks ignores count as sRGB.
 */
#include "formats/colourprofiles.h"

#include <QFile>
#include <QStandardPaths>

#include <cmath>

namespace ColourProfiles {

namespace {

    using Model = ColourDescription::Model;
    using Chromaticities = ColourDescription::Chromaticities;

    // Far beyond any profile a camera or an editor embeds (a press profile with
    // 16-bit tables is 1 to 3 MB); a larger one is a file built to make lcms
    // read and sample tables for a long time.
    constexpr qsizetype largestProfile = 8 << 20;

    // sRGB's D65 white, then its red, green and blue primaries, in CIE xy.
    constexpr Chromaticities srgbChromaticities { 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06 };

    // Discards lcms error messages; a failure still shows as a null handle.
    void dropMessage(cmsContext, cmsUInt32Number, const char*) { }

    cmsColorSpaceSignature colourSpaceOf(Model model)
    {
        switch (model) {
        case Model::rgb:
            return cmsSigRgbData;
        case Model::grey:
            return cmsSigGrayData;
        case Model::cmyk:
            return cmsSigCmykData;
        case Model::lab:
            return cmsSigLabData;
        }
        // Reached only for a value outside the enum.
        return cmsSigRgbData;
    }

    // PNG's gAMA as the exponent that turns stored values into linear light.
    std::optional<double> gammaExponent(int gamma)
    {
        // Outside the gAMA range the chunk counts as absent. 45455 gives an exponent of about 2.2,
        // 100000 gives 1.
        if (gamma < 10000 || gamma > 1000000)
            return std::nullopt;
        return 100000.0 / gamma;
    }

    bool validPoint(double x, double y)
    {
        // x may be 0 but y must be positive, since xyY to XYZ divides by y; the slack lets rounded
        // stored values sum just past 1.
        return std::isfinite(x) && std::isfinite(y) && x >= 0 && y > 0.0001 && x + y <= 1.0001;
    }

    std::optional<Chromaticities> validChromaticities(const std::optional<Chromaticities>& given)
    {
        if (!given)
            return std::nullopt;
        const Chromaticities& c = *given;
        if (!validPoint(c.whiteX, c.whiteY) || !validPoint(c.redX, c.redY) || !validPoint(c.greenX, c.greenY)
            || !validPoint(c.blueX, c.blueY))
            return std::nullopt;
        // Primaries nearly on one line give a matrix that cannot be inverted, or
        // one so steep that every colour lands on the gamut's edge.
        const double area = (c.greenX - c.redX) * (c.blueY - c.redY) - (c.blueX - c.redX) * (c.greenY - c.redY);
        // Twice the triangle's signed area: sRGB's primaries give (0.30 − 0.64)(0.06 − 0.33) −
        // (0.15 − 0.64)(0.60 − 0.33) = 0.0918 + 0.1323 = 0.2241, far above 0.01.
        if (std::abs(area) < 0.01)
            return std::nullopt;
        return c;
    }

    bool near(const Chromaticities& a, const Chromaticities& b)
    {
        // All eight coordinates must each lie within 0.002 for two sets to count as the same.
        constexpr double tolerance = 0.002;
        const double first[] = { a.whiteX, a.whiteY, a.redX, a.redY, a.greenX, a.greenY, a.blueX, a.blueY };
        const double second[] = { b.whiteX, b.whiteY, b.redX, b.redY, b.greenX, b.greenY, b.blueX, b.blueY };
        for (int i = 0; i < 8; ++i) {
            if (std::abs(first[i] - second[i]) > tolerance)
                return false;
        }
        return true;
    }

    cmsToneCurve* srgbCurve()
    {
        // lcms parametric type 4: Y = (aX + b)^g for X ≥ d, else cX, with g = 2.4, a = 1/1.055, b
        // = 0.055/1.055, c = 1/12.92, d = 0.04045.
        const cmsFloat64Number parameters[] = { 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045 };
        return cmsBuildParametricToneCurve(context(), 4, parameters);
    }

} // namespace

cmsContext context()
{
    // Created once on first call and shared by every profile and transform built here.
    static const cmsContext shared = [] {
        const cmsContext created = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(created, dropMessage);
        return created;
    }();
    return shared;
}

Profile embedded(const QByteArray& bytes, Model model)
{
    // 128 bytes of header and a tag count.
    if (bytes.size() < 132 || bytes.size() > largestProfile)
        return {};
    // A null handle means lcms could not parse the bytes.
    Profile profile(cmsOpenProfileFromMemTHR(context(), bytes.constData(), cmsUInt32Number(bytes.size())));
    if (!profile)
        return {};
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile.get());
    // Only these four classes are accepted as a picture's source profile; device links and other
    // classes are refused.
    if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigOutputClass
        && kind != cmsSigColorSpaceClass)
        return {};
    const cmsColorSpaceSignature connection = cmsGetPCS(profile.get());
    if (connection != cmsSigXYZData && connection != cmsSigLabData)
        return {};
    // The profile must describe the picture's own model, so a CMYK profile in an RGB file is
    // refused.
    if (cmsGetColorSpace(profile.get()) != colourSpaceOf(model))
        return {};
    return profile;
}

Profile fromChunks(const ColourDescription& colour)
{
    if (colour.model != Model::rgb && colour.model != Model::grey)
        return {};
    const std::optional<double> exponent = gammaExponent(colour.gamma);
    const std::optional<Chromaticities> chromaticities = validChromaticities(colour.chromaticities);
    if (!exponent && !chromaticities)
        return {};
    // A valid gamma without valid chromaticities gets sRGB's primaries; valid chromaticities
    // without a valid gamma get the sRGB curve.
    const Chromaticities c = chromaticities.value_or(srgbChromaticities);
    cmsToneCurve* curve = exponent ? cmsBuildGamma(context(), *exponent) : srgbCurve();
    if (!curve)
        return {};
    const cmsCIExyY white { c.whiteX, c.whiteY, 1.0 };
    Profile profile;
    // Grey takes only the white point and the curve.
    if (colour.model == Model::grey) {
        profile.reset(cmsCreateGrayProfileTHR(context(), &white, curve));
    } else {
        const cmsCIExyYTRIPLE primaries { { c.redX, c.redY, 1.0 }, { c.greenX, c.greenY, 1.0 },
            { c.blueX, c.blueY, 1.0 } };
        cmsToneCurve* curves[3] = { curve, curve, curve };
        profile.reset(cmsCreateRGBProfileTHR(context(), &white, &primaries, curves));
    }
    // The curve is freed on both branches once the profile has been built.
    cmsFreeToneCurve(curve);
    return profile;
}

Profile defaultCmyk()
{
    QFile file(defaultCmykPath());
    // An empty path means locate found no file. The size is checked before reading, so an
    // oversized file is never read whole.
    if (file.fileName().isEmpty() || file.size() > largestProfile || !file.open(QIODevice::ReadOnly))
        return {};
    // The file passes the same checks as an embedded profile and must be CMYK.
    return embedded(file.readAll(), Model::cmyk);
}

Profile srgb() { return Profile(cmsCreate_sRGBProfileTHR(context())); }

Profile xyz()
{
    Profile profile(cmsCreateXYZProfileTHR(context()));
    if (profile)
        cmsSetProfileVersion(profile.get(), 2.1);
    return profile;
}

QString defaultCmykPath()
{
    return QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("color/icc/ghostscript/default_cmyk.icc"));
}

bool chunksMeanSrgb(const ColourDescription& colour)
{
    // A gamma within 909 of 45455 counts as sRGB's: 45000 does, 44000 does not. An absent or
    // out-of-range gamma counts too.
    const bool gammaOfSrgb = !gammaExponent(colour.gamma) || std::abs(colour.gamma - 45455) <= 909;
    const std::optional<Chromaticities> chromaticities = validChromaticities(colour.chromaticities);
    // Grey keeps only the white of the chromaticities, and the conversion
    // maps white to white.
    const bool primariesOfSrgb
        = colour.model == Model::grey || !chromaticities || near(*chromaticities, srgbChromaticities);
    return gammaOfSrgb && primariesOfSrgb;
}

} // namespace ColourProfiles
