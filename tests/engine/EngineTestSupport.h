#pragma once

// Shared helpers for the engine tests: controls as a test sets them, and the
// gains and tones the tests play.

#include "engine/AmpEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Controls as a test sets them; events (a render start, a restore) are taken once.
struct TestControls : ControlSource
{
    ControlSnapshot now;
    void readControls(ControlSnapshot& s) noexcept override
    {
        s = now;
        now.renderStarting = now.restored = false;
    }
};

// "Input" and "Output" in dB as the plug-in turns them into gains.
inline float gainOfDb(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// A sine of `amplitude` at `frequency` Hz from sample `offset` on, as a host
// track would carry it.
inline void fillSine(float* x, int count, double frequency, double rate, float amplitude, int offset = 0)
{
    for (int i = 0; i < count; ++i)
        x[i] = amplitude *
               static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * frequency * (i + offset) / rate));
}

// The largest sample-to-sample move in y[from, to).
inline float steepestMove(const std::vector<float>& y, int from, int to)
{
    float m = 0.0f;
    to = std::min(to, static_cast<int>(y.size()));
    for (int i = std::max(from, 1); i < to; ++i)
        m = std::max(m, std::abs(y[static_cast<size_t>(i)] - y[static_cast<size_t>(i - 1)]));
    return m;
}
