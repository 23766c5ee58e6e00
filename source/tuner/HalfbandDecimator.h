#pragma once

#include <vector>

// Brings a stream down to the tuner's analysis rate by halving it as often as
// it stays at or above 11 kHz: 44.1 kHz -> 11.025 kHz, 48 and 96 and
// 192 kHz -> 12 kHz; rates below 22 kHz pass unchanged. Each halving is a
// 47-tap linear-phase half-band FIR (Kaiser window, beta 8: passband to
// 0.195 of its input rate within 0.001 dB, stopband from 0.305 at -80 dB), so
// everything the pitch analysis looks at (fundamentals to 1.4 kHz and their
// first harmonics) passes flat and nothing folds onto it. Latency: 23 input
// samples per stage at that stage's input rate (1.4 ms at 48 kHz).
// Buffers are made in the constructor; process allocates nothing.
class HalfbandDecimator
{
public:
    explicit HalfbandDecimator(double inputRate);

    int factor() const { return 1 << static_cast<int>(stages.size()); }
    double outputRate() const { return inRate / factor(); }

    // Consumes x[0..n) and writes the decimated samples to out, which holds at
    // least n / factor() + 1; returns how many were written.
    int process(const float* x, int n, float* out);

    void reset();

    static constexpr int taps = 47;

private:
    struct Stage
    {
        // The last taps inputs twice over (at pos and pos + taps), so the
        // filter reads one contiguous run without wrapping.
        float history[2 * taps] = {};
        int pos = 0;
        bool odd = false;
    };

    // One input to stage s; true with its output when this input completes a pair.
    bool push(Stage& s, float x, float& y) const;

    double inRate;
    std::vector<Stage> stages;
    float coefficients[taps] = {};
};
