// The engine as a guitarist hears it: a knob, switch or selection changed
// while a note sounds must not click. The measure is the largest
// sample-to-sample move within 100 ms after the change (longer if a new
// oversampling path is still fading in then), over the steepest move of the
// steady signal before and after it.
//
// A new oversampling path waits for its resamplers, designed on the worker.
// Here the design is held back and let in at a chosen control tick (whenever
// the worker finished it), so every run plays the same samples, and the
// moment it lands can be moved on purpose.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;
constexpr int tick = 32; // host samples per control tick at 48 kHz

int samplesOf(double seconds)
{
    return static_cast<int>(seconds * rate);
}

using Change = void (*)(ControlSnapshot&);

void none(ControlSnapshot&) {}

struct TransitionCase
{
    const char* name;
    Change before;       // settings the note starts with (Output +30 dB unless set here)
    Change change;       // applied at a block boundary while it sounds
    double allowedStep;  // largest move after the change / steepest steady move
    Change later = none; // applied 10 ms after the change, while its glides and fades run
    int channels = 1;    // 2: 220 Hz at 0.3 on the left, 330 Hz at 0.2 on the right
};

void PrintTo(const TransitionCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Played
{
    std::array<std::vector<float>, 2> y;
    int changeAt = 0;
    int settledAt = 0;    // first sample after every fade of the change is over
    int pathBeganAt = -1; // end of the first block in which a new path ran
};

// Plays a 220 Hz sine at 0.3: 0.6 s, the change, then 0.8 s more, in blocks
// of 64 cut in two (the output does not depend on the cuts), so that a
// design can land at any tick. A design the change asks for is let in
// `landingTick` ticks after the change; with `changed` false the change is
// never made (the reference). The change has settled once no path or
// circuit handover runs or waits.
Played playThrough(const TransitionCase& c, int landingTick, bool changed = true)
{
    TestControls controls;
    controls.now.outputGain = gainOfDb(30.0f);
    c.before(controls.now);
    const ControlSnapshot start = controls.now;
    AmpEngine engine;
    engine.prepare(rate, c.channels, block, controls);
    engine.holdDesigns(true);
    const int designsBefore = engine.designsCompleted();
    // The running path is not the one asked for, and that one needs resamplers.
    const auto designWanted = [&]
    {
        const ControlSnapshot& s = controls.now;
        const int factor = engine.wantedFactor(s);
        return factor > 1 && !engine.isChangingPath() &&
               (engine.factorInUse() != factor ||
                engine.divisionInUse() != engine.wantedDivision(s, factor) || s.mode != start.mode);
    };

    Played played;
    played.changeAt = samplesOf(0.6) / block * block;
    const int total = played.changeAt + samplesOf(0.8);
    const int laterAt = played.changeAt + samplesOf(0.010) / block * block;
    const int landingAt = played.changeAt + landingTick * tick;
    std::array<std::vector<float>, 2> buffer{std::vector<float>(block), std::vector<float>(block)};
    for (int pos = 0; pos < total; pos += block)
    {
        if (changed && pos == played.changeAt)
            c.change(controls.now);
        if (changed && pos == laterAt)
            c.later(controls.now);
        fillSine(buffer[0].data(), block, 220.0, rate, 0.3f, pos);
        fillSine(buffer[1].data(), block, 330.0, rate, 0.2f, pos);
        for (int part = 0; part < block; part += tick)
        {
            if (pos + part == landingAt && designWanted())
            {
                for (int k = 0; k < 10000 && engine.designsCompleted() == designsBefore; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_GT(engine.designsCompleted(), designsBefore) << "the worker designed the new path";
            }
            if (pos + part == landingAt)
                engine.holdDesigns(false);
            float* channels[2] = {buffer[0].data() + part, buffer[1].data() + part};
            engine.process(channels, c.channels, tick, false, controls);
        }
        for (int ch = 0; ch < c.channels; ++ch)
            played.y[static_cast<size_t>(ch)].insert(played.y[static_cast<size_t>(ch)].end(),
                                                     buffer[static_cast<size_t>(ch)].begin(),
                                                     buffer[static_cast<size_t>(ch)].end());
        if (played.pathBeganAt < 0 && engine.isChangingPath())
            played.pathBeganAt = pos + block;
        const bool designing = engine.factorInUse() != engine.wantedFactor(controls.now);
        if (pos >= played.changeAt && (designing || engine.isChangingPath() || !engine.settled(controls.now)))
            played.settledAt = pos + block;
    }
    return played;
}

// On an idle machine the worker's design lands within a few ticks.
constexpr int promptLanding = 2;

struct Step
{
    double step;
    float steadyBefore, steadyAfter, during;
};

Step stepOf(const Played& played, int channel, int windowEnd)
{
    const auto& y = played.y[static_cast<size_t>(channel)];
    Step s{};
    s.steadyBefore = steepestMove(y, played.changeAt - samplesOf(0.1), played.changeAt);
    s.steadyAfter = steepestMove(y, static_cast<int>(y.size()) - samplesOf(0.1), static_cast<int>(y.size()));
    s.during = steepestMove(y, played.changeAt, windowEnd);
    s.step = s.during / std::max(s.steadyBefore, s.steadyAfter);
    return s;
}

int windowEndOf(const Played& played)
{
    return std::max(played.changeAt + samplesOf(0.1), played.settledAt + samplesOf(0.01));
}

// Every channel of a played change moves no faster than its steady signal.
void expectNoStep(const TransitionCase& c, const Played& played)
{
    const int windowEnd = windowEndOf(played);
    ASSERT_LT(windowEnd, played.changeAt + samplesOf(0.6)) << "the new oversampling path came too late";
    for (int ch = 0; ch < c.channels; ++ch)
    {
        const Step s = stepOf(played, ch, windowEnd);
        std::printf("[ figure   ] %-30s step %.2fx (steady %.4g / %.4g, largest move %.4g)\n", c.name, s.step,
                    s.steadyBefore, s.steadyAfter, s.during);
        ASSERT_GT(std::min(s.steadyBefore, s.steadyAfter), 0.0f);
        EXPECT_LE(s.step, c.allowedStep) << "channel " << ch;
    }
}

class Transition : public ::testing::TestWithParam<TransitionCase>
{
};

const TransitionCase ch2WithAFactorChange{"ch2_with_a_factor_change", none,
                                          [](ControlSnapshot& s)
                                          {
                                              s.oversampling = 4;
                                              s.preampKnobs[0].gain = 90;
                                              s.preamp.member = 1;
                                          },
                                          2.0};
const TransitionCase ch4DuringAFactorChange{"ch4_during_a_factor_change", none,
                                            [](ControlSnapshot& s) { s.oversampling = 4; }, 2.0,
                                            [](ControlSnapshot& s)
                                            {
                                                s.preampKnobs[0].gain = 90;
                                                s.preamp.member = 3;
                                            }};
} // namespace

TEST_P(Transition, movesNoFasterThanTheSteadySignal)
{
    expectNoStep(GetParam(), playThrough(GetParam(), promptLanding));
}

INSTANTIATE_TEST_SUITE_P(
    GlitchFree, Transition,
    ::testing::Values(
        TransitionCase{"oversampling_1_to_8", none, [](ControlSnapshot& s) { s.oversampling = 8; }, 2.0},
        TransitionCase{"oversampling_1_to_16", none, [](ControlSnapshot& s) { s.oversampling = 16; }, 2.0},
        TransitionCase{"oversampling_8_to_1", [](ControlSnapshot& s) { s.oversampling = 8; },
                       [](ControlSnapshot& s) { s.oversampling = 1; }, 2.0},
        TransitionCase{"output_18_to_30", [](ControlSnapshot& s) { s.outputGain = gainOfDb(18.0f); },
                       [](ControlSnapshot& s) { s.outputGain = gainOfDb(30.0f); }, 1.5},
        TransitionCase{"input_0_to_minus_12", none,
                       [](ControlSnapshot& s) { s.inputGain = gainOfDb(-12.0f); }, 1.5},
        TransitionCase{"input_minus_12_to_12", [](ControlSnapshot& s) { s.inputGain = gainOfDb(-12.0f); },
                       [](ControlSnapshot& s) { s.inputGain = gainOfDb(12.0f); }, 1.5},
        TransitionCase{"preamp_level_50_to_90", none, [](ControlSnapshot& s) { s.preampKnobs[0].level = 90; },
                       1.5},
        TransitionCase{"drive_level_50_to_100", none, [](ControlSnapshot& s) { s.driveKnobs[0].level = 100; },
                       1.5},
        TransitionCase{"poweramp_level_50_to_90", none,
                       [](ControlSnapshot& s) { s.powerAmpKnobs[0].level = 90; }, 1.5},
        TransitionCase{"drive_gain_0_to_100", none, [](ControlSnapshot& s) { s.driveKnobs[0].gain = 100; },
                       1.5},
        TransitionCase{"preamp_gain_50_to_100", none, [](ControlSnapshot& s) { s.preampKnobs[0].gain = 100; },
                       1.5},
        TransitionCase{"preamp_treble_50_to_0", none, [](ControlSnapshot& s) { s.preampKnobs[0].treble = 0; },
                       1.5},
        TransitionCase{"master_30_to_90", none, [](ControlSnapshot& s) { s.powerAmpKnobs[0].master = 90; },
                       1.5},
        // At 8x Master moves the power amp to another rate: a new path.
        TransitionCase{"master_70_to_80_at_8x_half_to_full_rate",
                       [](ControlSnapshot& s)
                       {
                           s.oversampling = 8;
                           s.powerAmpKnobs[0].master = 70;
                       },
                       [](ControlSnapshot& s) { s.powerAmpKnobs[0].master = 80; }, 2.0},
        TransitionCase{"master_90_to_30_at_8x_full_to_half_rate",
                       [](ControlSnapshot& s)
                       {
                           s.oversampling = 8;
                           s.powerAmpKnobs[0].master = 90;
                       },
                       [](ControlSnapshot& s) { s.powerAmpKnobs[0].master = 30; }, 2.0},
        TransitionCase{"presence_50_to_100", none,
                       [](ControlSnapshot& s) { s.powerAmpKnobs[0].presence = 100; }, 1.5},
        TransitionCase{"depth_50_to_0", none, [](ControlSnapshot& s) { s.powerAmpKnobs[0].depth = 0; }, 1.5},
        TransitionCase{"drive_off", none, [](ControlSnapshot& s) { s.drive.on = false; }, 1.5},
        TransitionCase{"drive_on", [](ControlSnapshot& s) { s.drive.on = false; },
                       [](ControlSnapshot& s) { s.drive.on = true; }, 1.5},
        TransitionCase{"preamp_off", none, [](ControlSnapshot& s) { s.preamp.on = false; }, 1.5},
        TransitionCase{"poweramp_off", none, [](ControlSnapshot& s) { s.powerAmp.on = false; }, 1.5},
        TransitionCase{"poweramp_on", [](ControlSnapshot& s) { s.powerAmp.on = false; },
                       [](ControlSnapshot& s) { s.powerAmp.on = true; }, 1.5},
        TransitionCase{"ts_to_sd", none, [](ControlSnapshot& s) { s.drive.member = 1; }, 2.0},
        TransitionCase{"ch1_to_ch3", none, [](ControlSnapshot& s) { s.preamp.member = 2; }, 2.0},
        TransitionCase{"ch3_to_ch1", [](ControlSnapshot& s) { s.preamp.member = 2; },
                       [](ControlSnapshot& s) { s.preamp.member = 0; }, 2.0},
        TransitionCase{"ch1_to_ch4", none, [](ControlSnapshot& s) { s.preamp.member = 3; }, 2.0},
        TransitionCase{"6l6_to_el34", none, [](ControlSnapshot& s) { s.powerAmp.member = 1; }, 2.0},
        // A selection that arrives while a knob glides, with a factor
        // change (as a preset brings both), or while another handover
        // runs is handed over like any other.
        TransitionCase{"sd_while_gain_glides", none, [](ControlSnapshot& s) { s.driveKnobs[0].gain = 100; },
                       2.0, [](ControlSnapshot& s) { s.drive.member = 1; }},
        ch2WithAFactorChange, ch4DuringAFactorChange,
        TransitionCase{"el34_during_a_channel_handover", none,
                       [](ControlSnapshot& s) { s.preamp.member = 2; }, 2.0,
                       [](ControlSnapshot& s) { s.powerAmp.member = 1; }},
        // "Mono - Left" to "Auto" with "CH4" (a preset loaded in "Auto") at
        // 4x: one new path, resamplers and all, on both channels.
        TransitionCase{"auto_and_ch4_at_4x", [](ControlSnapshot& s) { s.oversampling = 4; },
                       [](ControlSnapshot& s)
                       {
                           s.mode = 2;
                           s.preamp.member = 3;
                       },
                       2.0, none, 2}),
    [](const auto& info) { return std::string(info.param.name); });

namespace
{
struct LandingCase
{
    TransitionCase change;
    int landingTick; // the design lands this many ticks after the change
};

void PrintTo(const LandingCase& c, std::ostream* os)
{
    *os << c.change.name << " landing at tick " << c.landingTick;
}

std::vector<LandingCase> landingCases()
{
    const TransitionCase modeAndChannel{"auto_and_ch4_at_4x",
                                        [](ControlSnapshot& s) { s.oversampling = 4; },
                                        [](ControlSnapshot& s)
                                        {
                                            s.mode = 2;
                                            s.preamp.member = 3;
                                        },
                                        2.0,
                                        none,
                                        2};
    std::vector<LandingCase> cases;
    // The next tick, soon, just after the later change (10 ms: tick 15),
    // and a loaded machine's 50 ms and 270 ms.
    for (const auto& c : {ch2WithAFactorChange, ch4DuringAFactorChange, modeAndChannel})
        for (int landing : {1, 2, 16, 17, 75, 400})
            cases.push_back({c, landing});
    return cases;
}

class DesignLanding : public ::testing::TestWithParam<LandingCase>
{
};
} // namespace

// However late the worker's design lands, the path that waits for it plays
// nothing of the change (the circuit heard keeps its member and its knobs,
// sample for sample); the new path begins at the tick it lands and then
// plays the whole transition, warm-up and crossfade, without a step.
TEST_P(DesignLanding, nothingOfTheChangeIsHeardBeforeItsPathBegins)
{
    const auto& c = GetParam().change;
    const int landingTick = GetParam().landingTick;
    const Played played = playThrough(c, landingTick);
    const Played unchanged = playThrough(c, landingTick, false);
    const int landingAt = played.changeAt + landingTick * tick;

    // The new path first runs in the block that holds the landing tick.
    EXPECT_EQ(played.pathBeganAt, (landingAt / block + 1) * block);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = played.changeAt; i < landingAt; ++i)
            ASSERT_EQ(played.y[static_cast<size_t>(ch)][static_cast<size_t>(i)],
                      unchanged.y[static_cast<size_t>(ch)][static_cast<size_t>(i)])
                << "channel " << ch << ", sample " << i - played.changeAt << " after the change";

    // Warm-up (40 ms) and crossfade (15 ms) from the landing; a channel
    // that arrived while the path was being built is handed over after it.
    EXPECT_GT(played.settledAt, landingAt + samplesOf(0.055) - block);
    EXPECT_LE(played.settledAt, landingAt + samplesOf(0.12));
    expectNoStep(c, played);
}

