#pragma once

#include <QImage>
#include <QSize>

// A decoded picture: its pixels, possibly a reduced decode (shrink-on-load),
// and the full size the file declares, upright as it is shown.
struct DecodedPicture {
    QImage picture;
    QSize fullSize;
    bool isNull() const { return picture.isNull(); }
};

// What one of the program's own format decoders made of a file.
struct FormatDecode {
    enum class Outcome {
        otherFormat, // not this format; another decoder may try
        unsupported, // this format, in a variant left to another decoder
        failed, // this format, but its data does not decode
        picture,
    };
    Outcome outcome = Outcome::otherFormat;
    DecodedPicture picture;
};

// What the importer made of a file: whether it could open the file at all,
// and the picture of its first page or frame (null when it had none).
struct ImportedPicture {
    bool opened = false;
    DecodedPicture picture;
};

// The size to decode a picture of the given full size at so that it still
// covers a side x side square: never enlarged, and never more than a few
// million pixels, so a file declaring an enormous size is not allocated at
// full size.
QSize reducedDecodeSize(QSize fullSize, int side);

// More pixels than a picture may take when decoded at full size (64
// megapixels, 256 MB); such a picture is only ever decoded reduced.
bool isHugePicture(QSize fullSize);
