// The guitar on the input a mono mode does not process: raised after a second
// of silence on the processed input with signal on the other, never for a
// quiet passage or a duplicated input, and the same however the blocks come.

#include "routing/OtherInputDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// A DI as an input carries it: notes of `peak` in the first `playing` of
// each second, over a pickup's noise of `noise` RMS (0: nothing plugged in).
std::vector<float> input(double seconds, double peak, double playing, double noise, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> hiss(0.0f, static_cast<float>(noise));
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double inSecond = t - std::floor(t);
        const double note =
            inSecond < playing ? peak * std::exp(-4.0 * inSecond) * std::sin(2.0 * M_PI * 196.0 * t) : 0.0;
        x[i] = static_cast<float>(note) + (noise > 0.0 ? hiss(rng) : 0.0f);
    }
    return x;
}

// Runs the detector over both inputs in blocks of the given sizes (cycled,
// each also cut at every 0.1 s) and returns its answer after each 0.1 s.
std::vector<int> answers(const std::vector<float>& processed, const std::vector<float>& other,
                         const std::vector<int>& blocks)
{
    OtherInputDetector d;
    d.prepare(rate);
    std::vector<int> out;
    const auto step = static_cast<size_t>(0.1 * rate);
    size_t next = step;
    for (size_t pos = 0, b = 0; pos < processed.size(); ++b)
    {
        const auto n = std::min(static_cast<size_t>(blocks[b % blocks.size()]), next - pos);
        d.process(processed.data() + pos, other.data() + pos, static_cast<int>(n), 1);
        pos += n;
        if (pos == next)
        {
            out.push_back(d.signalOnlyOn());
            next += step;
        }
    }
    return out;
}

struct Case
{
    const char* what;
    std::vector<float> processed;
    std::vector<float> other;
    double raisedAfter; // seconds; negative: never raised
};
} // namespace

TEST(OtherInputDetector, raisesOnlyForSilenceBesideSignalWhateverTheBlocks)
{
    const double seconds = 4.0;
    const auto nothing = input(seconds, 0.0, 0.0, 0.0, 1);
    const auto interfaceFloor = input(seconds, 0.0, 0.0, 3e-6, 2);     // -110 dBFS RMS
    const auto singleCoil = input(seconds, 0.35, 0.8, 1e-3, 3);        // -9 dBFS notes over -60 dBFS
    const auto humbuckerResting = input(seconds, 0.0, 0.0, 1.6e-4, 4); // -76 dBFS, no notes
    const auto humbucker = input(seconds, 0.22, 0.8, 1.6e-4, 5);       // -13 dBFS notes
    const auto sparse = input(seconds, 0.35, 0.1, 0.0, 6);             // a short note each second

    Case cases[] = {
        {"guitar on the other input", nothing, singleCoil, 1.0},
        {"guitar on the other input, a quiet interface", interfaceFloor, humbucker, 1.0},
        {"a note a second on the other input", interfaceFloor, sparse, 1.0},
        {"guitar on the processed input, nothing on the other", singleCoil, nothing, -1.0},
        {"a humbucker resting on the processed input, signal on the other", humbuckerResting, singleCoil,
         -1.0},
        {"the same guitar on both", singleCoil, singleCoil, -1.0},
        {"both silent", nothing, interfaceFloor, -1.0},
        {"an idle pickup on the other input", nothing, humbuckerResting, -1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto whole = answers(c.processed, c.other, {4800});
        for (const auto& blocks : std::vector<std::vector<int>>{{1}, {37, 512, 0, 3}, {4096}})
            EXPECT_EQ(answers(c.processed, c.other, blocks), whole);
        for (size_t k = 0; k < whole.size(); ++k)
        {
            const double t = 0.1 * static_cast<double>(k + 1);
            // Judged on 50 ms windows: raised within one window after the second.
            const bool raised = c.raisedAfter >= 0.0 && t >= c.raisedAfter + 0.1;
            const bool quiet = c.raisedAfter < 0.0 || t < c.raisedAfter;
            if (raised)
            {
                EXPECT_EQ(whole[k], 1) << t << " s";
            }
            if (quiet)
            {
                EXPECT_EQ(whole[k], -1) << t << " s";
            }
        }
    }
}

TEST(OtherInputDetector, clearsWhenTheProcessedInputHearsAnythingOrIsReset)
{
    OtherInputDetector d;
    d.prepare(rate);
    const auto nothing = input(1.5, 0.0, 0.0, 0.0, 1);
    const auto guitar = input(1.5, 0.35, 0.8, 1e-3, 3);
    d.process(nothing.data(), guitar.data(), static_cast<int>(nothing.size()), 0);
    ASSERT_EQ(d.signalOnlyOn(), 0); // on the left input

    // The player's guitar reaches the processed input: gone within a window.
    d.process(guitar.data(), nothing.data(), 2400, 0);
    EXPECT_EQ(d.signalOnlyOn(), -1);

    d.process(nothing.data(), guitar.data(), static_cast<int>(nothing.size()), 0);
    ASSERT_EQ(d.signalOnlyOn(), 0);
    d.reset(); // a mono bus, or both inputs processed
    EXPECT_EQ(d.signalOnlyOn(), -1);

    // The other input becomes the right one: it starts again.
    d.process(nothing.data(), guitar.data(), 24000, 0);
    d.process(nothing.data(), guitar.data(), 24000, 1);
    EXPECT_EQ(d.signalOnlyOn(), -1);
}
