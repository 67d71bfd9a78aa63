#include "formats/pngreduced.h"

#include "formats/colourconversion.h"
#include "formats/orientation.h"
#include "formats/rowshrinker.h"

#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <libdeflate.h>

namespace {

// Rows turned into pixels for each reduced row (all are unfiltered).
constexpr int rowsPerBox = 3;
// The inflated rows of a larger picture are not held in memory at once.
constexpr qint64 inflatedLimit = 256LL * 1024 * 1024;
// Buffers up to this size stay with the thread for the next file.
constexpr size_t keptBuffer = 32 * 1024 * 1024;

struct Buffers {
    std::vector<uchar> file;
    std::vector<uchar> compressed;
    std::vector<uchar> rows;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    ~Buffers() { libdeflate_free_decompressor(inflater); }
    void release()
    {
        for (std::vector<uchar>* buffer : { &file, &compressed, &rows }) {
            if (buffer->capacity() > keptBuffer)
                std::vector<uchar>().swap(*buffer);
        }
    }
};

bool readAll(int descriptor, std::vector<uchar>& into)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || status.st_size < 8 || status.st_size > inflatedLimit)
        return false;
    into.resize(size_t(status.st_size));
    size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(descriptor, into.data() + done, into.size() - done, off_t(done));
        if (got <= 0)
            break;
        done += size_t(got);
    }
    into.resize(done);
    return done >= 8;
}

quint32 big32(const uchar* p) { return qFromBigEndian<quint32>(p); }

int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes one row's filter in place; prior is the row above, unfiltered (zeros
// for the first). False for an unknown filter type.
bool unfilter(int type, uchar* row, const uchar* prior, size_t length, size_t pixel)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (size_t i = pixel; i < length; ++i)
            row[i] = uchar(row[i] + row[i - pixel]);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i)
            row[i] = uchar(row[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < pixel && i < length; ++i)
            row[i] = uchar(row[i] + (prior[i] >> 1));
        for (size_t i = pixel; i < length; ++i)
            row[i] = uchar(row[i] + ((row[i - pixel] + prior[i]) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < pixel && i < length; ++i)
            row[i] = uchar(row[i] + prior[i]);
        for (size_t i = pixel; i < length; ++i)
            row[i] = uchar(row[i] + paeth(row[i - pixel], prior[i], prior[i - pixel]));
        return true;
    default:
        return false;
    }
}

// A zlib stream inflated into a buffer that grows up to limit; empty when it
// does not inflate within it.
QByteArray inflated(libdeflate_decompressor* inflater, const uchar* data, size_t length, size_t limit)
{
    for (size_t room = 64 * 1024; room <= limit; room *= 4) {
        QByteArray made(qsizetype(room), Qt::Uninitialized);
        size_t filled = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(inflater, data, length, made.data(), room, &filled);
        if (result == LIBDEFLATE_SUCCESS) {
            made.truncate(qsizetype(filled));
            return made;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE)
            return {};
    }
    return {};
}

// An iCCP chunk's profile: a name of 1 to 79 bytes, its end, the compression
// method (0, zlib) and the compressed profile. Empty when it does not inflate.
QByteArray embeddedProfile(libdeflate_decompressor* inflater, const uchar* data, size_t length)
{
    // Profiles hold a few kilobytes, rarely a megabyte; beyond that it is not one.
    constexpr size_t largestProfile = 4 * 1024 * 1024;
    const uchar* end = static_cast<const uchar*>(std::memchr(data, 0, std::min<size_t>(length, 80)));
    if (!end || end == data || size_t(end - data) + 2 > length || end[1] != 0)
        return {};
    const uchar* compressed = end + 2;
    return inflated(inflater, compressed, length - size_t(compressed - data), largestProfile);
}

// ImageMagick keeps a PNG's EXIF as text, keyword "Raw profile type exif":
// a line break, the name "exif", a line break, the byte count after
// spaces, a line break and the bytes in hexadecimal over many lines. The
// orientation it holds, 1 when it holds none.
int orientationFromRawProfile(const uchar* text, size_t length)
{
    // EXIF blocks are at most 64 kilobytes, as in a JPEG's APP1 marker.
    constexpr size_t largestExif = 65536;
    size_t at = 0;
    for (int breaks = 0; at < length && breaks < 2; ++at)
        breaks += text[at] == '\n';
    while (at < length && text[at] == ' ')
        ++at;
    size_t count = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9' && count <= largestExif; ++at)
        count = count * 10 + size_t(text[at] - '0');
    count = std::min(count, largestExif);
    std::vector<uchar> bytes;
    bytes.reserve(count);
    int high = -1;
    for (; at < length && bytes.size() < count; ++at) {
        const uchar c = text[at];
        const int digit = c >= '0' && c <= '9'       ? c - '0'
            : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                     : -1;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(uchar(high << 4 | digit));
            high = -1;
        }
    }
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "Exif\0\0", 6) == 0)
        return Orientation::fromExif(bytes.data(), bytes.size());
    return Orientation::fromTiff(bytes.data(), bytes.size());
}

