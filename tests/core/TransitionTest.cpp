// Through the processor, as a guitarist hears it: a knob, switch or selection
// changed while a note sounds must not click. The measure is the largest
// sample-to-sample move within 100 ms after the change, over the steepest
// move of the steady signal before and after it.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 64;

struct Change
{
    const char* id;
    float value;
};

struct TransitionCase
{
    const char* name;
    std::vector<Change> before; // settings the note starts with (Output +30 dB is always set)
    std::vector<Change> change; // applied at a block boundary while it sounds
    double allowedStep;         // largest move after the change / steepest steady move
};

int samplesOf(double seconds)
{
    return static_cast<int>(seconds * rate);
}

// Plays a 220 Hz sine at 0.3 for 1.2 s, applies the change at 0.6 s (a block
// boundary) and returns the output.
std::vector<float> playThrough(const TransitionCase& c, int changeAt)
{
    auto p = makePreparedProcessor(1, rate, block);
    setParameter(*p, "Output", 30.0f);
    for (const auto& s : c.before)
        setParameter(*p, s.id, s.value);

    const int total = samplesOf(1.2);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(total));
    juce::AudioBuffer<float> buffer(1, block);
    for (int pos = 0; pos < total; pos += block)
    {
        if (pos == changeAt)
            for (const auto& s : c.change)
                setParameter(*p, s.id, s.value);
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        process(*p, buffer);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    return out;
}

float steepestMove(const std::vector<float>& y, int from, int to)
{
    float m = 0.0f;
    for (int i = std::max(from, 1); i < to; ++i)
        m = std::max(m, std::abs(y[static_cast<size_t>(i)] - y[static_cast<size_t>(i - 1)]));
    return m;
}

class Transition : public ::testing::TestWithParam<TransitionCase>
{
};
} // namespace

TEST_P(Transition, movesNoFasterThanTheSteadySignal)
{
    const auto& c = GetParam();
    const int changeAt = samplesOf(0.6) / block * block;
    const auto y = playThrough(c, changeAt);

    const float steadyBefore = steepestMove(y, changeAt - samplesOf(0.1), changeAt);
    const float steadyAfter = steepestMove(y, changeAt + samplesOf(0.45), changeAt + samplesOf(0.55));
    const float during = steepestMove(y, changeAt, changeAt + samplesOf(0.1));
    const double step = during / std::max(steadyBefore, steadyAfter);
    std::printf("[ figure   ] %-22s step %.2fx (steady %.4g / %.4g, largest move %.4g)\n", c.name, step,
                steadyBefore, steadyAfter, during);

    ASSERT_GT(std::min(steadyBefore, steadyAfter), 0.0f);
    EXPECT_LE(step, c.allowedStep);
}

INSTANTIATE_TEST_SUITE_P(
    GlitchFree, Transition,
    ::testing::Values(TransitionCase{"oversampling_1_to_8", {}, {{"Oversampling", 8}}, 2.0},
                      TransitionCase{"output_18_to_30", {{"Output", 18}}, {{"Output", 30}}, 1.5},
                      TransitionCase{"input_0_to_minus_12", {}, {{"Input", -12}}, 1.5},
                      TransitionCase{"preamp_level_50_to_90", {}, {{"Preamp CH1 Level", 90}}, 1.5},
                      TransitionCase{"drive_off", {}, {{"Drive On", 0}}, 1.5},
                      TransitionCase{"poweramp_off", {}, {{"Poweramp On", 0}}, 1.5},
                      TransitionCase{"ch1_to_ch3", {}, {{"CH3", 1}, {"CH1", 0}}, 2.0},
                      TransitionCase{"6l6_to_el34", {}, {{"EL34", 1}, {"6L6", 0}}, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });
