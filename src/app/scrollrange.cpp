/*
 * Decides whether the thumbnail grid needs a scroll range, at six thumbnails per row: 30 entries
 * fit in 5 rows (24 in 4 when issmaller); above that the maximum is the rows needed minus the
 * visible rows, so 31 entries give ceil(31/6) = 6 rows and a maximum of 1.
 */
#include "app/scrollrange.h"

#include <cmath>

ScrollRange scrollRange(int x, bool issmaller)
{
    const int visibleEntries = issmaller ? 24 : 30;
    const int visibleRows = issmaller ? 4 : 5;
    if (x <= visibleEntries)
        return { false, 0 };
    return { true, int(std::ceil(x / 6.0)) - visibleRows };
}
