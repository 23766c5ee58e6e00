#pragma once

// The line of a TriodeModel curve's segment at an argument, as the Newton
// iterations of the preamp's triodes and followers use it: slope (S) and
// current (A) at the argument. Same segment rule as PwlCurve::segmentOf,
// with the clamps as min/max so that the lookup does not branch.

#include "PwlCurve.h"

#include <algorithm>

struct CurveLine
{
    double slope;   // S
    double current; // A at the argument
};

inline CurveLine curveLineAt(const PwlCurve& curve, double x)
{
    const double u = (x - curve.origin) * curve.scale;
    // max(0, u) also maps NaN onto segment 0.
    const double clamped = std::min(std::max(0.0, u), static_cast<double>(curve.segmentCount - 1));
    const double* pair = curve.pairs + 2 * static_cast<int>(clamped);
    return CurveLine{pair[1], pair[0] + pair[1] * x};
}
