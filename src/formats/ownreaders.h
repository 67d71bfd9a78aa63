#pragma once

#include "formats/decodedpicture.h"

// The program's own readers, each reducing while it reads and handing its
// colours to the colour conversion, chosen by a file's first bytes. Both
// the importer and the general decoder try them first, so a file shows the
// same whichever way its size class sends it.
enum class OwnFormat { none, jpeg, photoshop, tiff, png };

// The format the open file's first bytes name; none for the others.
OwnFormat ownFormatOf(int descriptor);

// That format's reader (a TIFF the fast strip reader declines goes to
// libtiff's reading); otherFormat for none.
FormatDecode decodeWithOwnReader(int descriptor, OwnFormat format, int side);
