#pragma once

#include <cstdint>

// Header-less double-precision piecewise-linear curve (the run-time form of a
// table): same segment rule as PwlTable.
struct PwlCurve
{
    double origin = 0.0;
    double scale = 1.0;
    const double* pairs = nullptr; // intercept at 2s, slope at 2s + 1
    int32_t segmentCount = 0;

    int segmentOf(double x) const
    {
        const double u = (x - origin) * scale;
        if (!(u >= 0.0))
            return 0;
        if (u >= static_cast<double>(segmentCount - 1))
            return segmentCount - 1;
        return static_cast<int>(u);
    }

    double evaluate(double x) const
    {
        const int s = segmentOf(x);
        return pairs[2 * s + 1] * x + pairs[2 * s];
    }
};
