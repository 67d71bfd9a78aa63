#include "formats/psdcomposite.h"

#include "formats/colourconversion.h"
#include "formats/filerange.h"
#include "formats/orientation.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Rows unpacked for each reduced row.
constexpr int rowsPerBox = 3;

// Samples are carried at 16 bits whatever the file's depth: 8-bit values
// times 257, 32-bit floats clamped to 0..1.
constexpr quint32 fullScale = 65535;

// A deflate-coded merged picture is one stream over every channel, which
// libdeflate inflates whole; a larger one gives no picture.
constexpr qint64 largestInflated = qint64(256) << 20;

enum class Mode { bitmap = 0, grey = 1, indexed = 2, rgb = 3, cmyk = 4, multichannel = 7, duotone = 8, lab = 9 };

enum class Compression { raw = 0, packBits = 1, deflate = 2, deflatePredicted = 3 };

class Reader : public FileRange {
public:
    using FileRange::FileRange;
    bool number(qint64 at, int size, quint64& value) const
    {
        uchar bytes[8];
        if (size > 8 || !read(at, bytes, size))
            return false;
        value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | bytes[i];
        return true;
    }
};

// What the sections before the pixels say about them.
struct Document {
    int version = 1;
    int channels = 0;
    qint64 height = 0;
    qint64 width = 0;
    int depth = 0;
    Mode mode = Mode::rgb;
    std::vector<uchar> palette; // indexed: 256 reds, then greens, then blues
    QByteArray iccProfile;
    int orientation = 1;
    int transparentIndex = -1; // indexed: the palette entry shown transparent
    std::optional<bool> firstExtraIsTransparency; // from the channels' identifiers
    bool describesChannels = false; // names or display colours for its extra channels
    int layerCount = 0;
    bool mergedTransparency = false;
    Compression compression = Compression::raw;
    qint64 data = 0; // the first byte after the compression field

    qint64 rowBytes() const { return depth == 1 ? (width + 7) / 8 : width * (depth / 8); }
};

// ---- Structure: the header, the colour mode data, the resources and the
// layer section, as far as the merged picture needs them.

bool readHeader(const Reader& file, Document& document)
{
    uchar header[26];
    if (!file.read(0, header, sizeof header))
        return false;
    const auto field = [&](int at, int size) {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | header[at + i];
        return value;
    };
    document.version = int(field(4, 2));
    document.channels = int(field(12, 2));
    document.height = qint64(field(14, 4));
    document.width = qint64(field(18, 4));
    document.depth = int(field(22, 2));
    const int mode = int(field(24, 2));
    const qint64 largest = document.version == 2 ? 300000 : 30000;
    if ((document.version != 1 && document.version != 2) || document.width < 1 || document.height < 1
        || document.width > largest || document.height > largest)
        return false;
    // Photoshop keeps up to 56 channels beside the transparency.
    if (document.channels < 1 || document.channels > 57)
        return false;
    const int depth = document.depth;
    switch (Mode(mode)) {
    case Mode::bitmap:
        document.mode = Mode::bitmap;
        return depth == 1;
    case Mode::indexed:
        document.mode = Mode::indexed;
        return depth == 8;
    case Mode::grey:
    case Mode::rgb:
        document.mode = Mode(mode);
        return depth == 8 || depth == 16 || depth == 32;
    case Mode::cmyk:
    case Mode::multichannel:
    case Mode::duotone:
    case Mode::lab:
        document.mode = Mode(mode);
        return depth == 8 || depth == 16;
    }
    return false;
}