// The orientation in a tEXt or zTXt chunk, when it is ImageMagick's EXIF
// text; 0 for any other text.
int orientationFromText(libdeflate_decompressor* inflater, const uchar* data, size_t length, bool compressed)
{
    static constexpr char keyword[] = "Raw profile type exif";
    if (length < sizeof keyword || std::memcmp(data, keyword, sizeof keyword) != 0)
        return 0;
    const uchar* text = data + sizeof keyword;
    const size_t textLength = length - sizeof keyword;
    if (!compressed)
        return orientationFromRawProfile(text, textLength);
    // The compression method (0, zlib), then the stream.
    if (textLength < 1 || text[0] != 0)
        return 0;
    const QByteArray plain = inflated(inflater, text + 1, textLength - 1, 1024 * 1024);
    return orientationFromRawProfile(reinterpret_cast<const uchar*>(plain.constData()), size_t(plain.size()));
}

// How a row's samples become pixels: the colour type, depth, palette and
// transparency of one file.
struct Samples {
    int type = -1;
    int depth = 0;
    int channels = 0;
    // Every index has an entry: those beyond the file's palette are the grey
    // of their own value, as Pillow shows them (libpng's are black,
    // ImageMagick refuses the file).
    QRgb palette[256];
    int transparentGrey = -1;
    bool colourKey = false;
    int key[3] = {};
};

// count pixels of an unfiltered row to 0xAARRGGBB, 16-bit samples by their
// high byte. One loop for each layout: this runs for every pixel of every
// row a reduction keeps.
void toPixels(const Samples& samples, const uchar* p, quint32 count, QRgb* line)
{
    const int depth = samples.depth;
    const int step = depth / 8; // bytes a sample, 0 below 8 bits
    const int transparentGrey = samples.transparentGrey;
    if (depth < 8) {
        const int greyMax = (1 << depth) - 1;
        for (quint32 x = 0; x < count; ++x) {
            const int bit = int(x) * depth;
            const int value = (p[bit >> 3] >> (8 - depth - (bit & 7))) & greyMax;
            if (samples.type == 3) {
                line[x] = samples.palette[value];
            } else {
                const int grey = value * 255 / greyMax;
                line[x] = qRgba(grey, grey, grey, value == transparentGrey ? 0 : 255);
            }
        }
        return;
    }
    const size_t pixel = size_t(samples.channels) * step;
    switch (samples.type) {
    case 0:
        for (quint32 x = 0; x < count; ++x, p += pixel)
            line[x] = qRgba(p[0], p[0], p[0], (step == 2 ? p[0] << 8 | p[1] : p[0]) == transparentGrey ? 0 : 255);
        break;
    case 2:
        if (samples.colourKey) {
            const int red = samples.key[0], green = samples.key[1], blue = samples.key[2];
            for (quint32 x = 0; x < count; ++x, p += pixel) {
                const bool hidden = (step == 2 ? p[0] << 8 | p[1] : p[0]) == red
                    && (step == 2 ? p[2] << 8 | p[3] : p[1]) == green && (step == 2 ? p[4] << 8 | p[5] : p[2]) == blue;
                line[x] = qRgba(p[0], p[step], p[2 * step], hidden ? 0 : 255);
            }
        } else {
            for (quint32 x = 0; x < count; ++x, p += pixel)
                line[x] = qRgb(p[0], p[step], p[2 * step]);
        }
        break;
    case 3:
        for (quint32 x = 0; x < count; ++x)
            line[x] = samples.palette[p[x]];
        break;
    case 4:
        for (quint32 x = 0; x < count; ++x, p += pixel)
            line[x] = qRgba(p[0], p[0], p[0], p[step]);
        break;
    default:
        for (quint32 x = 0; x < count; ++x, p += pixel)
            line[x] = qRgba(p[0], p[step], p[2 * step], p[3 * step]);
        break;
    }
}

