/*
 * Reads a photograph's orientation tag from a TIFF stream or an EXIF block, and applies it to
 * sizes and pictures. fromExif drops the six-byte "Exif\0\0" prefix and hands the rest to
 * fromTiff, which searches only the first directory; every unreadable case gives 1, upright.
 * upright swaps the sides of values 5 to 8 and turns pixels to match.
 */
#include "formats/orientation.h"

#include <QTransform>

#include <cstring>

namespace Orientation {

int fromTiff(const uchar* data, size_t length)
{
    if (length < 8)
        return 1;
    const bool little = data[0] == 'I' && data[1] == 'I';
    // Any byte order other than "II" (little-endian) or "MM" (big-endian) is not TIFF.
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return 1;
    const auto read16
        = [&](size_t at) -> quint32 { return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1]; };
    const auto read32 = [&](size_t at) -> quint32 {
        return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
    };
    if (read16(2) != 42)
        return 1;
    const size_t directory = read32(4);
    // The directory's offset must leave room for its two-byte entry count.
    if (directory + 2 > length)
        return 1;
    const size_t entries = read16(directory);
    for (size_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes after the count: with the directory at 8, entry 1 starts at 22.
        const size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > length)
            break;
        // The orientation tag, a SHORT held in the entry itself.
        if (read16(entry) == 0x0112 && read16(entry + 2) == 3) {
            // A SHORT's value sits at offset 8 of the entry; values outside 1 to 8 give 1.
            const quint32 value = read16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

int fromExif(const uchar* data, size_t length)
{
    if (length < 6 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    return fromTiff(data + 6, length - 6);
}

QSize upright(QSize stored, int orientation)
{
    // A 4000x3000 picture tagged 6 shows as 3000x4000.
    return orientation >= 5 && orientation <= 8 ? stored.transposed() : stored;
}

QImage upright(const QImage& stored, int orientation)
{
    // Mirrored first, then turned a quarter to the right, as the tag's
    // eight values are built.
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    case 5:
        return stored.mirrored(false, true).transformed(QTransform().rotate(90));
    case 6:
        return stored.transformed(QTransform().rotate(90));
    case 7:
        return stored.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8:
        return stored.transformed(QTransform().rotate(270));
    default:
        return stored;
    }
}

} // namespace Orientation