void readResources(const Reader& file, qint64 at, qint64 end, Document& document)
{
    for (int count = 0; at + 12 <= end && count < 10000; ++count) {
        char type[4];
        quint64 id = 0, nameLength = 0, size = 0;
        if (!file.read(at, type, 4) || (std::memcmp(type, "8BIM", 4) != 0 && std::memcmp(type, "MeSa", 4) != 0)
            || !file.number(at + 4, 2, id) || !file.number(at + 6, 1, nameLength))
            return;
        const qint64 name = (1 + qint64(nameLength) + 1) & ~qint64(1);
        if (!file.number(at + 6 + name, 4, size))
            return;
        const qint64 data = at + 6 + name + 4;
        if (qint64(size) > end - data)
            return;
        quint64 value = 0;
        switch (id) {
        case 1006: // alpha channel names
        case 1045: // their Unicode names
        case 1077: // their display colours
            document.describesChannels = true;
            break;
        case 1039: // ICC profile; the colour code refuses one beyond 8 MB
            if (size > 0 && size <= 8 << 20) {
                document.iccProfile.resize(qsizetype(size));
                if (!file.read(data, document.iccProfile.data(), qint64(size)))
                    document.iccProfile.clear();
            }
            break;
        case 1047: // transparent palette entry
            if (size >= 2 && file.number(data, 2, value))
                document.transparentIndex = int(value);
            break;
        case 1053: // identifiers of the extra channels, 0 for the transparency
            if (size >= 4 && file.number(data, 4, value))
                document.firstExtraIsTransparency = value == 0;
            break;
        case 1058: // EXIF
            if (size >= 8 && size <= 1024 * 1024) {
                std::vector<uchar> exif(size);
                if (file.read(data, exif.data(), qint64(size)))
                    document.orientation = Orientation::fromTiff(exif.data(), exif.size());
            }
            break;
        default:
            break;
        }
        at = data + ((qint64(size) + 1) & ~qint64(1));
    }
}

// Keys whose lengths a large document writes in 8 bytes.
bool hasWideLength(const char* key)
{
    static const char* const wide[]
        = { "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD" };
    for (const char* name : wide) {
        if (std::memcmp(key, name, 4) == 0)
            return true;
    }
    return false;
}