INSTANTIATE_TEST_SUITE_P(Landings, DesignLanding, ::testing::ValuesIn(landingCases()),
                         [](const auto& info)
                         {
                             return std::string(info.param.change.name) + "_landing_at_tick_" +
                                    std::to_string(info.param.landingTick);
                         });

namespace
{
// Plays `seconds` of `input` (one entry per channel, each a function of the
// sample) through the engine in blocks of `size`; `before` runs ahead of each
// block (at its first sample) and may change the controls or the bypass.
struct Session
{
    AmpEngine engine;
    TestControls controls;
    bool bypass = false;
};

std::array<std::vector<float>, 2> play(Session& r, int channels, int length, int size,
                                       const std::function<void(int)>& before,
                                       const std::function<void(int, float*, int)>& input)
{
    std::array<std::vector<float>, 2> y;
    std::array<std::vector<float>, 2> buffer{std::vector<float>(static_cast<size_t>(size)),
                                             std::vector<float>(static_cast<size_t>(size))};
    for (int pos = 0; pos < length; pos += size)
    {
        before(pos);
        float* io[2] = {buffer[0].data(), buffer[1].data()};
        for (int ch = 0; ch < channels; ++ch)
            input(ch, io[ch], pos);
        r.engine.process(io, channels, size, r.bypass, r.controls);
        for (int ch = 0; ch < channels; ++ch)
            y[static_cast<size_t>(ch)].insert(y[static_cast<size_t>(ch)].end(), io[ch], io[ch] + size);
    }
    return y;
}

// 220 Hz at 0.3 on the left, 330 Hz at 0.2 on the right.
void leftAndRight(int ch, float* x, int pos)
{
    fillSine(x, block, ch == 0 ? 220.0 : 330.0, rate, ch == 0 ? 0.3f : 0.2f, pos);
}

struct PathChange
{
    int from, to;
};
} // namespace

