#include "formats/tiffrows.h"

#include "formats/tiffhandle.h"

#include <algorithm>
#include <cstring>

namespace {

// Where scanline reading resumes for row y: codecs other than none cannot
// skip rows, so a strip is decoded from its first row, or from the row
// after the last one decoded when that lies in the same strip.
qint64 firstRowToDecode(qint64 y, qint64 rowsPerStrip, qint64 next)
{
    const qint64 start = y - y % rowsPerStrip;
    return next > start && next <= y ? next : start;
}

qint64 rowsPerStripOf(TIFF* tiff)
{
    uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return std::clamp<qint64>(rowsPerStrip, 1, std::max<qint64>(height, 1));
}

// Chunky strips a scanline at a time; strips without a wanted row are
// skipped whole.
class ChunkyStrips : public TiffRows {
public:
    ChunkyStrips(TIFF* tiff, qint64 rowBytes)
        : m_tiff(tiff)
        , m_rowsPerStrip(rowsPerStripOf(tiff))
        , m_row(size_t(rowBytes))
    {
        m_planes = { m_row.data() };
    }

    bool read(int y) override
    {
        for (qint64 row = firstRowToDecode(y, m_rowsPerStrip, m_next); row <= y; ++row) {
            if (TIFFReadScanline(m_tiff, m_row.data(), uint32_t(row), 0) != 1) {
                m_next = -1;
                return false;
            }
        }
        m_next = y + 1;
        return true;
    }

private:
    TIFF* m_tiff;
    qint64 m_rowsPerStrip;
    qint64 m_next = -1; // the row after the last one decoded
    std::vector<uchar> m_row;
};

// Planar strips through a handle of their own for each plane: one handle
// going from plane to plane would decode each strip again from its start
// for every row.
class PlanarStrips : public TiffRows {
public:
    PlanarStrips(std::vector<TiffHandle> handles, const std::vector<int>& samples, qint64 rowBytes)
        : m_handles(std::move(handles))
        , m_rowsPerStrip(rowsPerStripOf(m_handles.front().get()))
        , m_samples(samples)
        , m_rows(samples.size(), std::vector<uchar>(size_t(rowBytes)))
    {
        m_planes.assign(size_t(*std::max_element(samples.begin(), samples.end()) + 1), nullptr);
        for (size_t i = 0; i < samples.size(); ++i)
            m_planes[size_t(samples[i])] = m_rows[i].data();
    }

    bool read(int y) override
    {
        for (qint64 row = firstRowToDecode(y, m_rowsPerStrip, m_next); row <= y; ++row) {
            for (size_t i = 0; i < m_handles.size(); ++i) {
                if (TIFFReadScanline(m_handles[i].get(), m_rows[i].data(), uint32_t(row), uint16_t(m_samples[i]))
                    != 1) {
                    m_next = -1;
                    return false;
                }
            }
        }
        m_next = y + 1;
        return true;
    }

private:
    std::vector<TiffHandle> m_handles;
    qint64 m_rowsPerStrip;
    qint64 m_next = -1;
    std::vector<int> m_samples;
    std::vector<std::vector<uchar>> m_rows;
};

// Tiles a band at a time: the tiles across one band of rows are decoded
// into full rows the first time a row of the band is asked for; bands
// without a wanted row are never decoded.
class Tiles : public TiffRows {
public:
    struct Geometry {
        qint64 width, height, tileWidth, tileLength;
        qint64 tileBytes, tileRowBytes, rowBytes;
        int bitsPerPixel; // in one plane
    };

    Tiles(TIFF* tiff, const Geometry& geometry, bool planar, const std::vector<int>& samples)
        : m_tiff(tiff)
        , m_geometry(geometry)
        , m_samples(planar ? samples : std::vector<int> { 0 })
        , m_tile(size_t(geometry.tileBytes))
        , m_bands(m_samples.size(), std::vector<uchar>(size_t(geometry.tileLength * geometry.rowBytes)))
    {
        m_planes.assign(size_t(*std::max_element(m_samples.begin(), m_samples.end()) + 1), nullptr);
    }

