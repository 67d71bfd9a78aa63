/*
 * Computes the device pixel ratio and side for thumbnails, and where a picture sits inside the
 * square. drawThumbnail asks thumbnailPlacement for the rectangle from the full size, then draws
 * the given picture into it. It rescales only when the sizes differ and stamps the ratio side/100
 * on the result.
 */
#include "formats/thumbnailgeometry.h"

#include "common/rounding.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

int atLeastOne(int side) { return side == 0 ? 1 : side; }

} // namespace

double thumbnailRatio(double screenRatio)
{
    // The small allowance keeps a ratio a hair above a quarter (1.2500001
    // from a scaled geometry) on that quarter.
    const double quarters = std::ceil(screenRatio * 4 - 1e-6);
    return std::clamp(quarters, 4.0, 12.0) / 4;
}

int thumbnailSideFor(double ratio) { return roundHalfAway(thumbnailSide * ratio); }

QRect thumbnailPlacement(QSize fullSize, bool constrain, int side)
{
    const QRect whole(0, 0, side, side);
    if (!constrain)
        return whole;
    const double width = fullSize.width();
    const double height = fullSize.height();
    QSize reduced = fullSize;
    // For example, 400 x 300 at side 100: h = round(300/4) = 75, so the picture is 100 x 75 placed
    // at (0, 13), since roundHalfAway turns 12.5 into 13.
    if (width > side) {
        const int h = atLeastOne(roundHalfAway(height / (width / side)));
        reduced = QSize(side, h);
        // Still higher than the side after the width reduction: reduce the
        // full picture by its height instead.
        if (h > side)
            reduced = QSize(atLeastOne(roundHalfAway(side / (double(h) / side))), side);
    } else if (height > side) {
        reduced = QSize(atLeastOne(roundHalfAway(width / (height / side))), side);
    }
    const int left = roundHalfAway((side - reduced.width()) / 2.0);
    const int top = roundHalfAway((side - reduced.height()) / 2.0);
    return QRect(QPoint(left, top), reduced);
}

QImage drawThumbnail(const QImage& picture, QSize fullSize, bool constrain, int side)
{
    QImage thumbnail(side, side, QImage::Format_RGB32);
    thumbnail.fill(Qt::black);
    const QRect target = thumbnailPlacement(fullSize, constrain, side);
    {
        QPainter painter(&thumbnail);
        // A picture decoded at exactly the target size is drawn as is, with no smooth rescale.
        if (picture.size() == target.size())
            painter.drawImage(target.topLeft(), picture);
        else
            painter.drawImage(
                target.topLeft(), picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // A 125-pixel thumbnail gets ratio 1.25, so it still covers 100 logical pixels.
    thumbnail.setDevicePixelRatio(double(side) / thumbnailSide);
    return thumbnail;
}
