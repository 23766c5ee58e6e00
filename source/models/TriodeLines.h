#pragma once

// The line of a TriodeModel curve's segment at an argument, as the Newton
// iterations of the preamp's triodes and followers use it: slope (S) and
// current (A) at the argument. Same segment rule as PwlCurve::segmentOf,
// with the clamps as min/max so that the lookup does not branch.

#include "Lanes.h"
#include "PwlCurve.h"

#include <algorithm>

template <typename T> struct CurveLineOf
{
    T slope;              // S
    T current;            // A at the argument
    SegmentOf<T> segment; // the table segment taken
};

using CurveLine = CurveLineOf<double>;

inline CurveLine curveLineAt(const PwlCurve& curve, double x)
{
    const double u = (x - curve.origin) * curve.scale;
    // max(0, u) also maps NaN onto segment 0.
    const double clamped = std::min(std::max(0.0, u), static_cast<double>(curve.segmentCount - 1));
    const int segment = static_cast<int>(clamped);
    const double* pair = curve.pairs + 2 * segment;
    return CurveLine{pair[1], pair[0] + pair[1] * x, segment};
}

// A curve's lookup constants copied next to the stage that uses them, the
// last segment's index already a double: no pointer chase and no conversion
// per lookup. Same lines as curveLineAt(curve, x).
struct CurveLookup
{
    const double* pairs = nullptr;
    double origin = 0.0;
    double scale = 1.0;
    double lastSegment = 0.0;
};

inline CurveLookup curveLookup(const PwlCurve& curve)
{
    return CurveLookup{curve.pairs, curve.origin, curve.scale, static_cast<double>(curve.segmentCount - 1)};
}

inline CurveLine curveLineAt(const CurveLookup& curve, double x)
{
    const double u = (x - curve.origin) * curve.scale;
    // max(0, u) also maps NaN onto segment 0.
    const double clamped = std::min(std::max(0.0, u), curve.lastSegment);
    const int segment = static_cast<int>(clamped);
    const double* pair = curve.pairs + 2 * segment;
    return CurveLine{pair[1], pair[0] + pair[1] * x, segment};
}

#if TARNWICK_LANES
// The same lines for two arguments, one per lane.
inline CurveLineOf<Lanes> curveLineAt(const CurveLookup& curve, Lanes x)
{
    const Lanes u = (x - curve.origin) * curve.scale;
    const LaneSegments segment = truncatedSegments(atMost(atLeastZero(u), curve.lastSegment));
    Lanes intercept, slope;
    loadLines(curve.pairs, segment, intercept, slope);
    return CurveLineOf<Lanes>{slope, intercept + slope * x, segment};
}
#endif
