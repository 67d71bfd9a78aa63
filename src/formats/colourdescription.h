#pragma once

#include <QByteArray>

#include <optional>

// How a file says its pixel values are to be read as colours, as its reader
// found it: what ColourConversion needs to turn the reduced picture into
// sRGB. A plain value; an empty description (RGB, nothing else) is sRGB.
//
// The first that applies wins: the embedded ICC profile, the sRGB flag,
// gamma and chromaticities; with none of them an RGB or grey picture is
// taken as sRGB and CMYK as a standard press (Ghostscript's
// default_cmyk.icc). Lab is CIE Lab under D50 whatever the file says.
struct ColourDescription {
    enum class Model {
        rgb,
        grey,
        cmyk,
        lab,
    };

    // CIE xy of the white point and the three primaries: a PNG cHRM chunk's
    // numbers divided by 100000, or a TIFF's WhitePoint and
    // PrimaryChromaticities.
    struct Chromaticities {
        double whiteX = 0, whiteY = 0;
        double redX = 0, redY = 0;
        double greenX = 0, greenY = 0;
        double blueX = 0, blueY = 0;
    };

    Model model = Model::rgb;

    // CMYK only: the values are stored as 255 - ink, so 255 is no ink and 0
    // is full ink. The files disagree:
    //   JPEG with an Adobe APP14 marker (Photoshop's, ImageMagick's, and
    //     libjpeg's own, which writes the marker for every CMYK file)  inverted
    //   JPEG without that marker                                      not inverted
    //   Photoshop (.psd) CMYK channels                                inverted
    //   TIFF, PhotometricInterpretation 5 (separated), InkSet 1       not inverted
    bool invertedCmyk = false;

    // The embedded ICC profile as stored in the file (JPEG APP2 chunks joined
    // in sequence order, PNG iCCP inflated, TIFF tag 34675, Photoshop image
    // resource 1039); empty when there is none. One that cannot be used
    // (damaged, of another colour model, a device link) leaves an RGB or grey
    // picture as it is and gives CMYK its standard description. Not read for
    // Lab.
    QByteArray iccProfile;

    // PNG sRGB chunk: the values are sRGB, whatever gamma and chromaticities say.
    bool srgb = false;

    // PNG gAMA: the encoding gamma times 100000 (45455 for the usual 1/2.2,
    // 100000 for linear values); 0 when absent. Values outside 10000 to
    // 1000000 are ignored, as a damaged chunk.
    int gamma = 0;

    // PNG cHRM; without it the primaries and white are sRGB's.
    std::optional<Chromaticities> chromaticities;
};
