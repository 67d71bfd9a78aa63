#include "viewer/screenplacement.h"

#include "common/rounding.h"

#include <cmath>

namespace {

// Logical pixels that cover a run of device pixels; a ratio such as 1.1
// leaves 2112 / 1.1 a hair above 1920, which covers no further pixel.
int covering(int device, qreal ratio) { return int(std::ceil(device / ratio - 1e-6)); }

} // namespace

QSize deviceScreenSize(QSize logicalScreen, qreal ratio) { return logicalScreen * ratio; }

QRect placeOnScreen(QSize logicalScreen, qreal ratio, QSize shown)
{
    const QSize screen = deviceScreenSize(logicalScreen, ratio);
    const int left = roundHalfAway((screen.width() - shown.width()) / (2 * ratio));
    const int top = roundHalfAway((screen.height() - shown.height()) / (2 * ratio));
    return QRect(left, top, covering(shown.width(), ratio), covering(shown.height(), ratio));
}
