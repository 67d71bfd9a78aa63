#pragma once

#include "formats/decodedpicture.h"

#include <QByteArray>
#include <QSize>

#include <functional>

class QImageReader;

// The three decoders thumbnail making chooses from. Each takes a file by its
// path bytes and never fails other than by returning no picture. Tests put
// their own in to see which one is asked.
struct Decoders {
    std::function<DecodedPicture(const QByteArray& path)> general;
    std::function<DecodedPicture(const QByteArray& path)> jpeg;
    std::function<ImportedPicture(const QByteArray& path)> importer;

    // The platform's decoders, decoding only as many pixels as a picture
    // that still covers a side x side square needs. Safe to call from any
    // thread.
    static Decoders forSide(int side);
    // forSide(100): as many pixels as a thumbnail needs.
    static Decoders forThumbnails();
};

// A Netpbm file (PBM, PGM, PPM) shorter than the pixels its header declares
// could hold, at a bit each: Qt's reader would go through every missing
// pixel, for many seconds. It is broken; nothing is decoded.
bool isCutShortNetpbm(QImageReader& reader, QSize stored);

// The general decoder: Qt's readers, format decided by content; a format
// without shrink-on-load whose declared size would not fit in memory gives
// no picture. side 0 decodes at full size.
DecodedPicture generalDecoder(const QByteArray& path, int side);

// The JPEG decoder: anything that is not a JPEG gives no picture. For a
// thumbnail (side > 0) libjpeg-turbo shrinks while decoding (DCT scaling);
// a CMYK file, and a full decode, go through Qt's JPEG reader.
DecodedPicture LoadPictureFromJPEG(const QByteArray& path, int side);
