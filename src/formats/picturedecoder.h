#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The viewer's decoder: the picture at path (the file system's own bytes),
// read afresh from disk and already shrunk as fitPicture() says for the
// screen, or a null picture when the file is gone, unreadable or not a
// picture. 32 bits per pixel, upright as its orientation tag asks.
//
// It goes through the very readers thumbnail making uses, chosen the same
// way (size class, isjpeg: the type filter's verdict on the name), so every
// picture the grid shows also opens here. Each reader shrinks while it
// decodes to a picture that still covers the fitted size, so a 48-megapixel
// photo never exists in memory at full size.
QImage decodeForScreen(const QByteArray& path, QSize screen, bool isjpeg);

// Qt refuses pictures above 128 MB by default. 1024 MB holds a 256-megapixel
// picture at 32 bits per pixel; the helpers raise the limit to it at start.
inline constexpr int fullDecodeLimitMb = 1024;