// count pixels of an unfiltered row of 16-bit samples (grey, RGB, grey and
// alpha, RGBA) to 16-bit R, G, B, A.
void toDeepPixels(const Samples& samples, const uchar* p, quint32 count, QRgba64* line)
{
    const auto sample = [](const uchar* s, int i) { return quint16(s[2 * i] << 8 | s[2 * i + 1]); };
    for (quint32 x = 0; x < count; ++x) {
        const uchar* s = p + size_t(x) * samples.channels * 2;
        switch (samples.type) {
        case 0: {
            const quint16 grey = sample(s, 0);
            line[x] = QRgba64::fromRgba64(grey, grey, grey, grey == samples.transparentGrey ? 0 : 65535);
            break;
        }
        case 2: {
            const bool hidden = samples.colourKey && sample(s, 0) == samples.key[0] && sample(s, 1) == samples.key[1]
                && sample(s, 2) == samples.key[2];
            line[x] = QRgba64::fromRgba64(sample(s, 0), sample(s, 1), sample(s, 2), hidden ? 0 : 65535);
            break;
        }
        case 4:
            line[x] = QRgba64::fromRgba64(sample(s, 0), sample(s, 0), sample(s, 0), sample(s, 1));
            break;
        default:
            line[x] = QRgba64::fromRgba64(sample(s, 0), sample(s, 1), sample(s, 2), sample(s, 3));
            break;
        }
    }
}

