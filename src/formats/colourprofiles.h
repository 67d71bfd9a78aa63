#pragma once

#include "formats/colourdescription.h"

#include <QString>
#include <lcms2.h>

#include <memory>

// The Little CMS profiles the colour transforms are built from, each checked
// before use: a file's profile is hostile input. Used by ColourTransform;
// any thread.
namespace ColourProfiles {

// The one lcms context of the colour code, created on first use. Its error
// handler drops lcms's messages: a damaged profile is an ordinary file, and
// the answer to it is a refused profile, not text on stderr. Its own
// context leaves the handler of any other lcms user in the process
// (libvips) as it is.
cmsContext context();

struct Closer {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, Closer>;

// An embedded profile the model can use: a colour space of the model, an
// input, display, output or colour-space class, a PCS of XYZ or Lab, at most
// 8 MB. Null otherwise.
Profile embedded(const QByteArray& bytes, ColourDescription::Model model);

// RGB (or grey, for the grey model) from gamma and chromaticities; the sRGB
// tone curve without gamma, sRGB's primaries without chromaticities. Null
// when neither is valid.
Profile fromChunks(const ColourDescription& colour);

// What a CMYK picture without a usable profile is read as: the profile at
// defaultCmykPath(). Null when it is missing or unusable.
Profile defaultCmyk();

// lcms's own sRGB, the target of every conversion.
Profile srgb();

// lcms's XYZ identity, marked version 2: as the far end of a link it adds no
// black point compensation of its own (lcms forces that for perceptual
// rendering into version 4 profiles), so SrgbEncoder can apply the one the
// link straight to sRGB would have had.
Profile xyz();

// Where Ghostscript's CMYK press profile (Debian package libgs-common) is
// found under the XDG data folders; empty when it is not installed.
QString defaultCmykPath();

// Whether gamma and chromaticities, as far as they are valid, say nothing
// but sRGB: absent, or the gAMA 45455 (within 2 %) and sRGB cHRM that the
// PNG standard asks writers to put beside an sRGB chunk for readers
// that do not know it. Many writers put only those two on sRGB pictures; the
// 2.2 power curve they name differs from sRGB's by a few levels in the
// deepest shadows, which is the writer's rounding of sRGB, not a colour
// space of its own.
bool chunksMeanSrgb(const ColourDescription& colour);

} // namespace ColourProfiles
