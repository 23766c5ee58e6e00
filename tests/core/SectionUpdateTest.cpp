// Through the processor: a selection rebuilds its section from rest, a knob
// refreshes the coefficients while the circuit keeps its state.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 256;

struct Change
{
    const char* id;
    float value;
};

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

// After a selection the section restarts from its quiescent operating point:
// the next block equals what a freshly prepared processor with that selection plays.
TEST_P(SelectionDuringPlayback, rebuildsTheSectionFromRest)
{
    auto playing = processorWith({});
    for (int b = 0; b < 6; ++b)
        ASSERT_TRUE(allFinite(nextBlock(*playing, b * block)));
    for (const auto& c : GetParam().select)
        setParameter(*playing, c.id, c.value);

    // Only the selected section restarts, so the reference bypasses the others.
    auto fresh = processorWith(GetParam().select);
    const juce::String section = juce::String(GetParam().name).startsWith("ch") ? "Preamp On"
                                 : juce::String(GetParam().name) == "sd"        ? "Drive On"
                                                                                : "Poweramp On";
    for (auto* q : {playing.get(), fresh.get()})
        for (auto id : {"Drive On", "Preamp On", "Poweramp On"})
            if (section != id)
                setParameter(*q, id, 0);

    const auto a = nextBlock(*playing, 6 * block);
    const auto b = nextBlock(*fresh, 6 * block);
    EXPECT_TRUE(allFinite(a));
    EXPECT_EQ(maxDifference(a, b), 0.0f);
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
        EXPECT_EQ(moved->dirtyFlags().drive.load() + moved->dirtyFlags().preamp.load() +
                      moved->dirtyFlags().powerAmp.load(),
                  0);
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
