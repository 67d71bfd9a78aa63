/*
 * Shrinks a picture that arrives row by row, top to bottom, by averaging each output pixel's box
 * of source pixels. The constructor precomputes box edges in m_columnEnd and m_rowStart. addRow
 * adds each row into per-column sums for the band (output row) being gathered, and moves to a new
 * band when a row of a later band arrives. result() flushes the bands still open. Because m_band
 * and m_sums carry over between calls, rows must come in rising order, and a row from a band
 * already flushed is dropped.
 */
#include "formats/rowshrinker.h"

#include <algorithm>

RowShrinker::RowShrinker(QSize source, QSize target, bool alpha)
    : m_source(source)
    , m_target(target.boundedTo(source).expandedTo(QSize(1, 1)))
    , m_alpha(alpha)
{
    const int sw = m_source.width();
    const int sh = m_source.height();
    const int tw = m_target.width();
    const int th = m_target.height();
    m_columnEnd.resize(tw);
    for (int x = 0; x < tw; ++x)
        m_columnEnd[x] = int(qint64(x + 1) * sw / tw);
    m_rowStart.resize(th + 1);
    for (int y = 0; y <= th; ++y)
        m_rowStart[y] = int(qint64(y) * sh / th);
    m_sums.assign(size_t(tw) * 4, 0);
    m_result = QImage(m_target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

RowShrinker RowShrinker::ofFourChannels(QSize source, QSize target)
{
    RowShrinker shrinker(source, target, false);
    shrinker.m_fourChannels = true;
    // The constructor already built an RGB32 image, so it is replaced here by one that keeps all
    // four bytes.
    shrinker.m_result = QImage(shrinker.m_target, QImage::Format_RGBA8888);
    return shrinker;
}

bool RowShrinker::wants(int y) const
{
    if (m_rowsPerBox <= 0)
        return true;
    // This is the output row whose box holds y. With 10 rows to 3, row 2 gives (3*3-1)/10 = 0 and
    // row 3 gives (4*3-1)/10 = 1, matching m_rowStart.
    const int band = int((qint64(y + 1) * m_target.height() - 1) / m_source.height());
    const int start = m_rowStart[band];
    const int height = m_rowStart[band + 1] - start;
    if (height <= m_rowsPerBox)
        return true;
    // The rows at the middles of rowsPerBox equal parts of the box.
    const int offset = y - start;
    const int part = int(qint64(offset) * m_rowsPerBox / height);
    // For a box 4 rows high with 2 rows per box, only offsets 1 and 3 pass.
    return offset == int((qint64(2 * part + 1) * height) / (2 * m_rowsPerBox));
}

void RowShrinker::addRow(int y, const QRgb* row)
{
    if (y < 0 || y >= m_source.height())
        return;
    const int band = int((qint64(y + 1) * m_target.height() - 1) / m_source.height());
    // Bands skipped entirely are flushed too, so they come out as empty boxes.
    while (m_band < band)
        flushBand();
    if (band < m_band)
        return;
    if (m_target == m_source) {
        copyRow(y, row);
        return;
    }
    const uchar* pixels = reinterpret_cast<const uchar*>(row);
    quint64* sums = m_sums.data();
    int column = 0;
    for (size_t x = 0; x < m_columnEnd.size(); ++x, sums += 4) {
        const int end = m_columnEnd[x];
        quint64 b = 0, g = 0, r = 0, a = 0;
        if (m_alpha) {
            for (; column < end; ++column) {
                const uchar* p = pixels + 4 * column;
                // Colour is weighted by alpha and alpha by 255, and both are later divided by
                // count*255. For example, r=200 and a=128 in a single pixel give r 100 and a 128.
                const quint64 alpha = p[3];
                b += p[0] * alpha;
                g += p[1] * alpha;
                r += p[2] * alpha;
                a += alpha * 255;
            }
        } else if (m_fourChannels) {
            for (; column < end; ++column) {
                const uchar* p = pixels + 4 * column;
                b += p[0];
                g += p[1];
                r += p[2];
                a += p[3];
            }
        } else {
            for (; column < end; ++column) {
                const uchar* p = pixels + 4 * column;
                b += p[0];
                g += p[1];
                r += p[2];
            }
        }
        sums[0] += b;
        sums[1] += g;
        sums[2] += r;
        sums[3] += a;
    }
    ++m_rowsInBand;
}

// A picture that keeps its size (a viewer picture smaller than the screen)
// has boxes of one pixel: the row goes in as it is, premultiplied as the
// box mean would be.
void RowShrinker::copyRow(int y, const QRgb* row)
{
    auto* line = reinterpret_cast<QRgb*>(m_result.scanLine(y));
    const int width = m_source.width();
    if (m_fourChannels) {
        std::copy_n(row, width, line);
    } else if (m_alpha) {
        // Rounds to the nearest value, as flushBand's mean does.
        const auto times = [](uint value, uint alpha) { return (value * alpha + 127) / 255; };
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            const uint a = qAlpha(p);
            line[x] = qRgba(int(times(qRed(p), a)), int(times(qGreen(p), a)), int(times(qBlue(p), a)), int(a));
        }
    } else {
        for (int x = 0; x < width; ++x)
            line[x] = row[x] | 0xff000000u;
    }
    // Only rows after y are left for result() to flush. A row left out in between becomes an empty
    // box there.
    m_band = y + 1;
}

void RowShrinker::flushBand()
{
    // Guards finishWith and extra flushes once every output row is written.
    if (m_band >= m_target.height())
        return;
    auto* line = reinterpret_cast<QRgb*>(m_result.scanLine(m_band));
    quint64* sums = m_sums.data();
    int column = 0;
    // With alpha the sums carry a factor 255 (premultiplying by alpha).
    const quint64 scale = m_alpha ? 255 : 1;
    for (size_t x = 0; x < m_columnEnd.size(); ++x, sums += 4) {
        // Rows received times box width, times 255 when the sums are premultiplied.
        const quint64 count = quint64(m_rowsInBand) * quint64(m_columnEnd[x] - column) * scale;
        column = m_columnEnd[x];
        // The means go back in the bytes they came from (for four channels
        // too: the rows are read as bytes b, g, r, a, a QRgb on this little-endian layout).
        if (count == 0) {
            line[x] = m_alpha || m_fourChannels ? 0 : 0xff000000u;
        } else {
            // Rounded division, clamped so sums over 255 per pixel cannot wrap a byte.
            const auto mean = [&](quint64 sum) { return int(std::min<quint64>(255, (sum + count / 2) / count)); };
            line[x]
                = qRgba(mean(sums[2]), mean(sums[1]), mean(sums[0]), m_alpha || m_fourChannels ? mean(sums[3]) : 255);
        }
        sums[0] = sums[1] = sums[2] = sums[3] = 0;
    }
    m_rowsInBand = 0;
    ++m_band;
}

void RowShrinker::finishWith(int fromRow, QRgb colour)
{
    const std::vector<QRgb> row(size_t(m_source.width()), colour);
    int lastBand = -1;
    for (int y = std::max(0, fromRow); y < m_source.height(); ++y) {
        const int band = int((qint64(y + 1) * m_target.height() - 1) / m_source.height());
        // One row per band is enough, since all rows are alike. A band already partly filled gets
        // the colour mixed into its mean.
        if (band != lastBand)
            addRow(y, row.data());
        lastBand = band;
        // Jump to the last row of this band; the next one starts the next band.
        y = std::max(y, m_rowStart[band + 1] - 1);
    }
}

QImage RowShrinker::result()
{
    // Once every band is flushed, calling result() again returns the same image.
    while (m_band < m_target.height())
        flushBand();
    return m_result;
}
