#include "catalogue/packedthumbnail.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <libdeflate.h>

namespace {

// kind, ratio in quarters, width, height, and the place: x, y, width, height.
constexpr int headerBytes = 14;

// The JPEG quantisation step of every frequency, luminance and colour alike.
// An even step keeps the error even over the frequencies, which is what a
// mean squared error counts; each step more loses about 1.2 dB and saves a
// tenth of the bytes. Thumbnails of 100 pixels (crops of scikit-image's
// photographs, bench_scan's set) keep 42 dB on average and above 40 dB each
// at 5; those of 200 pixels and more are reduced less from their photograph,
// smoother, and keep as much at 6.
unsigned jpegStep(int side) { return side >= 200 ? 6 : 5; }

// Pixels of an RGB32 picture, as libjpeg-turbo reads and writes them.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE rgb32Space = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE rgb32Space = JCS_EXT_XRGB;
#endif

constexpr QRgb black = 0xff000000;

void put16(QByteArray& bytes, int value)
{
    const quint16 le = qToLittleEndian(quint16(value));
    bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
}

int get16(const QByteArray& bytes, int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }

// The smallest rectangle holding every pixel that is not black; empty when
// the whole picture is black.
QRect litArea(const QImage& image)
{
    const int width = image.width();
    int left = width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < width && (line[first] | 0xff000000) == black)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while ((line[last] | 0xff000000) == black)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The colours of the area, in order, when there are at most 256, else none.
// A photograph gives up within its first few hundred pixels; the colours
// seen go into a small open hash table (a colour is never 0: its alpha is
// set), so each new one costs a probe, not an insertion into a sorted list.
std::vector<QRgb> fewColours(const QImage& image, QRect area)
{
    constexpr int slotBits = 10;
    constexpr unsigned slots = 1u << slotBits;
    std::array<QRgb, slots> seen {};
    std::vector<QRgb> colours;
    QRgb last = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb colour = line[x] | 0xff000000;
            if (colour == last)
                continue;
            last = colour;
            unsigned slot = (colour * 0x9e3779b1u) >> (32 - slotBits);
            while (seen[slot] != 0 && seen[slot] != colour)
                slot = (slot + 1) & (slots - 1);
            if (seen[slot] == colour)
                continue;
            if (colours.size() == 256)
                return {};
            seen[slot] = colour;
            colours.push_back(colour);
        }
    }
    std::sort(colours.begin(), colours.end());
    return colours;
}

// Flat: a quarter of the pixels or more repeat their left neighbour exactly,
// as in screenshots and drawings (a flat area over a gradient too), and in
// a photograph's smooth sky; grain and shading almost never do.
bool isFlat(const QImage& image, QRect area)
{
    qint64 repeats = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left() + 1; x <= area.right(); ++x)
            repeats += ((line[x] ^ line[x - 1]) & 0xffffff) == 0;
    }
    return repeats * 4 >= qint64(area.width()) * area.height();
}

// libjpeg reports errors through a call that must not return.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;

    static void failed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
    static void quiet(j_common_ptr, int) { }

    JpegError()
    {
        jpeg_std_error(&manager);
        manager.error_exit = failed;
        manager.emit_message = quiet;
    }
};