    bool read(int y) override
    {
        const qint64 band = y - y % m_geometry.tileLength;
        if (band != m_band) {
            m_band = -1;
            if (!fill(band))
                return false;
            m_band = band;
        }
        for (size_t i = 0; i < m_samples.size(); ++i)
            m_planes[size_t(m_samples[i])] = m_bands[i].data() + (y - band) * m_geometry.rowBytes;
        return true;
    }

private:
    bool fill(qint64 band)
    {
        const Geometry& g = m_geometry;
        const qint64 rows = std::min(g.tileLength, g.height - band);
        for (size_t i = 0; i < m_samples.size(); ++i) {
            uchar* into = m_bands[i].data();
            for (qint64 x = 0; x < g.width; x += g.tileWidth) {
                const uint32_t tile = TIFFComputeTile(m_tiff, uint32_t(x), uint32_t(band), 0, uint16_t(m_samples[i]));
                if (TIFFReadEncodedTile(m_tiff, tile, m_tile.data(), tmsize_t(g.tileBytes)) < 0)
                    return false;
                // Tile widths are whole bytes of pixels (checked in open()).
                const qint64 offset = x * g.bitsPerPixel / 8;
                const qint64 count = std::min(g.tileRowBytes, g.rowBytes - offset);
                for (qint64 r = 0; r < rows; ++r)
                    std::memcpy(into + r * g.rowBytes + offset, m_tile.data() + r * g.tileRowBytes, size_t(count));
            }
        }
        return true;
    }

    TIFF* m_tiff;
    Geometry m_geometry;
    std::vector<int> m_samples;
    std::vector<uchar> m_tile;
    std::vector<std::vector<uchar>> m_bands;
    qint64 m_band = -1;
};

} // namespace

std::unique_ptr<TiffRows> TiffRows::open(TIFF* tiff, int descriptor, const std::vector<int>& samples)
{
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samplesPerPixel = 1, configuration = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &configuration);
    const bool planar = configuration == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
    if (samples.empty() || width == 0 || height == 0)
        return nullptr;
    for (const int sample : samples) {
        if (sample < 0 || sample >= samplesPerPixel)
            return nullptr;
    }
    // For planar data, one plane's row.
    const qint64 rowBytes = qint64(TIFFScanlineSize64(tiff));
    if (rowBytes <= 0 || rowBytes > largestBuffer)
        return nullptr;

    if (TIFFIsTiled(tiff)) {
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        const Tiles::Geometry geometry { width, height, tileWidth, tileLength, qint64(TIFFTileSize64(tiff)),
            qint64(TIFFTileRowSize64(tiff)), rowBytes, bits * (planar ? 1 : samplesPerPixel) };
        const qint64 planes = planar ? qint64(samples.size()) : 1;
        if (tileWidth == 0 || tileLength == 0 || (qint64(tileWidth) * geometry.bitsPerPixel) % 8 != 0
            || geometry.tileBytes <= 0 || geometry.tileRowBytes <= 0
            || geometry.tileRowBytes * geometry.tileLength > geometry.tileBytes || geometry.tileBytes > largestBuffer
            || geometry.tileLength > largestBuffer / planes / rowBytes)
            return nullptr;
        return std::make_unique<Tiles>(tiff, geometry, planar, samples);
    }
    if (!planar)
        return std::make_unique<ChunkyStrips>(tiff, rowBytes);
    if (rowBytes > largestBuffer / qint64(samples.size()))
        return nullptr;
    std::vector<TiffHandle> handles;
    for (size_t i = 0; i < samples.size(); ++i) {
        handles.push_back(TiffHandle::open(descriptor));
        if (!handles.back())
            return nullptr;
    }
    return std::make_unique<PlanarStrips>(std::move(handles), samples, rowBytes);
}
