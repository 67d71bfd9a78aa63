#pragma once

#include <QRect>
#include <QSize>

// The viewer fits its pictures to the screen's device pixels and shows them
// one picture pixel per device pixel; the window places its controls in
// logical pixels, device pixels / ratio, where ratio (the screen's device
// pixel ratio) may be fractional.

// The screen's size in device pixels, rounded as Qt sizes the backing store
// of a window that covers it.
QSize deviceScreenSize(QSize logicalScreen, qreal ratio);

// The canvas that shows a picture of `shown` device pixels centred on the
// screen, in logical pixels. At ratio 1 this is the picture's own size at
// round((screen - shown) / 2). Otherwise the canvas covers every device
// pixel of the picture (its logical size rounded up: 1999 device pixels at
// ratio 2 take 1000 logical ones, the last half left to the backdrop), and
// its corner is the logical pixel nearest to the exact centring, rounded
// with the program's tie rule: the picture is at most half a logical pixel
// from the middle, and never drawn across a fraction of a device pixel at
// whole ratios.
QRect placeOnScreen(QSize logicalScreen, qreal ratio, QSize shown);