// The compressor's settings for every thumbnail: 4:4:4, the even step, the
// standard Huffman tables.
void setUp(jpeg_compress_struct& info, unsigned step)
{
    info.in_color_space = rgb32Space;
    info.input_components = 4;
    jpeg_set_defaults(&info);
    std::array<unsigned, DCTSIZE2> steps;
    steps.fill(step);
    jpeg_add_quant_table(&info, 0, steps.data(), 100, TRUE);
    jpeg_add_quant_table(&info, 1, steps.data(), 100, TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.write_JFIF_header = FALSE;
    info.dct_method = JDCT_ISLOW;
}

// Runs write on a compressor set up for the step and writing to memory; the
// bytes written, or none when libjpeg failed.
template <typename Write> std::optional<QByteArray> compressed(unsigned step, QSize size, Write write)
{
    jpeg_compress_struct info {};
    JpegError error;
    info.err = &error.manager;
    unsigned char* out = nullptr;
    unsigned long length = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return std::nullopt;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    setUp(info, step);
    write(info);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(length));
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// The tables every stored JPEG of the step leaves out, as a tables-only
// stream.
QByteArray makeJpegTables(unsigned step)
{
    return compressed(step, QSize(), [](jpeg_compress_struct& info) {
        jpeg_write_tables(&info);
    }).value_or(QByteArray());
}

const QByteArray& jpegTables(unsigned step)
{
    static const QByteArray five = makeJpegTables(5);
    static const QByteArray six = makeJpegTables(6);
    return step == 5 ? five : six;
}

bool jpegCompress(const QImage& image, QRect area, QByteArray& into)
{
    const std::optional<QByteArray> bytes
        = compressed(jpegStep(image.width()), area.size(), [&](jpeg_compress_struct& info) {
              jpeg_suppress_tables(&info, TRUE);
              jpeg_start_compress(&info, FALSE);
              while (info.next_scanline < info.image_height) {
                  auto* row = const_cast<JSAMPROW>(
                      image.constScanLine(area.top() + int(info.next_scanline)) + 4 * area.left());
                  jpeg_write_scanlines(&info, &row, 1);
              }
              jpeg_finish_compress(&info);
          });
    if (!bytes)
        return false;
    into.append(*bytes);
    return true;
}

bool jpegDecompress(const char* data, qsizetype length, QImage& into, QRect area)
{
    const QByteArray& tables = jpegTables(jpegStep(into.width()));
    jpeg_decompress_struct info {};
    JpegError error;
    info.err = &error.manager;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(tables.constData()), (unsigned long)(tables.size()));
    jpeg_read_header(&info, FALSE);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data), (unsigned long)(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width != JDIMENSION(area.width())
        || info.image_height != JDIMENSION(area.height())) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = rgb32Space;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = into.scanLine(area.top() + int(info.output_scanline)) + 4 * area.left();
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Lossless rows: one byte of filter (PNG's: none, left, up, average, Paeth)
// and the row's samples, three a pixel (blue, green, red) or one (a palette
// number). Colour rows take the filter with the smallest sum of residues,
// as PNG encoders choose; palette numbers are not filtered.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

int predict(int filter, const quint8* row, const quint8* above, int i, int step)
{
    const int a = i >= step ? row[i - step] : 0;
    const int b = above[i];
    const int c = i >= step ? above[i - step] : 0;
    switch (filter) {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        return (a + b) / 2;
    case 4:
        return paeth(a, b, c);
    default:
        return 0;
    }
}

// palette: the area's colours (fewColours), or none for rows of colours.
bool losslessCompress(const QImage& image, QRect area, const std::vector<QRgb>& palette, QByteArray& into)
{
    const int step = palette.empty() ? 3 : 1;
    const int rowBytes = area.width() * step;
    std::vector<quint8> rows;
    rows.reserve(size_t(rowBytes + 1) * area.height());
    const auto rowLength = static_cast<size_t>(rowBytes);
    std::vector<quint8> above(rowLength, 0), row(rowLength), residues(rowLength), best(rowLength);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            const QRgb colour = line[x] | 0xff000000;
            if (step == 1) {
                row[size_t(x)] = quint8(std::lower_bound(palette.begin(), palette.end(), colour) - palette.begin());
            } else {
                row[size_t(3 * x)] = quint8(qBlue(colour));
                row[size_t(3 * x + 1)] = quint8(qGreen(colour));
                row[size_t(3 * x + 2)] = quint8(qRed(colour));
            }
        }
        int bestFilter = 0;
        qint64 bestSum = -1;
        for (int filter = 0; filter < (step == 1 ? 1 : 5); ++filter) {
            qint64 sum = 0;
            for (int i = 0; i < rowBytes; ++i) {
                const quint8 residue = quint8(row[size_t(i)] - predict(filter, row.data(), above.data(), i, step));
                residues[size_t(i)] = residue;
                sum += residue < 128 ? residue : 256 - residue;
            }
            if (bestSum < 0 || sum < bestSum) {
                bestSum = sum;
                bestFilter = filter;
                best.swap(residues);
            }
        }
        rows.push_back(quint8(bestFilter));
        rows.insert(rows.end(), best.begin(), best.end());
        above.swap(row);
    }

    into.append(char(palette.size() == 0 ? 0 : palette.size() - 1));
    into.append(char(palette.empty() ? 0 : 1));
    for (QRgb colour : palette) {
        into.append(char(qRed(colour)));
        into.append(char(qGreen(colour)));
        into.append(char(qBlue(colour)));
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (!compressor)
        return false;
    const qsizetype start = into.size();
    into.resize(start + qsizetype(libdeflate_deflate_compress_bound(compressor, rows.size())));
    const size_t length = libdeflate_deflate_compress(
        compressor, rows.data(), rows.size(), into.data() + start, size_t(into.size() - start));
    libdeflate_free_compressor(compressor);
    into.resize(start + qsizetype(length));
    return length > 0;
}

