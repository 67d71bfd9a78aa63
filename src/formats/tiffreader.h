#pragma once

#include "formats/decodedpicture.h"

// The first picture of any TIFF libtiff reads (BigTIFF too), reduced while
// it is read: strips or tiles, chunky or planar, 1 to 32-bit integer
// samples, signed or not, 16, 32 or 64-bit floating point, grey (either
// polarity), palette, RGB, YCbCr, CMYK, CIE Lab, old-style JPEG, LogLuv,
// with associated or unassociated alpha; the embedded ICC profile applied,
// the orientation tag too. Only the rows a reduced row needs are decoded
// where the layout allows it, and a file declaring an enormous picture
// never gets a buffer of that size. A variant it does not read (a mask,
// multi-ink separations, complex samples, a codec libtiff lacks) is left to
// other decoders; a file whose data breaks off shows the rows before the
// break. The slower, more general companion of decodeTiffStrips.
FormatDecode decodeTiff(int descriptor, int side);
