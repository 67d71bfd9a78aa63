#pragma once

#include <tiffio.h>

#include <QtGlobal>

#include <memory>
#include <vector>

// The decoded rows of a TIFF's first picture, top to bottom, each as libtiff
// decodes it: chunky data as one buffer, planar data as one buffer for each
// sample wanted. Rows not asked for cost nothing where the layout allows
// (a strip or a band of tiles without a wanted row is never decoded), and
// memory stays within a few rows, a band of tiles, or one strip's data.
class TiffRows {
public:
    // The reader for the file's layout, reading through tiff; descriptor is
    // the file's, from which planar strips get a handle for each sample
    // wanted (samples: the sample of each plane TiffPixels reads; chunky
    // data reads them all from one). Null when the layout's buffers would
    // exceed largestBuffer.
    static std::unique_ptr<TiffRows> open(TIFF* tiff, int descriptor, const std::vector<int>& samples);

    static constexpr qint64 largestBuffer = qint64(256) * 1024 * 1024;

    virtual ~TiffRows() = default;

    // Row y; rows are read in rising order. False when its data does not
    // decode.
    virtual bool read(int y) = 0;

    // After read(): the row's buffer for each sample of a planar picture
    // (the others null), or the one chunky buffer first.
    const uchar* const* planes() const { return m_planes.data(); }

protected:
    std::vector<const uchar*> m_planes;
};
