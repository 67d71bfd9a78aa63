#pragma once

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <lcms2.h>

// Colour profiles for tests and benchmarks, made with Little CMS rather than
// committed: each is a few hundred bytes of published primaries and tone
// curves. Ghostscript's (Debian package libgs-common) are read where they are
// installed.
namespace TestProfiles {

// The profile's bytes; the profile is closed. Empty when there is none.
inline QByteArray saveProfile(cmsHPROFILE profile)
{
    QByteArray bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(qsizetype(size));
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

inline constexpr cmsCIExyY d65 { 0.3127, 0.3290, 1.0 };
inline constexpr cmsCIExyYTRIPLE srgbPrimaries { { 0.64, 0.33, 1 }, { 0.30, 0.60, 1 }, { 0.15, 0.06, 1 } };

inline cmsToneCurve* srgbCurve()
{
    const cmsFloat64Number parameters[] = { 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045 };
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

// An RGB profile with white D65; takes the curve.
inline QByteArray rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve)
{
    cmsToneCurve* curves[3] = { curve, curve, curve };
    const QByteArray bytes = saveProfile(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// A grey profile with white D50; takes the curve.
inline QByteArray greyProfile(cmsToneCurve* curve)
{
    const QByteArray bytes = saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// Adobe RGB (1998): its published primaries and 563/256 gamma.
inline QByteArray adobeRgb(double gamma = 563.0 / 256)
{
    return rgbProfile({ { 0.64, 0.33, 1 }, { 0.21, 0.71, 1 }, { 0.15, 0.06, 1 } }, cmsBuildGamma(nullptr, gamma));
}

inline QByteArray displayP3()
{
    return rgbProfile({ { 0.680, 0.320, 1 }, { 0.265, 0.690, 1 }, { 0.150, 0.060, 1 } }, srgbCurve());
}

inline QByteArray linearSrgb() { return rgbProfile(srgbPrimaries, cmsBuildGamma(nullptr, 1.0)); }

// A profile shipped by Ghostscript, such as "default_cmyk.icc" (the press
// profile); empty when it is not installed.
inline QByteArray ghostscriptProfile(const char* name)
{
    QFile file(QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("color/icc/ghostscript/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TestProfiles
