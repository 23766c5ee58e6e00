#pragma once

#include <cstdint>

// A control value that glides in a straight line to a new target over a set
// number of samples, one step per sample, and then holds the target exactly
// (the last step lands on it, so no rounding is left over).
struct LinearRamp
{
    double value = 0.0;
    double target = 0.0;
    double step = 0.0;
    int32_t remaining = 0;

    void jumpTo(double v)
    {
        value = target = v;
        step = 0.0;
        remaining = 0;
    }

    // A new target restarts the glide from the current value; the same target
    // again leaves a running glide alone.
    void glideTo(double newTarget, int32_t samples)
    {
        if (newTarget == target)
            return;
        target = newTarget;
        if (samples <= 0 || value == newTarget)
        {
            jumpTo(newTarget);
            return;
        }
        remaining = samples;
        step = (newTarget - value) / samples;
    }

    double next()
    {
        if (remaining > 0)
            value = --remaining == 0 ? target : value + step;
        return value;
    }

    bool moving() const { return remaining > 0; }
};