// The layer count (negative when the merged picture's first extra channel is
// its transparency) and the blocks that mark a transparent merged picture at
// 16 and 32 bits, whose layers sit in a block of their own.
void readLayerSection(const Reader& file, qint64 at, qint64 end, Document& document)
{
    const int lengthSize = document.version == 2 ? 8 : 4;
    quint64 infoLength = 0, value = 0;
    if (!file.number(at, lengthSize, infoLength) || infoLength > quint64(end - at))
        return;
    if (infoLength >= 2 && file.number(at + lengthSize, 2, value))
        document.layerCount = qint16(value);
    at += lengthSize + qint64(infoLength);
    if (!file.number(at, 4, value) || value > quint64(end - at))
        return;
    at += 4 + qint64(value);
    for (int count = 0; at + 12 <= end && count < 1000; ++count) {
        char signature[4], key[4];
        if (!file.read(at, signature, 4) || !file.read(at + 4, key, 4)
            || (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0))
            return;
        const int sizeLength = document.version == 2 && hasWideLength(key) ? 8 : 4;
        quint64 size = 0;
        if (!file.number(at + 8, sizeLength, size))
            return;
        const qint64 data = at + 8 + sizeLength;
        if (size > quint64(end - data))
            return;
        if (std::memcmp(key, "Mtrn", 4) == 0 || std::memcmp(key, "Mt16", 4) == 0 || std::memcmp(key, "Mt32", 4) == 0)
            document.mergedTransparency = true;
        if ((std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Lr32", 4) == 0) && document.layerCount == 0
            && size >= 2 && file.number(data, 2, value))
            document.layerCount = qint16(value);
        at = data + ((qint64(size) + 3) & ~qint64(3));
    }
}

// Colour channels: multichannel's first four are taken as cyan, magenta,
// yellow and black inks, the usual ones of a picture turned into it.
int coloursOf(const Document& document)
{
    switch (document.mode) {
    case Mode::rgb:
    case Mode::lab:
        return 3;
    case Mode::cmyk:
        return 4;
    case Mode::multichannel:
        return std::min(document.channels, 4);
    default:
        return 1;
    }
}

std::optional<Document> readStructure(const Reader& file)
{
    Document document;
    if (!readHeader(file, document) || document.channels < coloursOf(document))
        return std::nullopt;
    quint64 length = 0;
    qint64 at = 26;
    if (!file.number(at, 4, length) || length > quint64(file.length()))
        return std::nullopt;
    if (document.mode == Mode::indexed) {
        if (length < 768)
            return std::nullopt;
        document.palette.resize(768);
        if (!file.read(at + 4, document.palette.data(), 768))
            return std::nullopt;
    }
    at += 4 + qint64(length);
    if (!file.number(at, 4, length) || length > quint64(file.length()))
        return std::nullopt;
    readResources(file, at + 4, at + 4 + qint64(length), document);
    at += 4 + qint64(length);
    const int lengthSize = document.version == 2 ? 8 : 4;
    if (!file.number(at, lengthSize, length) || length > quint64(file.length()))
        return std::nullopt;
    readLayerSection(file, at + lengthSize, at + lengthSize + qint64(length), document);
    at += lengthSize + qint64(length);
    quint64 compression = 0;
    if (!file.number(at, 2, compression) || compression > 3)
        return std::nullopt;
    document.compression = Compression(compression);
    document.data = at + 2;
    return document;
}

// Whether the first channel after the colours is the merged picture's
// transparency rather than a channel of the user's own (a saved selection,
// a spot colour). Photoshop identifies its channels; it, GIMP and
// ImageMagick mark a transparent merged picture in the layer section (a
// negative layer count, or a block of its own at 16 and 32 bits). A file
// with no layers that says nothing of its channels has its transparency there.
bool hasTransparency(const Document& document)
{
    if (document.mode == Mode::bitmap || document.mode == Mode::indexed || document.mode == Mode::multichannel
        || document.channels <= coloursOf(document))
        return false;
    if (document.firstExtraIsTransparency)
        return *document.firstExtraIsTransparency;
    if (document.layerCount < 0 || document.mergedTransparency)
        return true;
    return document.layerCount == 0 && !document.describesChannels;
}

// Photoshop, GIMP and Affinity blend the merged picture over white where it
// is transparent, and identify or name its channels; ImageMagick writes
// straight colours and neither.
bool blendedOverWhite(const Document& document)
{
    return document.firstExtraIsTransparency.has_value() || document.describesChannels || document.mergedTransparency;
}

// ---- Rows: row y of channel c as stored, unpacked.

// PackBits as Photoshop writes it; a row that breaks off is zero from there.
void unpack(const uchar* in, size_t length, uchar* out, size_t width)
{
    size_t made = 0;
    size_t at = 0;
    while (made < width && at < length) {
        const int header = qint8(in[at++]);
        if (header >= 0) {
            const size_t count = std::min<size_t>(size_t(header) + 1, std::min(width - made, length - at));
            std::memcpy(out + made, in + at, count);
            made += count;
            at += size_t(header) + 1;
        } else if (header != -128) {
            if (at >= length)
                break;
            const size_t count = std::min<size_t>(size_t(1 - header), width - made);
            std::memset(out + made, in[at++], count);
            made += count;
        }
    }
    if (made < width)
        std::memset(out + made, 0, width - made);
}

// Deflate with prediction stores each row as differences from the sample
// before: bytes at 8 bits, big-endian words at 16, and at 32 the row's bytes
// regrouped (every sample's first byte, then every second, ...) first.
void undoPrediction(uchar* row, qint64 width, int depth)
{
    if (depth == 16) {
        quint16 previous = 0;
        for (qint64 x = 0; x < width; ++x) {
            previous = quint16(previous + (row[2 * x] << 8 | row[2 * x + 1]));
            row[2 * x] = uchar(previous >> 8);
            row[2 * x + 1] = uchar(previous);
        }
        return;
    }
    const qint64 bytes = depth == 32 ? 4 * width : width;
    for (qint64 i = 1; i < bytes; ++i)
        row[i] = uchar(row[i] + row[i - 1]);
    if (depth == 32) {
        const std::vector<uchar> grouped(row, row + bytes);
        for (qint64 x = 0; x < width; ++x) {
            for (int k = 0; k < 4; ++k)
                row[4 * x + k] = grouped[size_t(k * width + x)];
        }
    }
}

class ChannelRows {
public:
    ChannelRows(const Reader& file, const Document& document, int used)
        : m_file(file)
        , m_document(document)
        , m_used(used)
        , m_rowBytes(document.rowBytes())
    {
    }

    // Reads what locates the rows; false when the file cannot hold them.
    bool open()
    {
        const qint64 height = m_document.height;
        switch (m_document.compression) {
        case Compression::raw:
            return m_document.data + qint64(m_used) * height * m_rowBytes <= m_file.length();
        case Compression::packBits:
            return openPackBits();
        case Compression::deflate:
        case Compression::deflatePredicted:
            return inflate();
        }
        return false;
    }

    // Row y of channel c, rowBytes() bytes: in buffer (of that size) or in
    // the inflated picture; null when the file does not hold it.
    const uchar* row(int c, qint64 y, std::vector<uchar>& buffer)
    {
        const qint64 index = c * m_document.height + y;
        switch (m_document.compression) {
        case Compression::raw:
            return m_file.read(m_document.data + index * m_rowBytes, buffer.data(), m_rowBytes) ? buffer.data()
                                                                                                : nullptr;
        case Compression::packBits:
            m_packed.resize(m_lengths[size_t(index)]);
            if (!m_file.read(m_starts[size_t(index)], m_packed.data(), qint64(m_packed.size())))
                return nullptr;
            unpack(m_packed.data(), m_packed.size(), buffer.data(), buffer.size());
            return buffer.data();
        case Compression::deflate:
            return m_inflated.data() + index * m_rowBytes;
        case Compression::deflatePredicted:
            std::memcpy(buffer.data(), m_inflated.data() + index * m_rowBytes, buffer.size());
            undoPrediction(buffer.data(), m_document.width, m_document.depth);
            return buffer.data();
        }
        return nullptr;
    }

private:
    bool openPackBits()
    {
        const int countSize = m_document.version == 2 ? 4 : 2;
        const qint64 rows = qint64(m_document.channels) * m_document.height;
        if (rows * countSize > m_file.length())
            return false;
        std::vector<uchar> counts(size_t(rows * countSize));
        if (!m_file.read(m_document.data, counts.data(), qint64(counts.size())))
            return false;
        const qint64 used = qint64(m_used) * m_document.height;
        m_starts.resize(size_t(used));
        m_lengths.resize(size_t(used));
        qint64 offset = m_document.data + qint64(counts.size());
        for (qint64 row = 0; row < used; ++row) {
            quint32 count = 0;
            for (int i = 0; i < countSize; ++i)
                count = count << 8 | counts[size_t(row * countSize + i)];
            // PackBits never makes a row much longer than it was.
            if (count > 2 * m_rowBytes + 16)
                return false;
            m_starts[size_t(row)] = offset;
            m_lengths[size_t(row)] = count;
            offset += count;
        }
        return offset <= m_file.length();
    }

    bool inflate()
    {
        if (m_document.compression == Compression::deflatePredicted && m_document.depth == 1)
            return false;
        const qint64 whole = qint64(m_document.channels) * m_document.height * m_rowBytes;
        const qint64 needed = qint64(m_used) * m_document.height * m_rowBytes;
        // Deflate makes at most 1032 bytes of one, and stores what it cannot
        // shrink with 5 bytes a 64 KB block: a few bytes claiming a large
        // picture are not given its memory, nor a stream followed by a large
        // rest of the file read whole.
        const qint64 stored = std::min(m_file.length() - m_document.data, whole + whole / 1024 + 64);
        if (whole > largestInflated || stored <= 0 || whole > stored * 1032)
            return false;
        std::vector<uchar> packed(static_cast<size_t>(stored));
        if (!m_file.read(m_document.data, packed.data(), stored))
            return false;
        m_inflated.resize(size_t(whole));
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        if (!inflater)
            return false;
        size_t made = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(
            inflater, packed.data(), packed.size(), m_inflated.data(), m_inflated.size(), &made);
        libdeflate_free_decompressor(inflater);
        return result == LIBDEFLATE_SUCCESS && qint64(made) >= needed;
    }

    const Reader& m_file;
    const Document& m_document;
    const int m_used;
    const qint64 m_rowBytes;
    std::vector<uchar> m_packed;
    std::vector<qint64> m_starts; // packBits: where row y of channel c starts
    std::vector<quint32> m_lengths; // and how long it is
    std::vector<uchar> m_inflated;
};

// ---- Pixels: samples at 16 bits, weighted by the transparency, reduced.

void widen(const uchar* in, int depth, qint64 width, quint32* out)
{
    switch (depth) {
    case 1: // a set bit is black
        for (qint64 x = 0; x < width; ++x)
            out[x] = (in[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : fullScale;
        break;
    case 8:
        for (qint64 x = 0; x < width; ++x)
            out[x] = in[x] * 257u;
        break;
    case 16:
        for (qint64 x = 0; x < width; ++x)
            out[x] = quint32(in[2 * x] << 8 | in[2 * x + 1]);
        break;
    case 32:
        // Photoshop's 32-bit values are linear light, 1.0 for white; brighter
        // ones are shown as white.
        for (qint64 x = 0; x < width; ++x) {
            const quint32 bits
                = quint32(in[4 * x]) << 24 | quint32(in[4 * x + 1]) << 16 | quint32(in[4 * x + 2]) << 8 | in[4 * x + 3];
            const float value = std::bit_cast<float>(bits);
            out[x] = !(value > 0) ? 0 : value >= 1 ? fullScale : quint32(value * float(fullScale) + 0.5f);
        }
        break;
    default:
        break;
    }
}

// Means of boxes of the source, channel by channel, gathered while rows
// arrive: the boxes of RowShrinker, and the same few rows of each. With
// transparency the last channel is the coverage and the others come
// weighted by it, so a transparent pixel's colour counts for nothing.
class BoxReducer {
public:
    // row: an output row's straight means, 0..65535, channels interleaved.
    using Sink = std::function<void(int row, const quint16* means)>;

    // scale: what a sample is multiplied by to reach 0..65535 (257 for rows
    // of bytes, summed as they are).
    BoxReducer(QSize source, QSize target, int channels, bool alpha, quint32 scale, Sink sink)
        : m_source(source)
        , m_target(target)
        , m_channels(channels)
        , m_alpha(alpha)
        , m_scale(scale)
        , m_sink(std::move(sink))
        , m_sums(size_t(target.width() * channels))
        , m_means(size_t(target.width() * channels))
    {
        m_columnEnd.resize(size_t(target.width()));
        for (int x = 0; x < target.width(); ++x)
            m_columnEnd[size_t(x)] = int(qint64(x + 1) * source.width() / target.width());
        m_rowStart.resize(size_t(target.height() + 1));
        for (int y = 0; y <= target.height(); ++y)
            m_rowStart[size_t(y)] = int(qint64(y) * source.height() / target.height());
    }

    int bandOf(int y) const { return int((qint64(y + 1) * m_target.height() - 1) / m_source.height()); }

    // The rows at the middles of rowsPerBox equal parts of each box.
    bool wants(int y) const
    {
        const int band = bandOf(y);
        const int start = m_rowStart[size_t(band)];
        const int height = m_rowStart[size_t(band) + 1] - start;
        if (height <= rowsPerBox)
            return true;
        const int offset = y - start;
        const int part = int(qint64(offset) * rowsPerBox / height);
        return offset == int((qint64(2 * part + 1) * height) / (2 * rowsPerBox));
    }

    // Row y, in rising order: planes[c][x] for each channel.
    template <typename Sample> void addRow(int y, const Sample* const* planes)
    {
        const int band = bandOf(y);
        while (m_band < band)
            flush();
        for (int c = 0; c < m_channels; ++c) {
            const Sample* samples = planes[c];
            int column = 0;
            for (size_t x = 0; x < m_columnEnd.size(); ++x) {
                quint64 sum = 0;
                for (const int end = m_columnEnd[x]; column < end; ++column)
                    sum += samples[column];
                m_sums[x * size_t(m_channels) + size_t(c)] += sum;
            }
        }
        ++m_rowsInBand;
    }

    void finish()
    {
        while (m_band < m_target.height())
            flush();
    }

private:
    void flush()
    {
        const size_t channels = size_t(m_channels);
        int column = 0;
        for (size_t x = 0; x < m_columnEnd.size(); ++x) {
            quint64* sums = m_sums.data() + x * channels;
            quint16* means = m_means.data() + x * channels;
            const quint64 count = quint64(m_rowsInBand) * quint64(m_columnEnd[x] - column);
            column = m_columnEnd[x];
            const quint64 coverage = m_alpha ? sums[channels - 1] : 0;
            for (size_t c = 0; c < channels; ++c) {
                const bool weighted = m_alpha && c + 1 < channels;
                const quint64 divisor = weighted ? coverage : count;
                const quint64 sum = weighted ? sums[c] : sums[c] * m_scale;
                means[c] = divisor == 0 ? 0 : quint16(std::min<quint64>(fullScale, (sum + divisor / 2) / divisor));
                sums[c] = 0;
            }
        }
        m_sink(m_band, m_means.data());
        m_rowsInBand = 0;
        ++m_band;
    }

    QSize m_source;
    QSize m_target;
    int m_channels;
    bool m_alpha;
    quint32 m_scale;
    Sink m_sink;
    std::vector<int> m_columnEnd; // source column where output column x ends
    std::vector<int> m_rowStart; // source row where output row y starts
    std::vector<quint64> m_sums; // per output column of the current band, channels interleaved
    std::vector<quint16> m_means;
    int m_band = 0;
    int m_rowsInBand = 0;
};

// ---- The picture: the reduced samples in the layout the colour code takes.

uchar eightBits(quint32 value) { return uchar((value * 255u + 32767u) / 65535u); }

struct Layout {
    ColourDescription colour;
    int channels = 0; // reduced channels, the coverage last when there is one
    bool alpha = false;
    bool deep = false; // linear values kept at 16 bits until they are sRGB
};

Layout layoutOf(const Document& document, bool alpha)
{
    Layout layout;
    layout.alpha = alpha;
    ColourDescription& colour = layout.colour;
    colour.iccProfile = document.iccProfile;
    colour.invertedCmyk = true;
    switch (document.mode) {
    case Mode::bitmap:
    case Mode::grey:
    case Mode::duotone:
        colour.model = ColourDescription::Model::grey;
        layout.channels = 1;
        break;
    case Mode::indexed:
    case Mode::rgb:
        colour.model = ColourDescription::Model::rgb;
        layout.channels = 3;
        break;
    case Mode::cmyk:
    case Mode::multichannel:
        colour.model = ColourDescription::Model::cmyk;
        layout.channels = 4;
        break;
    case Mode::lab:
        colour.model = ColourDescription::Model::lab;
        layout.channels = 3;
        break;
    }
    if (document.mode == Mode::bitmap || document.mode == Mode::duotone)
        colour.iccProfile.clear();
    // Without a profile Photoshop's 32-bit values are linear sRGB.
    if (document.depth == 32 && colour.iccProfile.isEmpty())
        colour.gamma = 100000;
    const bool greyOrRgb
        = colour.model == ColourDescription::Model::grey || colour.model == ColourDescription::Model::rgb;
    layout.deep
        = greyOrRgb && (document.depth == 32 || (document.depth == 16 && ColourConversion::wantsDeepPixels(colour)));
    layout.channels += alpha ? 1 : 0;
    return layout;
}

QImage::Format formatOf(const Layout& layout)
{
    switch (layout.colour.model) {
    case ColourDescription::Model::cmyk:
        return QImage::Format_RGBA8888;
    case ColourDescription::Model::lab:
        return layout.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    default:
        if (layout.deep)
            return layout.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        return layout.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    }
}

// Writes an output row of means into the picture, and keeps CMYK's coverage
// aside: its layout has no place for it.
void store(const Layout& layout, QImage& picture, std::vector<uchar>& coverage, int row, const quint16* means)
{
    const int width = picture.width();
    const int channels = layout.channels;
    uchar* line = picture.scanLine(row);
    const int colours = layout.alpha ? channels - 1 : channels;
    for (int x = 0; x < width; ++x) {
        const quint16* pixel = means + x * channels;
        const quint32 alpha = layout.alpha ? pixel[channels - 1] : fullScale;
        if (layout.colour.model == ColourDescription::Model::cmyk) {
            for (int c = 0; c < 4; ++c)
                line[4 * x + c] = eightBits(pixel[c]);
            if (layout.alpha)
                coverage[size_t(row) * size_t(width) + size_t(x)] = eightBits(alpha);
        } else if (layout.colour.model == ColourDescription::Model::lab) {
            for (int c = 0; c < 3; ++c)
                line[4 * x + c] = eightBits(pixel[c]);
            line[4 * x + 3] = eightBits(alpha);
        } else if (layout.deep) {
            auto* wide = reinterpret_cast<quint16*>(line) + 4 * x;
            for (int c = 0; c < 3; ++c)
                wide[c] = pixel[colours == 1 ? 0 : c];
            wide[3] = quint16(alpha);
        } else {
            const auto channel = [&](int c) { return eightBits(pixel[colours == 1 ? 0 : c]); };
            reinterpret_cast<QRgb*>(line)[x]
                = qPremultiply(qRgba(channel(0), channel(1), channel(2), eightBits(alpha)));
        }
    }
}

// The reduced picture in sRGB, premultiplied where it is transparent.
QImage toSrgb(QImage picture, const Layout& layout, const std::vector<uchar>& coverage)
{
    if (layout.deep)
        return ColourConversion::deepToSrgb(picture, layout.colour);
    ColourConversion::toSrgb(picture, layout.colour);
    if (layout.colour.model == ColourDescription::Model::cmyk && layout.alpha) {
        picture.convertTo(QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x]
                    = (line[x] & 0xffffffu) | quint32(coverage[size_t(y) * size_t(picture.width()) + size_t(x)]) << 24;
        }
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    return picture;
}

// Turns stored rows into the reducer's samples: widened to 16 bits, the
// palette looked up, and with transparency each colour weighted by the
// coverage.
class PixelMaker {
public:
    PixelMaker(const Document& document, const Layout& layout)
        : m_document(document)
        , m_layout(layout)
        , m_blended(layout.alpha && blendedOverWhite(document))
        , m_planes(size_t(layout.channels), std::vector<quint32>(size_t(document.width)))
    {
        for (const std::vector<quint32>& plane : m_planes)
            m_pointers.push_back(plane.data());
        // A multichannel file with fewer than four channels has no ink in the rest.
        if (document.mode == Mode::multichannel) {
            for (int c = document.channels; c < 4; ++c)
                std::fill(m_planes[size_t(c)].begin(), m_planes[size_t(c)].end(), fullScale);
        }
    }

    // stored: the rows of the colour channels as stored (an index, for an
    // indexed file), then the coverage's.
    const quint32* const* samples(const uchar* const* stored)
    {
        const qint64 width = m_document.width;
        const int depth = m_document.depth;
        if (m_document.mode == Mode::indexed) {
            lookUp(stored[0]);
        } else {
            const int colours = std::min(coloursOf(m_document), m_layout.channels);
            for (int c = 0; c < colours; ++c)
                widen(stored[c], depth, width, m_planes[size_t(c)].data());
            if (m_layout.alpha)
                widen(stored[colours], depth, width, m_planes.back().data());
        }
        if (m_layout.alpha)
            weigh();
        return m_pointers.data();
    }

private:
    void lookUp(const uchar* index)
    {
        const uchar* palette = m_document.palette.data();
        for (qint64 x = 0; x < m_document.width; ++x) {
            const int entry = index[x];
            m_planes[0][size_t(x)] = palette[entry] * 257u;
            m_planes[1][size_t(x)] = palette[256 + entry] * 257u;
            m_planes[2][size_t(x)] = palette[512 + entry] * 257u;
            if (m_layout.alpha)
                m_planes[3][size_t(x)] = entry == m_document.transparentIndex ? 0 : fullScale;
        }
    }

    void weigh()
    {
        const quint32* alpha = m_planes.back().data();
        for (size_t c = 0; c + 1 < m_planes.size(); ++c) {
            quint32* samples = m_planes[c].data();
            // The colour blended over white is s = c·a + white·(1 − a); Lab's
            // white has its a and b in the middle.
            const bool middle = m_layout.colour.model == ColourDescription::Model::lab && c > 0;
            const qint64 white = !middle ? fullScale : m_document.depth == 8 ? 128 * 257 : 32768;
            for (qint64 x = 0; x < m_document.width; ++x) {
                const qint64 a = alpha[x];
                if (m_blended) {
                    const qint64 weighted = qint64(samples[x]) * fullScale - white * (qint64(fullScale) - a);
                    samples[x] = quint32(std::clamp<qint64>(weighted, 0, a * fullScale));
                } else {
                    samples[x] = quint32(qint64(samples[x]) * a);
                }
            }
        }
    }

    const Document& m_document;
    const Layout& m_layout;
    const bool m_blended;
    std::vector<std::vector<quint32>> m_planes;
    std::vector<const quint32*> m_pointers;
};

} // namespace

FormatDecode decodePsdComposite(int descriptor, int side)
{
    const Reader file(descriptor);
    char signature[4];
    if (!file.read(0, signature, 4) || std::memcmp(signature, "8BPS", 4) != 0)
        return {};
    const FormatDecode failed { FormatDecode::Outcome::failed, {} };
    const std::optional<Document> structure = readStructure(file);
    if (!structure)
        return failed;
    const Document& document = *structure;
    const QSize full { int(document.width), int(document.height) };
    if (side <= 0 && isHugePicture(full))
        return failed;
    const QSize target = side > 0 ? reducedDecodeSize(full, side) : full;

    const bool indexedTransparency
        = document.mode == Mode::indexed && document.transparentIndex >= 0 && document.transparentIndex < 256;
    const Layout layout = layoutOf(document, hasTransparency(document) || indexedTransparency);
    // Colour channels as stored (an index, or up to four inks of a
    // multichannel file), then the transparency, the first channel after them.
    const int colours = document.mode == Mode::indexed ? 1 : coloursOf(document);
    const bool coverageStored = layout.alpha && document.mode != Mode::indexed;
    const int stored = colours + (coverageStored ? 1 : 0);
    ChannelRows rows(file, document, stored);
    if (!rows.open())
        return failed;

    QImage picture(target, formatOf(layout));
    if (picture.isNull())
        return failed;
    std::vector<uchar> coverage;
    if (layout.alpha && layout.colour.model == ColourDescription::Model::cmyk)
        coverage.resize(size_t(target.width()) * size_t(target.height()));
    // Opaque 8-bit rows are summed as the bytes they are.
    const bool plainBytes = document.depth == 8 && !layout.alpha && document.mode != Mode::indexed;
    BoxReducer reducer(full, target, layout.channels, layout.alpha, plainBytes ? 257 : 1,
        [&](int row, const quint16* means) { store(layout, picture, coverage, row, means); });
    PixelMaker pixels(document, layout);
    std::vector<std::vector<uchar>> buffers(size_t(stored), std::vector<uchar>(size_t(document.rowBytes())));
    std::vector<const uchar*> storedRows(size_t(std::max(stored, layout.channels)));
    const std::vector<uchar> noInk(plainBytes && document.mode == Mode::multichannel ? size_t(document.width) : 0, 255);
    for (int c = stored; c < layout.channels; ++c)
        storedRows[size_t(c)] = noInk.data();
    for (qint64 y = 0; y < document.height; ++y) {
        if (!reducer.wants(int(y)))
            continue;
        for (int c = 0; c < stored; ++c) {
            storedRows[size_t(c)] = rows.row(c, y, buffers[size_t(c)]);
            if (!storedRows[size_t(c)])
                return failed;
        }
        if (plainBytes)
            reducer.addRow(int(y), storedRows.data());
        else
            reducer.addRow(int(y), pixels.samples(storedRows.data()));
    }
    reducer.finish();

    const QImage shown = toSrgb(std::move(picture), layout, coverage);
    if (shown.isNull())
        return failed;
    return { FormatDecode::Outcome::picture,
        { Orientation::upright(shown, document.orientation), Orientation::upright(full, document.orientation) } };
}
