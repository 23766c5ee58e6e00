#pragma once

// A played DI riff for the benchmarks: plucked single notes and strummed
// chords (Karplus-Strong strings), mono 48 kHz, peak 0.5 (-6 dBFS). The same
// samples, bit for bit, as tools/make_riff.py writes with the same seed and
// length (Python's Mersenne Twister and its ways of drawing from it are
// reproduced here, and the arithmetic runs in the same order in double
// precision), so a benchmark needs no file and every run plays the same take.
//
// A played riff keeps the circuits' solvers busier than a single decaying
// note: its attacks, chords and string noise move the diodes and grids
// through their bends all the time.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace riff
{
// Python's random.Random: MT19937 seeded by init_by_array with the seed's
// 32-bit words, random() from two draws (53 bits), choices by rejection.
class PythonRandom
{
public:
    explicit PythonRandom(std::uint32_t seed)
    {
        initGenrand(19650218u);
        const std::uint32_t key[1] = {seed};
        int i = 1, j = 0;
        for (int k = n; k > 0; --k)
        {
            state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525u)) + key[j] +
                       static_cast<std::uint32_t>(j);
            ++i;
            j = 0; // one key word
            if (i >= n)
            {
                state[0] = state[n - 1];
                i = 1;
            }
        }
        for (int k = n - 1; k > 0; --k)
        {
            state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941u)) -
                       static_cast<std::uint32_t>(i);
            ++i;
            if (i >= n)
            {
                state[0] = state[n - 1];
                i = 1;
            }
        }
        state[0] = 0x80000000u;
    }

    // Uniform in [0, 1) with 53 bits.
    double random()
    {
        const std::uint32_t a = next() >> 5, b = next() >> 6;
        return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
    }

    double uniform(double a, double b) { return a + (b - a) * random(); }

    // Uniform in 0 .. count - 1 (count >= 1).
    int below(int count)
    {
        int bits = 0;
        while ((count >> bits) != 0)
            ++bits;
        for (;;)
        {
            const auto r = static_cast<int>(next() >> (32 - bits));
            if (r < count)
                return r;
        }
    }

private:
    static constexpr int n = 624, m = 397;

    void initGenrand(std::uint32_t s)
    {
        state[0] = s;
        for (index = 1; index < n; ++index)
            state[index] = 1812433253u * (state[index - 1] ^ (state[index - 1] >> 30)) +
                           static_cast<std::uint32_t>(index);
    }

    std::uint32_t next()
    {
        if (index >= n)
        {
            for (int k = 0; k < n; ++k)
            {
                const std::uint32_t y = (state[k] & 0x80000000u) | (state[(k + 1) % n] & 0x7fffffffu);
                state[k] = state[(k + m) % n] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
            }
            index = 0;
        }
        std::uint32_t y = state[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    std::uint32_t state[n] = {};
    int index = n + 1;
};

constexpr int sampleRate = 48000;

// The riff: seconds of audio at 48 kHz from the seed.
inline std::vector<float> makeRiff(double seconds = 60.0, std::uint32_t seed = 7)
{
    const int total = static_cast<int>(sampleRate * seconds);
    PythonRandom random(seed);
    std::vector<double> buf(static_cast<std::size_t>(total), 0.0);
    // Standard tuning, E2 .. E4 (Hz).
    const double open[6] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};

    const auto pluck = [&](int start, double freq, double amp, double dur, double decay, double bright)
    {
        const double period = sampleRate / freq;
        const int length = static_cast<int>(period);
        const double frac = period - length;
        // A noise burst, low-passed by bright (pick position and softness), without its mean.
        std::vector<double> line(static_cast<std::size_t>(length + 2));
        for (double& v : line)
            v = random.uniform(-1.0, 1.0);
        for (std::size_t i = 1; i < line.size(); ++i)
            line[i] = bright * line[i] + (1 - bright) * line[i - 1];
        double sum = 0.0;
        for (const double v : line)
            sum += v;
        const double mean = sum / static_cast<double>(line.size());
        for (double& v : line)
            v = v - mean;
        const int count = std::min(static_cast<int>(dur * sampleRate), total - start);
        std::size_t idx = 0;
        const std::size_t size = line.size();
        double prev = 0.0;
        for (int k = 0; k < count; ++k)
        {
            const double a = line[idx];
            const double b = line[(idx + 1) % size];
            const double y = a + frac * (b - a);         // fractional delay
            const double out = decay * 0.5 * (y + prev); // the string's averaging filter
            prev = y;
            line[idx] = out;
            idx = (idx + 1) % size;
            buf[static_cast<std::size_t>(start + k)] += amp * y;
        }
    };

    static const int chords[4][6] = {
        {0, 2, 2, 1, 0, 0}, {3, 2, 0, 0, 0, 3}, {0, 0, 2, 2, 2, 0}, {0, 2, 2, 0, 1, 0}};
    static const double steps[4] = {0.125, 0.25, 0.25, 0.375};
    double t = 0.0;
    for (int pattern = 0; t < seconds - 1.0; ++pattern)
    {
        const int start = static_cast<int>(t * sampleRate);
        if (pattern % 4 == 3)
        {
            // A strummed chord: six strings 12 ms apart.
            const int* frets = chords[random.below(4)];
            for (int s = 0; s < 6; ++s)
            {
                const double freq = open[s] * std::pow(2.0, frets[s] / 12.0);
                pluck(start + s * static_cast<int>(0.012 * sampleRate), freq, 0.12, 1.9, 0.997, 0.6);
            }
            t += 2.0;
        }
        else
        {
            // Four single notes.
            for (int k = 0; k < 4; ++k)
            {
                const int string = random.below(6);
                const int fret = random.below(13);
                const double freq = open[string] * std::pow(2.0, fret / 12.0);
                const double amp = random.uniform(0.25, 0.45);
                const double bright = random.uniform(0.4, 0.9);
                pluck(static_cast<int>(t * sampleRate), freq, amp, 0.6, 0.995, bright);
                t += steps[random.below(4)];
            }
        }
    }

    double peak = 0.0;
    for (const double v : buf)
        peak = std::fmax(peak, std::fabs(v));
    const double g = 0.5 / peak; // -6 dBFS peak
    std::vector<float> out(buf.size());
    for (std::size_t i = 0; i < buf.size(); ++i)
        out[i] = static_cast<float>(buf[i] * g);
    return out;
}

// The 60 s riff, made once per program.
inline const std::vector<float>& riffTake()
{
    static const std::vector<float> take = makeRiff();
    return take;
}
} // namespace riff