// Two paths of different delay crossfade in step: a 3 kHz tone keeps its
// level through the fade (out of step, the two would cancel in part).
TEST(PathCrossfade, aToneKeepsItsLevelThroughAFactorChange)
{
    for (const auto& c : {PathChange{1, 4}, PathChange{4, 1}, PathChange{2, 16}, PathChange{16, 2}})
    {
        SCOPED_TRACE(std::to_string(c.from) + "x to " + std::to_string(c.to) + "x");
        // Every circuit and the cabinet off: what comes out is the tone
        // through the oversampling filters.
        Session r;
        r.controls.now.drive.on = r.controls.now.preamp.on = r.controls.now.powerAmp.on = false;
        r.controls.now.cabinet.on = false;
        r.controls.now.oversampling = c.from;
        r.engine.prepare(rate, 1, block, r.controls);
        r.engine.holdDesigns(true);
        const int designsBefore = r.engine.designsCompleted();
        const int changeAt = samplesOf(0.2) / block * block;
        int settledAt = 0;
        const auto y = play(
            r, 1, changeAt + samplesOf(0.6), block,
            [&](int pos)
            {
                if (pos == changeAt)
                    r.controls.now.oversampling = c.to;
                if (pos == changeAt + promptLanding * tick)
                {
                    for (int k = 0; k < 10000 && c.to > 1 && r.engine.designsCompleted() == designsBefore;
                         ++k)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    r.engine.holdDesigns(false);
                }
                if (pos > changeAt && (r.engine.factorInUse() != c.to || r.engine.isChangingPath()))
                    settledAt = pos;
            },
            [](int, float* x, int pos) { fillSine(x, block, 3000.0, rate, 0.1f, pos); })[0];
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

namespace
{
struct ModeChange
{
    int from, to;
};

// Stereo, "Processing Mode" `from`, then `to` at 0.6 s, 0.8 s more; Output +12 dB.
std::array<std::vector<float>, 2> playModeChange(const ModeChange& c, int changeAt)
{
    Session r;
    r.controls.now.mode = c.from;
    r.controls.now.outputGain = gainOfDb(12.0f);
    r.engine.prepare(rate, 2, block, r.controls);
    return play(
        r, 2, changeAt + samplesOf(0.8), block,
        [&](int pos)
        {
            if (pos == changeAt)
                r.controls.now.mode = c.to;
        },
        leftAndRight);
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
        const int changeAt = samplesOf(0.6) / block * block;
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
    Session r;
    r.controls.now.mode = 2;
    r.controls.now.outputGain = gainOfDb(12.0f);
    r.engine.prepare(rate, 2, block, r.controls);
    const auto y = play(
        r, 2, samplesOf(1.6), block,
        [&](int pos)
        {
            if (pos == samplesOf(0.6) / block * block)
                r.controls.now.mode = 0;
            if (pos == samplesOf(1.2) / block * block)
                r.controls.now.mode = 2;
        },
        [](int ch, float* x, int pos)
        {
            if (ch == 0)
                fillSine(x, block, 220.0, rate, 0.3f, pos);
            else
                fillSine(x, block, 330.0, rate, pos >= samplesOf(0.9) ? 0.0f : 0.2f, pos);
        });
    // The new routing alone.
    float rightAfter = 0.0f;
    for (size_t i = static_cast<size_t>((samplesOf(1.35) + block - 1) / block * block); i < y[1].size(); ++i)
        rightAfter = std::max(rightAfter, std::abs(y[1][i]));
    EXPECT_LT(rightAfter, 1.0e-3f) << "the right chain played what it held before";
}

class Bypass : public ::testing::TestWithParam<int>
{
};

// Switching bypass on and off while a note sounds crossfades: no sample moves
// faster than the steadier of the two signals does.
TEST_P(Bypass, fadesInAndOutWithoutAClick)
{
    Session r;
    r.controls.now.oversampling = GetParam();
    r.controls.now.outputGain = gainOfDb(30.0f);
    r.engine.prepare(rate, 1, block, r.controls);
    const int blocks = static_cast<int>(1.2 * rate) / block;
    const int on = blocks / 3 * block, off = 2 * blocks / 3 * block;
    const auto y = play(
        r, 1, blocks * block, block, [&](int pos) { r.bypass = pos >= on && pos < off; },
        [](int, float* x, int pos) { fillSine(x, block, 220.0, rate, 0.3f, pos); })[0];
    const int window = samplesOf(0.1);
    const float active = steepestMove(y, on - window, on);
    const float bypassed = steepestMove(y, off - window, off);
    std::printf("[ figure   ] %dx: bypass on %.2fx, off %.2fx\n", GetParam(),
                steepestMove(y, on, on + window) / std::max(active, bypassed),
                steepestMove(y, off, off + window) / std::max(active, bypassed));
    EXPECT_LE(steepestMove(y, on, on + window), 1.5f * std::max(active, bypassed));
    EXPECT_LE(steepestMove(y, off, off + window), 1.5f * std::max(active, bypassed));
}

INSTANTIATE_TEST_SUITE_P(Factors, Bypass, ::testing::Values(1, 8));

// The tuner's mute fades the output out over 10 ms and keeps it silent;
// lifted, the output fades back in over 10 ms and then plays exactly what an
// engine never muted plays (the chains ran on meanwhile).
TEST(TunerMute, fadesTheOutputOutAndBackWithoutAStep)
{
    const int length = samplesOf(0.3) / 128 * 128;
    const auto tone = [](int, float* x, int pos) { fillSine(x, 128, 220.0, rate, 0.3f, pos); };
    Session reference, muted;
    for (Session* r : {&reference, &muted})
        r->engine.prepare(rate, 2, 128, r->controls);
    const int half = length / 2;
    const auto a = play(
        reference, 2, 2 * length, 128, [](int) {}, tone)[0];
    const auto m = play(
        muted, 2, 2 * length, 128, [&](int pos) { muted.controls.now.mute = pos >= half && pos < length; },
        tone)[0];
    const int fade = samplesOf(0.010);
    for (int i = 0; i < half; ++i)
        ASSERT_EQ(m[static_cast<size_t>(i)], a[static_cast<size_t>(i)]) << i;
    for (int i = half; i < half + fade; ++i)
        ASSERT_LE(std::abs(m[static_cast<size_t>(i)]), std::abs(a[static_cast<size_t>(i)]) + 1e-7f) << i;
    for (int i = half + fade; i < length; ++i)
        ASSERT_EQ(m[static_cast<size_t>(i)], 0.0f) << i;
    for (int i = length; i < length + fade; ++i)
        ASSERT_LE(std::abs(m[static_cast<size_t>(i)]), std::abs(a[static_cast<size_t>(i)]) + 1e-7f) << i;
    for (int i = length + fade; i < 2 * length; ++i)
        ASSERT_EQ(m[static_cast<size_t>(i)], a[static_cast<size_t>(i)]) << i;
}

// Changing cabinets and switching the cabinet off and on glide: no step in
// the output larger than the signal's own steady steps.
TEST(CabinetSwitch, changingAndSwitchingTheCabinetIsClickFree)
{
    Session r;
    r.controls.now.powerAmpKnobs[0].master = 60;
    r.engine.prepare(rate, 1, 512, r.controls);
    int offset = 0;
    double steady = 0.0, during = 0.0;
    float last = 0.0f;
    std::vector<float> b(256);
    const auto run = [&](int blocks, double& largestStep)
    {
        for (int k = 0; k < blocks; ++k)
        {
            fillSine(b.data(), 256, 196.0, rate, 0.2f, offset);
            offset += 256;
            float* io[1] = {b.data()};
            r.engine.process(io, 1, 256, false, r.controls);
            for (float v : b)
            {
                largestStep = std::max(largestStep, std::abs(static_cast<double>(v - last)));
                last = v;
            }
            std::this_thread::sleep_for(
                std::chrono::milliseconds(1)); // a live host's pace: the worker designs meanwhile
        }
    };
    double warm = 0.0;
    run(100, warm);
    for (int cab = 1; cab < 4; ++cab)
    {
        run(60, steady);
        r.controls.now.cabinet.source = cab;
        run(60, during);
        EXPECT_EQ(r.engine.cabinetSection().installedWish().source, cab);
    }
    r.controls.now.cabinet.on = false;
    run(60, during);
    EXPECT_FALSE(r.engine.cabinetSection().isConvolving());
    run(60, steady); // the amp alone
    r.controls.now.cabinet.on = true;
    run(60, during);
    ASSERT_GT(steady, 0.0);
    EXPECT_LT(during, 1.3 * steady);
}
