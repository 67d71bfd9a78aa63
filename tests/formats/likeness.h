#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <limits>

// How alike our picture of a file is to a reference decoder's, for the
// fidelity test and its measuring tool over a whole corpus.
namespace Likeness {

// Over black, as the grid's cells and the viewer's backdrop show it.
inline QImage onBlack(const QImage& picture)
{
    if (picture.isNull())
        return {};
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(Qt::black);
    QPainter painter(&result);
    painter.drawImage(0, 0, picture);
    return result;
}

// PSNR in dB of two RGB32 pictures of one size; infinite when they are equal.
inline double psnr(const QImage& x, const QImage& y)
{
    double squares = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int dr = qRed(p[column]) - qRed(q[column]);
            const int dg = qGreen(p[column]) - qGreen(q[column]);
            const int db = qBlue(p[column]) - qBlue(q[column]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = squares / (3.0 * x.width() * x.height());
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

// A 3 x 3 binomial blur (edges repeated). Two faithful reductions of a
// picture with detail at the pixel level (a 1-bit dither, fine lines, text)
// differ pixel by pixel where they put a line half a pixel apart; softened,
// they no longer do, while a wrong colour, a missing layer or a picture
// turned the wrong way still differs as much.
inline QImage softened(const QImage& picture)
{
    QImage result(picture.size(), QImage::Format_RGB32);
    const int width = picture.width();
    const int height = picture.height();
    for (int y = 0; y < height; ++y) {
        const QRgb* rows[3];
        for (int d = -1; d <= 1; ++d)
            rows[d + 1] = reinterpret_cast<const QRgb*>(picture.constScanLine(std::clamp(y + d, 0, height - 1)));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 3; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int weight = (dy == 1 ? 2 : 1) * (dx == 0 ? 2 : 1);
                    const QRgb pixel = rows[dy][std::clamp(x + dx, 0, width - 1)];
                    r += weight * qRed(pixel);
                    g += weight * qGreen(pixel);
                    b += weight * qBlue(pixel);
                }
            }
            out[x] = qRgb((r + 8) / 16, (g + 8) / 16, (b + 8) / 16);
        }
    }
    return result;
}

// PSNR over the part of the two pictures that shows the picture (a
// thumbnail's black margin would dilute a small picture's errors), both
// softened first.
inline double likeness(const QImage& ours, const QImage& reference, const QRect& area)
{
    const QImage a = ours.convertToFormat(QImage::Format_RGB32).copy(area);
    const QImage b = reference.convertToFormat(QImage::Format_RGB32).copy(area);
    return psnr(softened(a), softened(b));
}

} // namespace Likeness
