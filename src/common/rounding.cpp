/*
 * Nearest integer, halves away from zero: 2.5 gives 3, -2.5 gives -3.
 */
#include "common/rounding.h"

#include <cmath>

int roundHalfAway(double value) { return static_cast<int>(std::round(value)); }
