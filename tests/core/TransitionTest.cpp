// Through the processor, as a guitarist hears it: a knob, switch or selection
// changed while a note sounds must not click. The measure is the largest
// sample-to-sample move within 100 ms after the change (longer if a new
// oversampling path is still fading in then), over the steepest move of the
// steady signal before and after it.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 64;

using Change = Setting; // a parameter in its own units

struct TransitionCase
{
    const char* name;
    std::vector<Change> before; // settings the note starts with (Output +30 dB unless set here)
    std::vector<Change> change; // applied at a block boundary while it sounds
    double allowedStep;         // largest move after the change / steepest steady move
};

int samplesOf(double seconds)
{
    return static_cast<int>(seconds * rate);
}

struct Played
{
    std::vector<float> y;
    int changeAt = 0;
    int settledAt = 0; // first sample after every fade of the change is over
};

// Plays a 220 Hz sine at 0.3: 0.6 s, the change, then 0.8 s more. While a new
// oversampling factor is being designed, blocks are paced as a live host
// paces them, so the worker's design lands when it would in a real session.
Played playThrough(const TransitionCase& c)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    setParameter(*p, "Output", 30.0f);
    for (const auto& s : c.before)
        setParameter(*p, s.id, s.value);
    prepareAs(*p, 1, rate, block);

    Played played;
    played.changeAt = samplesOf(0.6) / block * block;
    const int total = played.changeAt + samplesOf(0.8);
    juce::AudioBuffer<float> buffer(1, block);
    for (int pos = 0; pos < total; pos += block)
    {
        if (pos == played.changeAt)
            for (const auto& s : c.change)
                setParameter(*p, s.id, s.value);
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        process(*p, buffer);
        played.y.insert(played.y.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        const bool designing = p->oversamplingFactorInUse() != p->effectiveOversamplingFactor();
        if (pos >= played.changeAt && (designing || p->isChangingOversampling()))
        {
            played.settledAt = pos + block;
            if (designing)
                juce::Thread::sleep(1);
        }
    }
    return played;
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
    const auto played = playThrough(c);
    const auto& y = played.y;
    const int changeAt = played.changeAt;
    const int windowEnd = std::max(changeAt + samplesOf(0.1), played.settledAt + samplesOf(0.01));
    ASSERT_LT(windowEnd, changeAt + samplesOf(0.6)) << "the new oversampling path came too late";

    const float steadyBefore = steepestMove(y, changeAt - samplesOf(0.1), changeAt);
    const float steadyAfter =
        steepestMove(y, static_cast<int>(y.size()) - samplesOf(0.1), static_cast<int>(y.size()));
    const float during = steepestMove(y, changeAt, windowEnd);
    const double step = during / std::max(steadyBefore, steadyAfter);
    std::printf("[ figure   ] %-24s step %.2fx (steady %.4g / %.4g, largest move %.4g)\n", c.name, step,
                steadyBefore, steadyAfter, during);

    ASSERT_GT(std::min(steadyBefore, steadyAfter), 0.0f);
    EXPECT_LE(step, c.allowedStep);
}

