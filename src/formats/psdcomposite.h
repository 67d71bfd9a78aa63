#pragma once

#include "formats/decodedpicture.h"

// The merged picture a Photoshop file (PSD, or PSB whatever its name) carries
// after its layers, read straight from the open file and reduced while it is
// read: only a few rows of each reduced row are unpacked, so a thumbnail of a
// large file reads a small part of it. Every colour mode (bitmap, greyscale,
// duotone as its grey, indexed, RGB, CMYK, multichannel as inks, Lab) at 1,
// 8, 16 or 32 bits, raw, run-length or deflate coded; CMYK, Lab and pictures
// with a profile are turned into sRGB after the reduction. A transparent
// picture comes premultiplied, to be drawn over black.
//
// A file that is not a Photoshop file is otherFormat; one whose structure
// does not add up, or that ends before its pixels do, is failed: no
// Photoshop file is left to another decoder.
FormatDecode decodePsdComposite(int descriptor, int side);
