#pragma once

#include <cstdint>

// A constant piecewise-linear table in single precision.
//
// Storage is one contiguous float array: origin x0, segment count N (as a
// float), scale (segments per unit of x), then (intercept, slope) per segment.
// Segment s covers x0 + s/scale <= x < x0 + (s+1)/scale and its line is
// y = a(s) + b(s)*x with x the absolute argument.
//
// One lookup rule serves every table: u = (x - x0)*scale; NaN or u < 0 picks
// segment 0, otherwise trunc(u) clamped to N-1. Out-of-domain arguments thus
// continue the first or last segment's line, and no argument can index outside.
struct PwlTable
{
    const float* data; // 3 + 2N floats

    float origin() const { return data[0]; }
    int segmentCount() const { return static_cast<int>(data[1]); }
    float scale() const { return data[2]; }

    // Segment index for x under the clamping rule (double form).
    int segmentOf(double x) const
    {
        const double u = (x - static_cast<double>(data[0])) * static_cast<double>(data[2]);
        const int last = static_cast<int>(data[1]) - 1;
        if (!(u >= 0.0))
            return 0; // negative or NaN
        if (u >= static_cast<double>(last))
            return last;
        return static_cast<int>(u);
    }

    // Segment index for x under the clamping rule (float form).
    int segmentOf(float x) const
    {
        const float u = (x - data[0]) * data[2];
        const int last = static_cast<int>(data[1]) - 1;
        if (!(u >= 0.0f))
            return 0;
        if (u >= static_cast<float>(last))
            return last;
        return static_cast<int>(u);
    }

    double intercept(int s) const { return static_cast<double>(data[3 + 2 * s]); }
    double slope(int s) const { return static_cast<double>(data[4 + 2 * s]); }

    // Double form: stored floats widened, arithmetic in double.
    double evaluate(double x) const
    {
        const int s = segmentOf(x);
        return slope(s) * x + intercept(s);
    }

    // Double form that also hands back the segment's line for a Newton step.
    double evaluate(double x, double& slopeOut) const
    {
        const int s = segmentOf(x);
        slopeOut = slope(s);
        return slopeOut * x + intercept(s);
    }

    // Single form: all in float.
    float evaluate(float x) const
    {
        const int s = segmentOf(x);
        return data[4 + 2 * s] * x + data[3 + 2 * s];
    }
};
