#pragma once

#include "formats/decodedpicture.h"

// A PNG through libdeflate, reduced as its rows are unfiltered: the file is
// read once, inflated in one go, and only a few rows of each reduced row are
// turned into pixels. Every colour type and depth, palette and transparency
// included; an interlaced file is gathered whole before it is reduced, and
// 16-bit values whose colours are not sRGB keep their depth through the
// colour conversion. The EXIF orientation (an eXIf chunk, or ImageMagick's
// EXIF text) is applied. A file declaring more than a few hundred megabytes
// of pixels, or one whose data does not inflate, is left to other decoders.
FormatDecode decodePngReduced(int descriptor, int side);
