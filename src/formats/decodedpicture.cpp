#include "formats/decodedpicture.h"

#include <algorithm>
#include <cmath>

namespace {

// A picture decoded for a thumbnail stays below this many pixels (16 MB of
// 32-bit pixels); only a picture thousands of times wider than high needs it.
// A larger side (the viewer's, a screen's shorter side) allows sixteen of its
// squares, more than any picture fitted to that screen takes.
constexpr qint64 reducedPixelLimit = 4 * 1024 * 1024;

} // namespace

bool isHugePicture(QSize fullSize) { return qint64(fullSize.width()) * fullSize.height() > qint64(64) * 1024 * 1024; }

QSize reducedDecodeSize(QSize fullSize, int side)
{
    const double width = fullSize.width();
    const double height = fullSize.height();
    if (width <= 0 || height <= 0)
        return fullSize;
    double scale = std::min(1.0, std::max(side / width, side / height));
    const double limit = std::max(double(reducedPixelLimit), 16.0 * side * side);
    if (width * scale * height * scale > limit)
        scale = std::sqrt(limit / (width * height));
    if (scale >= 1.0)
        return fullSize;
    return QSize(std::max(1, int(std::ceil(width * scale))), std::max(1, int(std::ceil(height * scale))));
}
