// A selection rebuilds its section from rest, a knob refreshes the
// coefficients while the circuit keeps its state, a Level glides.

#include "EngineTestSupport.h"

#include "models/Taper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

using Change = void (*)(ControlSnapshot&);

// An engine prepared with the default controls, then given `change` before
// its first block (as a host that sets a parameter right after prepare).
struct Amp
{
    TestControls controls;
    AmpEngine engine;

    explicit Amp(Change change = nullptr)
    {
        engine.prepare(rate, 1, block, controls);
        if (change != nullptr)
            change(controls.now);
    }

    // The next block of a 196 Hz note at 0.4, `offset` samples into it.
    std::vector<float> next(int offset)
    {
        std::vector<float> b(block);
        fillSine(b.data(), block, 196.0, rate, 0.4f, offset);
        float* io[1] = {b.data()};
        engine.process(io, 1, block, false, controls);
        return b;
    }
};

float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

float peakOf(const std::vector<float>& a)
{
    float p = 0.0f;
    for (float x : a)
        p = std::max(p, std::abs(x));
    return p;
}

bool allFinite(const std::vector<float>& a)
{
    return std::all_of(a.begin(), a.end(), [](float x) { return std::isfinite(x); });
}

struct SelectionCase
{
    const char* name;
    Change select;
};

const SelectionCase selections[] = {
    {"sd", [](ControlSnapshot& s) { s.drive.member = 1; }},
    {"ch2", [](ControlSnapshot& s) { s.preamp.member = 1; }},
    {"ch3", [](ControlSnapshot& s) { s.preamp.member = 2; }},
    {"ch4", [](ControlSnapshot& s) { s.preamp.member = 3; }},
    {"el34", [](ControlSnapshot& s) { s.powerAmp.member = 1; }},
};

class SelectionDuringPlayback : public ::testing::TestWithParam<SelectionCase>
{
};
} // namespace

// A selection brings the new circuit in from its quiescent operating point
// beside the playing one: through its warm-up the old circuit alone is heard
// (the output equals that of an engine without the change), and once the
// handover is over the new circuit plays, settled on the note exactly as an
// engine that had it selected from the start.
TEST_P(SelectionDuringPlayback, warmsTheNewCircuitUpUnheardThenHandsOver)
{
    Amp playing, unchanged, fresh(GetParam().select);
    int b = 0;
    for (; b < 10; ++b)
    {
        ASSERT_TRUE(allFinite(playing.next(b * block)));
        unchanged.next(b * block);
        fresh.next(b * block);
    }
    GetParam().select(playing.controls.now);

    // 256 samples at 48 kHz: well inside the 40 ms warm-up.
    const auto during = playing.next(b * block);
    EXPECT_EQ(maxDifference(during, unchanged.next(b * block)), 0.0f);
    fresh.next(b * block);

    for (++b; b < 200; ++b) // a second: the new circuit has long taken over and settled
    {
        const auto last = playing.next(b * block);
        ASSERT_TRUE(allFinite(last));
        const auto reference = fresh.next(b * block);
        if (b == 199)
        {
            EXPECT_LT(maxDifference(last, reference), 1e-3f * std::max(peakOf(reference), 1e-6f));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, SelectionDuringPlayback, ::testing::ValuesIn(selections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KnobDuringPlayback, refreshesCoefficientsButKeepsTheCircuitState)
{
    const std::pair<const char*, Change> knobs[] = {
        {"Drive TS Gain", [](ControlSnapshot& s) { s.driveKnobs[0].gain = 80; }},
        {"Preamp CH1 Gain", [](ControlSnapshot& s) { s.preampKnobs[0].gain = 90; }},
        {"Poweramp 6L6 Presence", [](ControlSnapshot& s) { s.powerAmpKnobs[0].presence = 90; }},
    };
    for (const auto& [name, knob] : knobs)
    {
        SCOPED_TRACE(name);
        Amp moved, still;
        for (int b = 0; b < 6; ++b)
        {
            moved.next(b * block);
            still.next(b * block);
        }
        knob(moved.controls.now);
        Amp fresh(knob);
        const auto a = moved.next(6 * block);
        EXPECT_GT(maxDifference(a, still.next(6 * block)), 0.0f); // the knob acts
        EXPECT_GT(maxDifference(a, fresh.next(6 * block)), 0.0f); // without a restart
        // The circuit sweeps to the knob at 1 % of its travel per tick, then holds it.
        for (int b = 7; b < 7 + static_cast<int>(0.1 * rate) / block; ++b)
            moved.next(b * block);
        EXPECT_TRUE(moved.engine.settled());
    }
}

// Every channel in turn, each for 16 ms (a handover is cut short by the
// next), at full gain: the output stays finite, and the last one plays.
TEST(ChannelSwitching, cyclingThroughAllChannelsWhilePlayingStaysFinite)
{
    Amp p(
        [](ControlSnapshot& s)
        {
            s.preampKnobs[2].gain = 100;
            s.preampKnobs[3].gain = 100;
            s.inputGain = gainOfDb(12.0f);
        });
    int offset = 0;
    for (int round = 0; round < 2; ++round)
        for (int c = 0; c < 4; ++c)
        {
            p.controls.now.preamp.member = c;
            for (int b = 0; b < 3; ++b, offset += block)
                ASSERT_TRUE(allFinite(p.next(offset))) << "CH" << c + 1;
        }
    for (int b = 0; b < 40; ++b, offset += block)
        ASSERT_TRUE(allFinite(p.next(offset)));
    EXPECT_TRUE(p.engine.settled());
    const auto& f = p.engine.channelChain(0).preampFades;
    EXPECT_EQ(f.member[static_cast<size_t>(f.playing)], 3);
}

// The Level knobs act at once, but what is heard glides there over 20 ms and
// then holds exactly the knob's value (through its taper).
TEST(LevelDuringPlayback, glidesOverTwentyMillisecondsToTheExactLevel)
{
    struct LevelCase
    {
        const char* name;
        Change set;
        double expected;
        const LinearRamp& (*ramp)(const ChannelChain&);
    };
    const LevelCase cases[] = {
        {"Drive TS Level", [](ControlSnapshot& s) { s.driveKnobs[0].level = 90; }, knobToUnit(90),
         [](const ChannelChain& c) -> const LinearRamp& { return c.driveFades.level[0]; }},
        {"Preamp CH1 Level", [](ControlSnapshot& s) { s.preampKnobs[0].level = 90; },
         applyTaper(taperAudio, knobToUnit(90)),
         [](const ChannelChain& c) -> const LinearRamp& { return c.preampFades.level[0]; }},
        {"Poweramp 6L6 Level", [](ControlSnapshot& s) { s.powerAmpKnobs[0].level = 90; },
         applyTaper(taperLevel, knobToUnit(90)),
         [](const ChannelChain& c) -> const LinearRamp& { return c.powerAmpFades.level[0]; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Amp p;
        p.next(0);
        const double before = c.ramp(p.engine.channelChain(0)).value;
        c.set(p.controls.now);
        p.next(block); // 256 samples: 5 ms into the glide
        const double during = c.ramp(p.engine.channelChain(0)).value;
        EXPECT_GT(std::abs(during - before), 0.0);
        EXPECT_LT(std::abs(during - before), std::abs(c.expected - before));
        for (int b = 2; b < 6; ++b) // past 20 ms
            p.next(b * block);
        EXPECT_EQ(c.ramp(p.engine.channelChain(0)).value, c.expected);
    }
}