bool losslessDecompress(const char* data, qsizetype length, QImage& into, QRect area)
{
    if (length < 2)
        return false;
    const int colours = quint8(data[0]) + 1;
    const bool paletted = data[1] == 1;
    const int paletteBytes = paletted ? 3 * colours : 0;
    if (length < 2 + paletteBytes)
        return false;
    const auto* palette = reinterpret_cast<const quint8*>(data + 2);
    const int step = paletted ? 1 : 3;
    const int rowBytes = area.width() * step;
    std::vector<quint8> rows(size_t(rowBytes + 1) * area.height());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor)
        return false;
    const libdeflate_result result = libdeflate_deflate_decompress(
        decompressor, data + 2 + paletteBytes, size_t(length - 2 - paletteBytes), rows.data(), rows.size(), nullptr);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS)
        return false;
    const auto rowLength = static_cast<size_t>(rowBytes);
    std::vector<quint8> above(rowLength, 0), row(rowLength);
    for (int y = 0; y < area.height(); ++y) {
        const quint8* stored = rows.data() + size_t(rowBytes + 1) * y;
        const int filter = stored[0];
        if (filter > 4 || (paletted && filter != 0))
            return false;
        for (int i = 0; i < rowBytes; ++i)
            row[size_t(i)] = quint8(stored[1 + i] + predict(filter, row.data(), above.data(), i, step));
        auto* line = reinterpret_cast<QRgb*>(into.scanLine(area.top() + y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            if (paletted) {
                const int number = row[size_t(x)];
                if (number >= colours)
                    return false;
                line[x] = qRgb(palette[3 * number], palette[3 * number + 1], palette[3 * number + 2]);
            } else {
                line[x] = qRgb(row[size_t(3 * x + 2)], row[size_t(3 * x + 1)], row[size_t(3 * x)]);
            }
        }
        above.swap(row);
    }
    return true;
}

} // namespace

PackedThumbnail PackedThumbnail::pack(const QImage& thumbnail)
{
    if (thumbnail.isNull() || thumbnail.width() > 0xffff || thumbnail.height() > 0xffff)
        return {};
    const QImage image = thumbnail.format() == QImage::Format_RGB32
        ? thumbnail
        : thumbnail.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB32);
    const QRect area = litArea(image);
    Kind kind = Kind::Black;
    QByteArray payload;
    if (!area.isEmpty()) {
        kind = Kind::Jpeg;
        if (!jpegCompress(image, area, payload))
            return {};
        // Flat areas or few colours: a screenshot or a drawing, whose edges
        // JPEG would ring, is kept without loss; so is anything else where
        // that costs little more. A photograph with a smooth sky or of grey
        // shades takes far less as JPEG, and has no edges to ring.
        const std::vector<QRgb> palette = fewColours(image, area);
        QByteArray exact;
        if ((isFlat(image, area) || !palette.empty()) && losslessCompress(image, area, palette, exact)
            && exact.size() * 2 <= payload.size() * 3) {
            kind = Kind::Lossless;
            payload = exact;
        }
    }
    PackedThumbnail packed;
    QByteArray& bytes = packed.m_bytes;
    bytes.reserve(headerBytes + payload.size());
    bytes.append(char(kind));
    bytes.append(char(std::clamp(int(image.devicePixelRatio() * 4 + 0.5), 1, 255)));
    put16(bytes, image.width());
    put16(bytes, image.height());
    put16(bytes, area.x());
    put16(bytes, area.y());
    put16(bytes, area.width());
    put16(bytes, area.height());
    bytes.append(payload);
    return packed;
}

PackedThumbnail PackedThumbnail::copy() const
{
    PackedThumbnail copied;
    copied.m_bytes = QByteArray(m_bytes.constData(), m_bytes.size());
    return copied;
}

PackedThumbnail::Kind PackedThumbnail::kind() const { return isNull() ? Kind::Black : Kind(m_bytes.at(0)); }

QRect PackedThumbnail::place() const
{
    if (isNull())
        return {};
    return QRect(get16(m_bytes, 6), get16(m_bytes, 8), get16(m_bytes, 10), get16(m_bytes, 12));
}

QImage PackedThumbnail::unpack() const
{
    if (isNull())
        return {};
    QImage image(get16(m_bytes, 2), get16(m_bytes, 4), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(quint8(m_bytes.at(1)) / 4.0);
    const QRect area = place();
    const char* data = m_bytes.constData() + headerBytes;
    const qsizetype length = m_bytes.size() - headerBytes;
    switch (kind()) {
    case Kind::Black:
        image.fill(black);
        return image;
    case Kind::Jpeg:
    case Kind::Lossless:
        break;
    }
    // Only the part around the place is filled; the place is written over.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (y < area.top() || y > area.bottom()) {
            std::fill(line, line + image.width(), black);
        } else {
            std::fill(line, line + area.left(), black);
            std::fill(line + area.right() + 1, line + image.width(), black);
        }
    }
    const bool made = kind() == Kind::Jpeg ? jpegDecompress(data, length, image, area)
                                           : losslessDecompress(data, length, image, area);
    return made ? image : QImage();
}
