#pragma once

#include <cstdint>

// A control value that glides in a straight line to a new target over a set
// number of samples, one step per sample, and then holds the target exactly
// (the last step lands on it, so no rounding is left over). A glide may also
// wait a number of samples first, holding its value: a new circuit warms up
// unheard for a while and only then fades in.
struct LinearRamp
{
    double value = 0.0;
    double target = 0.0;
    double step = 0.0;
    int32_t remaining = 0; // steps left in the glide
    int32_t wait = 0;      // samples left before it starts
    int32_t waitingGlide = 0;

    void jumpTo(double v)
    {
        value = target = v;
        step = 0.0;
        remaining = wait = 0;
    }

    // A new target restarts the glide from the current value; the same target
    // again leaves a running glide alone.
    void glideTo(double newTarget, int32_t samples)
    {
        if (newTarget == target && wait == 0)
            return;
        wait = 0;
        target = newTarget;
        start(samples);
    }

    // Holds the current value for `samples` samples, then glides to newTarget
    // over glideSamples.
    void glideAfter(int32_t samples, double newTarget, int32_t glideSamples)
    {
        if (samples <= 0)
        {
            glideTo(newTarget, glideSamples);
            return;
        }
        target = newTarget;
        remaining = 0;
        wait = samples;
        waitingGlide = glideSamples;
    }

    double next()
    {
        if (wait > 0)
        {
            if (--wait == 0)
                start(waitingGlide);
            return value;
        }
        if (remaining > 0)
            value = --remaining == 0 ? target : value + step;
        return value;
    }

    bool moving() const { return remaining > 0 || wait > 0; }
    bool waiting() const { return wait > 0; }

private:
    void start(int32_t samples)
    {
        if (samples <= 0 || value == target)
        {
            value = target;
            remaining = 0;
            return;
        }
        remaining = samples;
        step = (target - value) / samples;
    }
};
