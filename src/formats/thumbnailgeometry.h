#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// A grid cell is 100 x 100 logical pixels; its thumbnail is 32 bits per
// pixel.
constexpr int thumbnailSide = 100;

// The device pixel ratio thumbnails are made for on a screen of the given
// ratio: a fractional ratio rounded up to the next quarter (so 1.1 gets
// every device pixel of its cell), at least 1 and at most 3.
double thumbnailRatio(double screenRatio);

// The side of a thumbnail made for that ratio, 100 ratio pixels.
int thumbnailSideFor(double ratio);

// Where a picture of the given full size lands in a thumbnail side pixels
// square. Without constrained proportions it fills the whole thumbnail. With
// them the longer side is reduced to side (a side that would round to 0
// becomes 1), a picture no larger than side x side keeps its own size, and
// the result is centred. At side 100 these are the thumbnails of a screen
// of ratio 1; at 100 r, the same rules for a screen of ratio r.
QRect thumbnailPlacement(QSize fullSize, bool constrain, int side = thumbnailSide);

// Draws the thumbnail of a picture whose full size is fullSize: side x side
// pixels with a device pixel ratio of side / 100, so it fills a 100 x 100
// cell. The picture may be a reduced decode of it (shrink-on-load); it is
// scaled into the placement computed from the full size. The free area is
// black.
QImage drawThumbnail(const QImage& picture, QSize fullSize, bool constrain, int side = thumbnailSide);
