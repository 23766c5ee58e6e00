#pragma once

#include <array>
#include <vector>

// The dry signal delayed by the latency the plug-in declares, per channel, so
// that a bypassed plug-in stays in time with the host's delay compensation.
// Every host sample is written, processed or not; reading returns the sample
// written `delay` samples earlier.
class LatencyDelay
{
public:
    static constexpr int capacity = 8192; // samples per channel; far above any oversampling delay

    LatencyDelay()
    {
        for (auto& line : lines)
            line.assign(capacity, 0.0f);
    }

    void clear()
    {
        for (auto& line : lines)
            std::fill(line.begin(), line.end(), 0.0f);
    }

    // Writes count samples of channel c at the current position and reads the
    // delayed ones into out (which may alias in). The position advances only
    // with advance(count), after every channel of the piece.
    void process(int c, const float* in, float* out, int count, int delay)
    {
        auto& line = lines[static_cast<size_t>(c)];
        for (int i = 0; i < count; ++i)
        {
            const int w = (position + i) & (capacity - 1);
            const float x = in[i];
            line[static_cast<size_t>(w)] = x;
            out[i] = line[static_cast<size_t>((w - delay) & (capacity - 1))];
        }
    }

    // Writes count samples of channel c at the current position, reading
    // nothing back (see at).
    void write(int c, const float* in, int count)
    {
        auto& line = lines[static_cast<size_t>(c)];
        for (int i = 0; i < count; ++i)
            line[static_cast<size_t>((position + i) & (capacity - 1))] = in[i];
    }

    // The sample written `delay` samples before sample i of the current piece
    // of channel c (after write).
    float at(int c, int i, int delay) const
    {
        return lines[static_cast<size_t>(c)][static_cast<size_t>((position + i - delay) & (capacity - 1))];
    }

    // The same, `delay` a fraction of samples: linear interpolation between
    // the two neighbours (for a delay that glides).
    float at(int c, int i, double delay) const
    {
        const int whole = static_cast<int>(delay);
        const auto part = static_cast<float>(delay - whole);
        const float a = at(c, i, whole);
        return part == 0.0f ? a : a + part * (at(c, i, whole + 1) - a);
    }

    void advance(int count) { position = (position + count) & (capacity - 1); }

private:
    std::array<std::vector<float>, 2> lines;
    int position = 0;
};
