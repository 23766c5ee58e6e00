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
    std::vector<Change> before;  // settings the note starts with (Output +30 dB unless set here)
    std::vector<Change> change;  // applied at a block boundary while it sounds
    double allowedStep;          // largest move after the change / steepest steady move
    std::vector<Change> later{}; // applied 10 ms after the change, while its glides and fades run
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
// The change has settled once no path or circuit handover runs or waits.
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
        if (pos == played.changeAt + samplesOf(0.010) / block * block)
            for (const auto& s : c.later)
                setParameter(*p, s.id, s.value);
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        process(*p, buffer);
        played.y.insert(played.y.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        const bool designing = p->oversamplingFactorInUse() != p->effectiveOversamplingFactor();
        const auto& chain = p->channelChain(0);
        const bool handingOver = chain.driveFades.handover || chain.preampFades.handover ||
                                 chain.powerAmpFades.handover || !p->isSettled();
        if (pos >= played.changeAt && (designing || p->isChangingOversampling() || handingOver))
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
    ::testing::Values(
        TransitionCase{"oversampling_1_to_8", {}, {{"Oversampling", 8}}, 2.0},
        TransitionCase{"oversampling_1_to_16", {}, {{"Oversampling", 16}}, 2.0},
        TransitionCase{"oversampling_8_to_1", {{"Oversampling", 8}}, {{"Oversampling", 1}}, 2.0},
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
        TransitionCase{"6l6_to_el34", {}, {{"EL34", 1}, {"6L6", 0}}, 2.0},
        // A selection that arrives while a knob glides, with a
        // factor change (as a preset brings both), or while
        // another handover runs is handed over like any other.
        TransitionCase{"sd_while_gain_glides",
                       {{"Drive TS Gain", 0}},
                       {{"Drive TS Gain", 100}},
                       2.0,
                       {{"SD", 1}, {"TS", 0}}},
        TransitionCase{"ch2_with_a_factor_change",
                       {},
                       {{"Oversampling", 4}, {"Preamp CH1 Gain", 90}, {"CH2", 1}, {"CH1", 0}},
                       2.0},
        TransitionCase{"ch4_during_a_factor_change",
                       {},
                       {{"Oversampling", 4}},
                       2.0,
                       {{"Preamp CH1 Gain", 90}, {"CH4", 1}, {"CH1", 0}}},
        TransitionCase{
            "el34_during_a_channel_handover", {}, {{"CH3", 1}, {"CH1", 0}}, 2.0, {{"EL34", 1}, {"6L6", 0}}}),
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

namespace
{
// Plays a tone into a processor with every circuit off (so what comes out is
// the tone through the oversampling filters), blocks paced as a live host
// paces them while a factor is designed. Returns the output.
struct PathChange
{
    int from, to;
};

std::vector<float> playFactorChange(const PathChange& c, double frequency, int& changeAt, int& settledAt)
{
    auto p = makePreparedProcessorWith({{"Drive On", 0.0f},
                                        {"Preamp On", 0.0f},
                                        {"Poweramp On", 0.0f},
                                        {"Cab On", 0.0f},
                                        {"Oversampling", static_cast<float>(c.from)}},
                                       1, rate, block);
    std::vector<float> y;
    juce::AudioBuffer<float> buffer(1, block);
    changeAt = samplesOf(0.2) / block * block;
    settledAt = 0;
    for (int pos = 0; pos < changeAt + samplesOf(0.6); pos += block)
    {
        if (pos == changeAt)
            setParameter(*p, "Oversampling", static_cast<float>(c.to));
        fillSine(buffer, 0, frequency, rate, 0.1f, pos);
        process(*p, buffer);
        y.insert(y.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        const bool designing = p->oversamplingFactorInUse() != p->effectiveOversamplingFactor();
        if (pos >= changeAt && (designing || p->isChangingOversampling()))
        {
            settledAt = pos + block;
            juce::Thread::sleep(1);
        }
    }
    return y;
}
} // namespace

// Two paths of different delay crossfade in step: a 3 kHz tone keeps its
// level through the fade (out of step, the two would cancel in part).
TEST(PathCrossfade, aToneKeepsItsLevelThroughAFactorChange)
{
    for (const auto& c : {PathChange{1, 4}, PathChange{4, 1}, PathChange{2, 16}, PathChange{16, 2}})
    {
        SCOPED_TRACE(std::to_string(c.from) + "x to " + std::to_string(c.to) + "x");
        int changeAt = 0, settledAt = 0;
        const auto y = playFactorChange(c, 3000.0, changeAt, settledAt);
        ASSERT_GT(settledAt, changeAt) << "the factor changed";
        // 1 ms windows (3 periods): the lowest rms from the change to the end
        // of the fade, against the steady rms before.
        const int w = samplesOf(0.001);
        const auto rms = [&](int from)
        {
            double sum = 0.0;
            for (int i = from; i < from + w; ++i)
                sum += static_cast<double>(y[static_cast<size_t>(i)]) * y[static_cast<size_t>(i)];
            return std::sqrt(sum / w);
        };
        const double steady = rms(changeAt - 4 * w);
        double lowest = steady;
        for (int from = changeAt; from + w < settledAt + samplesOf(0.01); from += w / 4)
            lowest = std::min(lowest, rms(from));
        std::printf("[ figure   ] %dx to %dx: 3 kHz tone's lowest 1 ms level %.2f dB\n", c.from, c.to,
                    20.0 * std::log10(lowest / steady));
        EXPECT_GT(20.0 * std::log10(lowest / steady), -1.0);
    }
}

// A render that starts while a live factor change is under way plays at the
// render's factor from its first block; back at realtime without a new
// prepare, the render's factor is gone from the first live block.
TEST(PathCrossfade, renderStartAndReturnTakeEffectAtTheirFirstBlock)
{
    auto p = makePreparedProcessorWith({{"Oversampling Offline", 1.0f}}, 2, rate, 256); // 32x offline
    setParameter(*p, "Oversampling", 4.0f);
    juce::AudioBuffer<float> b(2, 256);
    // The live factor is designed on the worker: wait for it (up to 10 s on a
    // loaded machine; it takes milliseconds alone).
    for (int k = 0; k < 10000 && !p->isChangingOversampling(); ++k)
    {
        b.clear();
        process(*p, b);
        juce::Thread::sleep(1);
    }
    ASSERT_TRUE(p->isChangingOversampling()) << "the live change is under way";

    p->setNonRealtime(true);
    fillSine(b, 0, 220.0, rate, 0.3f);
    process(*p, b);
    EXPECT_EQ(p->oversamplingFactorInUse(), 32);
    EXPECT_FALSE(p->isChangingOversampling());
    const int renderLatency = p->latencyInUse();
    EXPECT_GT(renderLatency, 0);

    p->setNonRealtime(false);
    process(*p, b);
    EXPECT_LE(p->oversamplingFactorInUse(), VantoriaAudioProcessor::maximumLiveFactor);
    ASSERT_TRUE(settleOversampling(*p));
    EXPECT_EQ(p->oversamplingFactorInUse(), 4);
    EXPECT_EQ(p->getLatencySamples(), p->latencyInUse());
}

// The Level of the pedal, changed on a host thread right after another knob
// of the pedal (whose change makes the audio thread read the pedal's knobs)
// while blocks run: each time, the value set is the one that plays. A race
// test: it catches a stale write-back only when the threads interleave so.
// Knobs moved from another thread while blocks run: every change reaches the
// engine, the last one stays (nothing written back by the audio thread can
// undo it).
TEST(KnobRace, aLevelChangedWhileBlocksRunIsNeverLost)
{
    auto p = makePreparedProcessor(1, rate, 16);
    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> b(1, 16);
            while (running.load())
            {
                b.clear();
                process(*p, b);
            }
        });
    float level = 0.0f;
    for (int trial = 0; trial < 400; ++trial)
    {
        level = static_cast<float>((trial * 37) % 99 + 1);
        setParameter(*p, "Drive TS Gain", static_cast<float>(trial % 100));
        setParameter(*p, "Drive TS Level", level);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    running.store(false);
    audio.join();
    juce::AudioBuffer<float> b(1, 64);
    b.clear();
    process(*p, b);
    const auto& f = p->channelChain(0).driveFades;
    EXPECT_EQ(f.level[static_cast<size_t>(f.playing)].target, knobToUnit(static_cast<uint8_t>(level)));
}

namespace
{
struct ModeChange
{
    int from, to;
};

// Stereo: 220 Hz at 0.3 on the left, 330 Hz at 0.2 on the right (silent
// from `rightSilentFrom` on), "Processing Mode" `from`, then `to` at 0.6 s,
// 0.8 s more. Returns both channels.
std::array<std::vector<float>, 2> playModeChange(const ModeChange& c, int& changeAt, int rightSilentFrom = -1)
{
    auto p = makePreparedProcessorWith({{"Processing Mode", static_cast<float>(c.from)}, {"Output", 12.0f}},
                                       2, rate, block);
    std::array<std::vector<float>, 2> y;
    juce::AudioBuffer<float> buffer(2, block);
    changeAt = samplesOf(0.6) / block * block;
    for (int pos = 0; pos < changeAt + samplesOf(0.8); pos += block)
    {
        if (pos == changeAt)
            setParameter(*p, "Processing Mode", static_cast<float>(c.to));
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        fillSine(buffer, 1, 330.0, rate, rightSilentFrom >= 0 && pos >= rightSilentFrom ? 0.0f : 0.2f, pos);
        process(*p, buffer);
        for (int ch = 0; ch < 2; ++ch)
            y[static_cast<size_t>(ch)].insert(y[static_cast<size_t>(ch)].end(), buffer.getReadPointer(ch),
                                              buffer.getReadPointer(ch) + block);
    }
    return y;
}
} // namespace

// A change of "Processing Mode" is handed over like a new circuit: the new
// routing's chains start from rest, warm up unheard and crossfade in, so no
// channel steps; afterwards the outputs are routed as the new mode says.
TEST(ModeChange, aModeChangeCrossfadesWithoutAStep)
{
    for (const auto& c :
         {ModeChange{0, 2}, ModeChange{2, 0}, ModeChange{0, 1}, ModeChange{1, 0}, ModeChange{2, 1}})
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        int changeAt = 0;
        const auto y = playModeChange(c, changeAt);
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE(ch == 0 ? "left" : "right");
            const auto& out = y[static_cast<size_t>(ch)];
            const float before = steepestMove(out, changeAt - samplesOf(0.1), changeAt);
            const float after = steepestMove(out, static_cast<int>(out.size()) - samplesOf(0.1),
                                             static_cast<int>(out.size()));
            const float during = steepestMove(out, changeAt, changeAt + samplesOf(0.15));
            ASSERT_GT(std::min(before, after), 0.0f);
            EXPECT_LE(during / std::max(before, after), 2.0);
        }
        // The last 0.1 s: the mono modes put one result on both channels.
        const bool same = std::equal(y[0].end() - samplesOf(0.1), y[0].end(), y[1].end() - samplesOf(0.1));
        EXPECT_EQ(same, c.to != 2);
    }
}

// Back in "Auto" after a while in a mono mode, the right chain starts from
// rest: a right input that fell silent meanwhile stays silent (a chain that
// resumed its old state would play a burst of what it held).
TEST(ModeChange, aChainThatComesBackStartsFromRest)
{
    // Auto, then mono from 0.6 s; the right input silent from 0.9 s; Auto
    // again at 1.2 s.
    auto p = makePreparedProcessorWith({{"Processing Mode", 2.0f}, {"Output", 12.0f}}, 2, rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    float rightAfter = 0.0f;
    for (int pos = 0; pos < samplesOf(1.6); pos += block)
    {
        if (pos == samplesOf(0.6) / block * block)
            setParameter(*p, "Processing Mode", 0.0f);
        if (pos == samplesOf(1.2) / block * block)
            setParameter(*p, "Processing Mode", 2.0f);
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        fillSine(buffer, 1, 330.0, rate, pos >= samplesOf(0.9) ? 0.0f : 0.2f, pos);
        process(*p, buffer);
        if (pos >= samplesOf(1.35)) // the new routing alone
            rightAfter = std::max(rightAfter, buffer.getMagnitude(1, 0, block));
    }
    EXPECT_LT(rightAfter, 1.0e-3f) << "the right chain played what it held before";
}
