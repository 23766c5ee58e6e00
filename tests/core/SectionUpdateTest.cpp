// Through the processor: a selection rebuilds its section from rest, a knob
// refreshes the coefficients while the circuit keeps its state.

#include "ProcessorTestSupport.h"

#include "models/Taper.h"

#include <gtest/gtest.h>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 256;

using Change = Setting; // a parameter in its own units

std::unique_ptr<VantoriaAudioProcessor> processorWith(const std::vector<Change>& changes)
{
    auto p = makePreparedProcessor(1, rate, block);
    for (const auto& c : changes)
        setParameter(*p, c.id, c.value);
    return p;
}

juce::AudioBuffer<float> guitarBlock(int offset)
{
    juce::AudioBuffer<float> b(1, block);
    fillSine(b, 0, 196.0, rate, 0.4f, offset);
    return b;
}

// The next block of a processor after `played` blocks of signal.
juce::AudioBuffer<float> nextBlock(VantoriaAudioProcessor& p, int offset)
{
    auto b = guitarBlock(offset);
    process(p, b);
    return b;
}

float maxDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int i = 0; i < a.getNumSamples(); ++i)
        d = std::max(d, std::abs(a.getSample(0, i) - b.getSample(0, i)));
    return d;
}

bool allFinite(const juce::AudioBuffer<float>& a)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (!std::isfinite(a.getSample(0, i)))
            return false;
    return true;
}

struct SelectionCase
{
    const char* name;
    std::vector<Change> select;
};

const SelectionCase selections[] = {
    {"sd", {{"TS", 0}, {"SD", 1}}},    {"ch2", {{"CH1", 0}, {"CH2", 1}}},   {"ch3", {{"CH1", 0}, {"CH3", 1}}},
    {"ch4", {{"CH1", 0}, {"CH4", 1}}}, {"el34", {{"6L6", 0}, {"EL34", 1}}},
};

class SelectionDuringPlayback : public ::testing::TestWithParam<SelectionCase>
{
};
} // namespace

// A selection brings the new circuit in from its quiescent operating point
// beside the playing one: through its warm-up the old circuit alone is heard
// (the output equals that of a processor without the change), and once the
// handover is over the new circuit plays, settled on the note exactly as a
// processor that had it selected from the start.
TEST_P(SelectionDuringPlayback, warmsTheNewCircuitUpUnheardThenHandsOver)
{
    auto playing = processorWith({});
    auto unchanged = processorWith({});
    auto fresh = processorWith(GetParam().select);
    int b = 0;
    for (; b < 10; ++b)
    {
        ASSERT_TRUE(allFinite(nextBlock(*playing, b * block)));
        nextBlock(*unchanged, b * block);
        nextBlock(*fresh, b * block);
    }
    for (const auto& c : GetParam().select)
        setParameter(*playing, c.id, c.value);

    // 256 samples at 48 kHz: well inside the 40 ms warm-up.
    const auto during = nextBlock(*playing, b * block);
    EXPECT_EQ(maxDifference(during, nextBlock(*unchanged, b * block)), 0.0f);
    nextBlock(*fresh, b * block);

    juce::AudioBuffer<float> last;
    for (++b; b < 200; ++b) // a second: the new circuit has long taken over and settled
    {
        last = nextBlock(*playing, b * block);
        ASSERT_TRUE(allFinite(last));
        const auto reference = nextBlock(*fresh, b * block);
        if (b == 199)
        {
            EXPECT_LT(maxDifference(last, reference),
                      1e-3f * std::max(reference.getMagnitude(0, block), 1e-6f));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, SelectionDuringPlayback, ::testing::ValuesIn(selections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KnobDuringPlayback, refreshesCoefficientsButKeepsTheCircuitState)
{
    const Change knobs[] = {{"Drive TS Gain", 80}, {"Preamp CH1 Gain", 90}, {"Poweramp 6L6 Presence", 90}};
    for (const auto& knob : knobs)
    {
        SCOPED_TRACE(knob.id);
        auto moved = processorWith({});
        auto still = processorWith({});
        for (int b = 0; b < 6; ++b)
        {
            nextBlock(*moved, b * block);
            nextBlock(*still, b * block);
        }
        setParameter(*moved, knob.id, knob.value);
        auto fresh = processorWith({knob});
        const auto a = nextBlock(*moved, 6 * block);
        EXPECT_GT(maxDifference(a, nextBlock(*still, 6 * block)), 0.0f); // the knob acts
        EXPECT_GT(maxDifference(a, nextBlock(*fresh, 6 * block)), 0.0f); // without a restart
        // The circuit sweeps to the knob at 1 % of its travel per tick, then holds it.
        for (int b = 7; b < 7 + static_cast<int>(0.1 * rate) / block; ++b)
            nextBlock(*moved, b * block);
        EXPECT_TRUE(moved->isSettled());
    }
}

TEST(ChannelSwitching, cyclingThroughAllChannelsWhilePlayingStaysFinite)
{
    auto p = processorWith({{"Preamp CH3 Gain", 100}, {"Preamp CH4 Gain", 100}, {"Input", 12}});
    const char* channels[] = {"CH1", "CH2", "CH3", "CH4"};
    int offset = 0;
    for (int round = 0; round < 2; ++round)
        for (int c = 0; c < 4; ++c)
        {
            for (auto* other : channels)
                setParameter(*p, other, other == channels[c] ? 1.0f : 0.0f);
            for (int b = 0; b < 3; ++b, offset += block)
                ASSERT_TRUE(allFinite(nextBlock(*p, offset))) << channels[c];
            EXPECT_EQ(p->selectedPreampChannel(), c);
        }
}

// The Level knobs act through their live factors at once, but what is heard
// glides there over 20 ms and then holds exactly the knob's value.
TEST(LevelDuringPlayback, glidesOverTwentyMillisecondsToTheExactLevel)
{
    struct LevelCase
    {
        const char* id;
        float value;
        double expected;
        const LinearRamp& (*ramp)(const ChannelChain&);
    };
    const LevelCase cases[] = {
        {"Drive TS Level", 90, knobToUnit(90),
         [](const ChannelChain& c) -> const LinearRamp& { return c.driveFades.level[0]; }},
        {"Preamp CH1 Level", 90, applyTaper(taperAudio, knobToUnit(90)),
         [](const ChannelChain& c) -> const LinearRamp& { return c.preampFades.level[0]; }},
        {"Poweramp 6L6 Level", 90, applyTaper(taperLevel, knobToUnit(90)),
         [](const ChannelChain& c) -> const LinearRamp& { return c.powerAmpFades.level[0]; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto p = processorWith({});
        nextBlock(*p, 0);
        const double before = c.ramp(p->channelChain(0)).value;
        setParameter(*p, c.id, c.value);
        nextBlock(*p, block); // 256 samples: 5 ms into the glide
        const double during = c.ramp(p->channelChain(0)).value;
        EXPECT_GT(std::abs(during - before), 0.0);
        EXPECT_LT(std::abs(during - before), std::abs(c.expected - before));
        for (int b = 2; b < 6; ++b) // past 20 ms
            nextBlock(*p, b * block);
        EXPECT_EQ(c.ramp(p->channelChain(0)).value, c.expected);
    }
}