INSTANTIATE_TEST_SUITE_P(
    GlitchFree, Transition,
    ::testing::Values(TransitionCase{"oversampling_1_to_8", {}, {{"Oversampling", 8}}, 2.0},
                      TransitionCase{"oversampling_1_to_16", {}, {{"Oversampling", 16}}, 2.0},
                      TransitionCase{
                          "oversampling_8_to_1", {{"Oversampling", 8}}, {{"Oversampling", 1}}, 2.0},
                      TransitionCase{"output_18_to_30", {{"Output", 18}}, {{"Output", 30}}, 1.5},
                      TransitionCase{"input_0_to_minus_12", {}, {{"Input", -12}}, 1.5},
                      TransitionCase{"input_minus_12_to_12", {{"Input", -12}}, {{"Input", 12}}, 1.5},
                      TransitionCase{"preamp_level_50_to_90", {}, {{"Preamp CH1 Level", 90}}, 1.5},
                      TransitionCase{"drive_level_50_to_100", {}, {{"Drive TS Level", 100}}, 1.5},
                      TransitionCase{"poweramp_level_50_to_90", {}, {{"Poweramp 6L6 Level", 90}}, 1.5},
                      TransitionCase{"drive_gain_0_to_100", {}, {{"Drive TS Gain", 100}}, 1.5},
                      TransitionCase{"preamp_gain_50_to_100", {}, {{"Preamp CH1 Gain", 100}}, 1.5},
                      TransitionCase{"preamp_treble_50_to_0", {}, {{"Preamp CH1 Treble", 0}}, 1.5},
                      TransitionCase{"master_30_to_90", {}, {{"Poweramp 6L6 Master", 90}}, 1.5},
                      TransitionCase{"presence_50_to_100", {}, {{"Poweramp 6L6 Presence", 100}}, 1.5},
                      TransitionCase{"depth_50_to_0", {}, {{"Poweramp 6L6 Depth", 0}}, 1.5},
                      TransitionCase{"drive_off", {}, {{"Drive On", 0}}, 1.5},
                      TransitionCase{"drive_on", {{"Drive On", 0}}, {{"Drive On", 1}}, 1.5},
                      TransitionCase{"preamp_off", {}, {{"Preamp On", 0}}, 1.5},
                      TransitionCase{"poweramp_off", {}, {{"Poweramp On", 0}}, 1.5},
                      TransitionCase{"poweramp_on", {{"Poweramp On", 0}}, {{"Poweramp On", 1}}, 1.5},
                      TransitionCase{"ts_to_sd", {}, {{"SD", 1}, {"TS", 0}}, 2.0},
                      TransitionCase{"ch1_to_ch3", {}, {{"CH3", 1}, {"CH1", 0}}, 2.0},
                      TransitionCase{"ch3_to_ch1", {{"CH3", 1}, {"CH1", 0}}, {{"CH1", 1}, {"CH3", 0}}, 2.0},
                      TransitionCase{"ch1_to_ch4", {}, {{"CH4", 1}, {"CH1", 0}}, 2.0},
                      TransitionCase{"6l6_to_el34", {}, {{"EL34", 1}, {"6L6", 0}}, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Automation of every gain and level from another thread while the audio
// runs: whatever the timing, the output glides, never jumps.
TEST(Transition, gainsAutomatedFromAnotherThreadGlide)
{
    auto p = makePreparedProcessorWith({{"Output", 24}}, 1, rate, block);
    const char* ids[] = {"Input", "Output", "Drive TS Level", "Preamp CH1 Level", "Poweramp 6L6 Level"};
    const float low[] = {-6.0f, 18.0f, 40.0f, 40.0f, 40.0f};
    const float high[] = {6.0f, 30.0f, 60.0f, 60.0f, 60.0f};

    // The steepest a steady note moves at the loudest corner of the range.
    auto loudest = makePreparedProcessorWith({{"Input", 6},
                                              {"Output", 30},
                                              {"Drive TS Level", 60},
                                              {"Preamp CH1 Level", 60},
                                              {"Poweramp 6L6 Level", 60}},
                                             1, rate, block);
    std::vector<float> steady;
    juce::AudioBuffer<float> buffer(1, block);
    for (int pos = 0; pos < samplesOf(1.0); pos += block)
    {
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        process(*loudest, buffer);
        if (pos >= samplesOf(0.5))
            steady.insert(steady.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    const float steadyMove = steepestMove(steady, 0, static_cast<int>(steady.size()));

    std::atomic<bool> running{true};
    std::thread automation(
        [&]
        {
            std::mt19937 random(3);
            for (int k = 0; running; ++k)
            {
                const int i = k % 5;
                std::uniform_real_distribution<float> value(low[i], high[i]);
                setParameter(*p, ids[i], value(random));
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    std::vector<float> y;
    for (int pos = 0; pos < samplesOf(1.5); pos += block)
    {
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        process(*p, buffer);
        if (pos >= samplesOf(0.3))
            y.insert(y.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running = false;
    automation.join();
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LE(steepestMove(y, 0, static_cast<int>(y.size())), 1.5f * steadyMove);
}
