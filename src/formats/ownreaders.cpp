/*
 * Chooses one of the program's readers by a file's first four bytes and runs it on the open
 * descriptor. ownFormatOf reads with pread at offset 0, so the descriptor's position is left where
 * it was for the reader that follows.
 */
#include "formats/ownreaders.h"

#include "formats/jpegscaled.h"
#include "formats/pngreduced.h"
#include "formats/psdcomposite.h"
#include "formats/tiffreader.h"
#include "formats/tiffstrips.h"

#include <cstring>
#include <unistd.h>

OwnFormat ownFormatOf(int descriptor)
{
    uchar signature[4] {};
    // A file shorter than four bytes is none.
    if (::pread(descriptor, signature, sizeof signature, 0) != sizeof signature)
        return OwnFormat::none;
    // A JPEG starts with its start-of-image marker FF D8, then the next marker's FF.
    if (signature[0] == 0xff && signature[1] == 0xd8 && signature[2] == 0xff)
        return OwnFormat::jpeg;
    if (std::memcmp(signature, "8BPS", 4) == 0)
        return OwnFormat::photoshop;
    // Classic TIFF ('*', 42) and BigTIFF ('+', 43), in either byte order.
    if (std::memcmp(signature, "II*\0", 4) == 0 || std::memcmp(signature, "MM\0*", 4) == 0
        || std::memcmp(signature, "II+\0", 4) == 0 || std::memcmp(signature, "MM\0+", 4) == 0)
        return OwnFormat::tiff;
    if (std::memcmp(signature, "\x89PNG", 4) == 0)
        return OwnFormat::png;
    return OwnFormat::none;
}

FormatDecode decodeWithOwnReader(int descriptor, OwnFormat format, int side)
{
    switch (format) {
    case OwnFormat::jpeg:
        return decodeJpegScaled(descriptor, side);
    case OwnFormat::photoshop:
        return decodePsdComposite(descriptor, side);
    case OwnFormat::tiff: {
        const FormatDecode decoded = decodeTiffStrips(descriptor, side);
        // Only unsupported falls back to decodeTiff; a failed strip decode is kept as it is.
        return decoded.outcome == FormatDecode::Outcome::unsupported ? decodeTiff(descriptor, side) : decoded;
    }
    case OwnFormat::png:
        return decodePngReduced(descriptor, side);
    case OwnFormat::none:
        break;
    }
    return {};
}