// Where an interlaced picture's seven passes (Adam7) take their pixels:
// first column and row, then every so many columns and rows.
struct Pass {
    quint32 column, row, columnStep, rowStep;
};
constexpr Pass adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 },
    { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
constexpr Pass wholePass[] = { { 0, 0, 1, 1 } };

quint32 passSpan(quint32 size, quint32 start, quint32 step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

// The rows' bytes, filter bytes included, of a picture stored in passes.
qint64 storedBytes(std::span<const Pass> passes, quint32 width, quint32 height, int bitsPerPixel)
{
    qint64 bytes = 0;
    for (const Pass& pass : passes) {
        const quint32 columns = passSpan(width, pass.column, pass.columnStep);
        const quint32 rows = passSpan(height, pass.row, pass.rowStep);
        if (columns > 0)
            bytes += (qint64(columns) * bitsPerPixel / 8 + (qint64(columns) * bitsPerPixel % 8 != 0) + 1) * rows;
    }
    return bytes;
}

// Unfilters every pass's rows and puts their pixels in place in a whole
// picture of width columns. False for an unknown filter type.
template <typename Pixel, typename Convert>
bool gatherPasses(std::span<const Pass> passes, uchar* rows, quint32 width, quint32 height, int bitsPerPixel,
    Pixel* whole, Convert convert)
{
    const size_t pixel = std::max(1, bitsPerPixel / 8);
    std::vector<uchar> zeros((size_t(width) * bitsPerPixel + 7) / 8, 0);
    std::vector<Pixel> line(width);
    for (const Pass& pass : passes) {
        const quint32 columns = passSpan(width, pass.column, pass.columnStep);
        const quint32 passRows = passSpan(height, pass.row, pass.rowStep);
        if (columns == 0)
            continue;
        const size_t rowBytes = (size_t(columns) * bitsPerPixel + 7) / 8;
        const uchar* prior = zeros.data();
        for (quint32 i = 0; i < passRows; ++i, rows += rowBytes + 1) {
            if (!unfilter(rows[0], rows + 1, prior, rowBytes, pixel))
                return false;
            prior = rows + 1;
            convert(rows + 1, columns, line.data());
            Pixel* target = whole + size_t(pass.row + i * pass.rowStep) * width + pass.column;
            for (quint32 x = 0; x < columns; ++x)
                target[size_t(x) * pass.columnStep] = line[x];
        }
    }
    return true;
}

// A whole Format_RGBA64 picture reduced to target by box means,
// premultiplied as they are summed (as RowShrinker reduces 8-bit rows).
QImage boxMeans(const QImage& whole, QSize target)
{
    QImage result(target, QImage::Format_RGBA64_Premultiplied);
    if (result.isNull())
        return {};
    const qint64 width = whole.width();
    const qint64 height = whole.height();
    for (int y = 0; y < target.height(); ++y) {
        const int top = int(y * height / target.height());
        const int bottom = int((y + 1) * height / target.height());
        auto* out = reinterpret_cast<QRgba64*>(result.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const int left = int(x * width / target.width());
            const int right = int((x + 1) * width / target.width());
            quint64 red = 0, green = 0, blue = 0, opacity = 0;
            for (int row = top; row < bottom; ++row) {
                const auto* in = reinterpret_cast<const QRgba64*>(whole.constScanLine(row));
                for (int column = left; column < right; ++column) {
                    const quint64 a = in[column].alpha();
                    red += in[column].red() * a;
                    green += in[column].green() * a;
                    blue += in[column].blue() * a;
                    opacity += a;
                }
            }
            const quint64 count = quint64(bottom - top) * quint64(right - left);
            out[x] = QRgba64::fromRgba64(quint16(red / (count * 65535)), quint16(green / (count * 65535)),
                quint16(blue / (count * 65535)), quint16(opacity / count));
        }
    }
    return result;
}

} // namespace

FormatDecode decodePngReduced(int descriptor, int side)
{
    thread_local Buffers buffers;
    struct Release {
        ~Release() { buffers.release(); }
    } release;
    const FormatDecode unsupported { FormatDecode::Outcome::unsupported, {} };
    std::vector<uchar>& file = buffers.file;
    if (!readAll(descriptor, file))
        return {};
    if (std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
        return {};

    quint32 width = 0, height = 0;
    Samples samples;
    int& depth = samples.depth;
    int& type = samples.type;
    bool interlaced = false;
    int paletteSize = 0;
    std::vector<uchar> transparency;
    int orientation = 0;
    ColourDescription colour;
    std::vector<uchar>& compressed = buffers.compressed;
    compressed.clear();
    size_t at = 8;
    bool header = false;
    while (at + 8 <= file.size()) {
        quint32 length = big32(&file[at]);
        const uchar* kind = &file[at + 4];
        const uchar* data = &file[at + 8];
        if (length > file.size() - at - 8) {
            // A file cut short in its last image data chunk: its data may
            // still be whole, as it is when only the chunk's length is wrong.
            if (std::memcmp(kind, "IDAT", 4) != 0)
                break;
            length = quint32(file.size() - at - 8);
        }
        if (std::memcmp(kind, "IHDR", 4) == 0 && length >= 13) {
            width = big32(data);
            height = big32(data + 4);
            depth = data[8];
            type = data[9];
            // Compression and filter method 0; interlaced or not.
            if (data[10] != 0 || data[11] != 0 || data[12] > 1)
                return unsupported;
            interlaced = data[12] == 1;
            header = true;
        } else if (!header) {
            return unsupported;
        } else if (std::memcmp(kind, "PLTE", 4) == 0) {
            paletteSize = int(std::min<quint32>(256, length / 3));
            for (int i = 0; i < paletteSize; ++i)
                samples.palette[i] = qRgb(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
        } else if (std::memcmp(kind, "tRNS", 4) == 0) {
            transparency.assign(data, data + length);
        } else if (std::memcmp(kind, "iCCP", 4) == 0) {
            colour.iccProfile = embeddedProfile(buffers.inflater, data, length);
        } else if (std::memcmp(kind, "sRGB", 4) == 0) {
            colour.srgb = true;
        } else if (std::memcmp(kind, "gAMA", 4) == 0 && length >= 4) {
            colour.gamma = int(std::min<quint32>(big32(data), 100000000));
        } else if (std::memcmp(kind, "cHRM", 4) == 0 && length >= 32) {
            const auto at = [&](int i) { return big32(data + 4 * i) / 100000.0; };
            colour.chromaticities
                = ColourDescription::Chromaticities { at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7) };
        } else if (std::memcmp(kind, "eXIf", 4) == 0) {
            orientation = Orientation::fromTiff(data, length);
        } else if (orientation == 0 && (std::memcmp(kind, "tEXt", 4) == 0 || std::memcmp(kind, "zTXt", 4) == 0)) {
            orientation = orientationFromText(buffers.inflater, data, length, kind[0] == 'z');
        } else if (std::memcmp(kind, "IDAT", 4) == 0) {
            compressed.insert(compressed.end(), data, data + length);
        } else if (std::memcmp(kind, "IEND", 4) == 0) {
            break;
        }
        at += size_t(length) + 12;
    }
    orientation = std::max(orientation, 1);
    if (!header || width < 1 || height < 1 || width > 1000000 || height > 1000000 || compressed.empty())
        return unsupported;
    // Samples a pixel, by colour type; the depths each allows.
    int& channels = samples.channels;
    switch (type) {
    case 0:
        channels = 1;
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
            return unsupported;
        break;
    case 2:
        channels = 3;
        break;
    case 3:
        channels = 1;
        if (depth > 8 || paletteSize == 0)
            return unsupported;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return unsupported;
    }
    if (type != 0 && type != 3 && depth != 8 && depth != 16)
        return unsupported;
    if (type == 3 && depth != 1 && depth != 2 && depth != 4 && depth != 8)
        return unsupported;
    const int bitsPerPixel = channels * depth;
    const size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
    const size_t pixel = std::max<size_t>(1, size_t(channels) * depth / 8);
    const std::span<const Pass> passes = interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(wholePass);
    const qint64 stored = interlaced ? storedBytes(passes, width, height, bitsPerPixel) : qint64(rowBytes + 1) * height;
    if (stored > inflatedLimit)
        return unsupported;

    std::vector<uchar>& rows = buffers.rows;
    rows.resize(size_t(stored));
    size_t inflated = 0;
    if (libdeflate_zlib_decompress(
            buffers.inflater, compressed.data(), compressed.size(), rows.data(), rows.size(), &inflated)
        != LIBDEFLATE_SUCCESS)
        return unsupported;
    // Rows the data did not reach are black.
    std::memset(rows.data() + inflated, 0, rows.size() - inflated);

    const bool alpha = type == 4 || type == 6 || !transparency.empty();
    // The palette's own transparency, or the one grey or colour value that is.
    if (type == 3) {
        for (int i = paletteSize; i < 256; ++i)
            samples.palette[i] = qRgb(i, i, i);
        for (size_t i = 0; i < transparency.size() && i < size_t(paletteSize); ++i) {
            const QRgb entry = samples.palette[i];
            samples.palette[i] = qRgba(qRed(entry), qGreen(entry), qBlue(entry), transparency[i]);
        }
    }
    samples.transparentGrey = type == 0 && transparency.size() >= 2 ? (transparency[0] << 8 | transparency[1]) : -1;
    samples.colourKey = type == 2 && transparency.size() >= 6;
    if (samples.colourKey) {
        for (int i = 0; i < 3; ++i)
            samples.key[i] = transparency[size_t(2 * i)] << 8 | transparency[size_t(2 * i + 1)];
    }
    if (type == 0 || type == 4)
        colour.model = ColourDescription::Model::grey;

    const QSize full { int(width), int(height) };
    const QSize target = side > 0 ? reducedDecodeSize(full, side) : full;
    QImage picture;
    // 16-bit values whose colours are not sRGB keep their depth through the
    // conversion, which would otherwise stretch 8-bit steps apart.
    const bool deep = depth == 16 && type != 3 && qint64(width) * height * 8 <= inflatedLimit
        && ColourConversion::convertsValues(colour);
    if (deep) {
        QImage whole(full, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        if (whole.isNull()
            || !gatherPasses(passes, rows.data(), width, height, bitsPerPixel, reinterpret_cast<QRgba64*>(whole.bits()),
                [&](const uchar* p, quint32 count, QRgba64* line) { toDeepPixels(samples, p, count, line); }))
            return unsupported;
        if (target != full) {
            // Qt 6.4's smooth scaling of 64-bit pixels with alpha saturates
            // the colours of nearly clear pixels: those go by box means.
            whole = alpha ? boxMeans(whole, target)
                          : whole.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        picture = ColourConversion::deepToSrgb(whole, colour);
    } else {
        RowShrinker shrinker(full, target, alpha);
        shrinker.sampleRows(rowsPerBox);
        if (interlaced) {
            // The passes spread every row over the data: the whole picture
            // is gathered first.
            if (qint64(width) * height * 4 > inflatedLimit)
                return unsupported;
            std::vector<QRgb> whole(size_t(width) * height);
            if (!gatherPasses(passes, rows.data(), width, height, bitsPerPixel, whole.data(),
                    [&](const uchar* p, quint32 count, QRgb* line) { toPixels(samples, p, count, line); }))
                return unsupported;
            for (quint32 y = 0; y < height; ++y) {
                if (shrinker.wants(int(y)))
                    shrinker.addRow(int(y), whole.data() + size_t(y) * width);
            }
        } else {
            std::vector<uchar> zeros(rowBytes, 0);
            std::vector<QRgb> line(static_cast<size_t>(width));
            const uchar* prior = zeros.data();
            for (quint32 y = 0; y < height; ++y) {
                uchar* row = rows.data() + size_t(y) * (rowBytes + 1);
                if (!unfilter(row[0], row + 1, prior, rowBytes, pixel))
                    return unsupported;
                prior = row + 1;
                if (!shrinker.wants(int(y)))
                    continue;
                toPixels(samples, row + 1, width, line.data());
                shrinker.addRow(int(y), line.data());
            }
        }
        picture = shrinker.result();
        if (!picture.isNull())
            ColourConversion::toSrgb(picture, colour);
    }
    if (picture.isNull())
        return { FormatDecode::Outcome::failed, {} };
    return { FormatDecode::Outcome::picture,
        { Orientation::upright(picture, orientation), Orientation::upright(full, orientation) } };
}
