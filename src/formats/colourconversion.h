#pragma once

#include "formats/colourdescription.h"

#include <QImage>

// Turns a reader's reduced picture into sRGB with Little CMS 2, so the
// thumbnail and the viewer show a file's colours as its description means
// them. A picture that is sRGB already, or says nothing about its colours,
// costs nothing; every other description builds its transform once per
// process (ColourTransformCache). Safe to call from any thread.
//
// Layouts by model, 8 bits a channel, one pixel in four bytes:
//   rgb   Format_RGB32, Format_ARGB32 or Format_ARGB32_Premultiplied
//   grey  the same, the grey value in red, green and blue
//   cmyk  Format_RGBA8888 holding C, M, Y, K in that byte order, no alpha;
//         a reader shrinks the four bytes as independent channels and never
//         lets Qt scale or convert such a picture, which would take K for alpha
//   lab   Format_RGBA8888 holding L, a, b, straight alpha, or
//         Format_RGBX8888 holding L, a, b, 255. ICC's 8-bit encoding:
//         L = byte * 100 / 255, a = byte - 128, b = byte - 128. Photoshop Lab
//         and TIFF ICCLab (photometric 9) store this; TIFF CIELab
//         (photometric 8) stores a and b signed, so its reader flips their
//         top bits first. Lab is rendered colorimetrically (relative to
//         white, no black point scaling): its values are colours already.
namespace ColourConversion {

enum class Outcome {
    converted,
    alreadySrgb, // nothing to do: the picture is left bit for bit
    profileRefused, // the embedded profile could not be used: an RGB or grey
                    // picture is left as it is, CMYK is converted through
                    // its standard profile
    wrongLayout, // not a layout of the model; left as it is
};

// In place: rgb, grey and lab give Format_RGB32 or Format_ARGB32 (the
// premultiplied format stays premultiplied) with the alpha as it came; cmyk
// gives Format_RGB32.
Outcome toSrgb(QImage& picture, const ColourDescription& colour);

// Whether toSrgb would change an rgb or grey picture's values: the
// description names a colour space other than sRGB that can be used.
bool convertsValues(const ColourDescription& colour);

// Whether the values are so nearly linear that 8 bits band in the shadows
// (the first steps of linear values are 13 sRGB levels apart): a reader of a
// 16-bit file then reduces to 16 bits and calls deepToSrgb. Only rgb and grey.
bool wantsDeepPixels(const ColourDescription& colour);

// rgb or grey in Format_RGBA64, Format_RGBX64 or Format_RGBA64_Premultiplied
// (grey in red, green and blue) to a new Format_RGB32 picture, or
// Format_ARGB32 / Format_ARGB32_Premultiplied with alpha, in sRGB. A null
// picture when the layout or model does not fit.
QImage deepToSrgb(const QImage& picture, const ColourDescription& colour);

} // namespace ColourConversion
