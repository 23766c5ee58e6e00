#include "ProcessorTestSupport.h"
#include "models/KernelSet.h"

#include <gtest/gtest.h>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 256;

// Runs a few blocks of a left 220 Hz / right 330 Hz signal (swapped: the
// other way round) through a fresh processor with the given bus width and
// mode (set before prepare, as a host restoring a project does: a mode
// changed while playing crossfades in over about 55 ms) and returns the last
// block.
// turnKnobs: the knobs move to new positions after the first block (their
// circuits then follow them tick by tick while the later blocks play).
juce::AudioBuffer<float> render(int channels, int mode, bool sameInputs = false, int blocks = 4,
                                bool swapped = false, bool turnKnobs = false)
{
    auto p =
        makePreparedProcessorWith({{"Processing Mode", static_cast<float>(mode)}}, channels, rate, block);
    juce::AudioBuffer<float> buffer(channels, block);
    const int left = swapped && channels > 1 ? 1 : 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (turnKnobs && b == 1)
        {
            setParameter(*p, "Drive TS Gain", 80.0f);
            setParameter(*p, "Preamp CH1 Gain", 90.0f);
            setParameter(*p, "Poweramp 6L6 Master", 70.0f);
        }
        fillSine(buffer, left, 220.0, rate, 0.3f, b * block);
        if (channels > 1)
            fillSine(buffer, 1 - left, sameInputs ? 220.0 : 330.0, rate, sameInputs ? 0.3f : 0.1f, b * block);
        process(*p, buffer);
    }
    return buffer;
}

bool sameChannel(const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample(ca, i) != b.getSample(cb, i))
            return false;
    return true;
}

enum Mode
{
    monoLeft = 0,
    monoRight = 1,
    automatic = 2
};
} // namespace

TEST(Routing, stereoMonoLeftCopiesTheProcessedLeftToBothOutputs)
{
    const auto out = render(2, monoLeft);
    const auto leftOnly = render(1, monoLeft);
    EXPECT_TRUE(sameChannel(out, 0, out, 1));
    EXPECT_TRUE(sameChannel(out, 0, leftOnly, 0)); // the right input played no part
}

TEST(Routing, stereoMonoRightIsTheMirrorImage)
{
    const auto out = render(2, monoRight);
    const auto mirrored = render(2, monoLeft, false, 4, true);
    EXPECT_TRUE(sameChannel(out, 0, out, 1));
    EXPECT_TRUE(sameChannel(out, 0, mirrored, 0)); // the left input played no part
}

TEST(Routing, autoProcessesEachChannelWithItsOwnStageSet)
{
    // The two stage sets run as a pair; with the baseline kernels a pair gives
    // each channel bit for bit what it gives alone (the fused kernels may
    // round the pair differently).
    allowFusedKernels(false);
    const auto different = render(2, automatic);
    EXPECT_FALSE(sameChannel(different, 0, different, 1));
    EXPECT_TRUE(sameChannel(different, 0, render(1, monoLeft), 0));
    EXPECT_TRUE(sameChannel(different, 1, render(2, monoRight), 0)); // set 1 gives what set 0 gives

    const auto same = render(2, automatic, true);
    EXPECT_TRUE(sameChannel(same, 0, same, 1));

    // While the knobs' circuits are refreshed tick by tick, the pair (which
    // keeps its packed form between runs) follows every refresh.
    const auto turning = render(2, automatic, false, 12, false, true);
    EXPECT_FALSE(sameChannel(turning, 0, different, 0));
    EXPECT_TRUE(sameChannel(turning, 0, render(1, monoLeft, false, 12, false, true), 0));
    EXPECT_TRUE(sameChannel(turning, 1, render(2, monoRight, false, 12, false, true), 0));
    allowFusedKernels(true);
}

TEST(Routing, monoBusProcessesItsOneChannelInEveryMode)
{
    const auto reference = render(1, monoLeft);
    for (int mode : {monoRight, automatic})
        EXPECT_TRUE(sameChannel(render(1, mode), 0, reference, 0)) << "mode " << mode;
}

TEST(Routing, emptyBuffersLeaveTheProcessorUnharmed)
{
    auto p = makePreparedProcessor(2, rate, block);
    juce::AudioBuffer<float> noChannels(0, block);
    juce::AudioBuffer<float> noSamples(2, 0);
    process(*p, noChannels);
    process(*p, noSamples);
    setParameter(*p, "Processing Mode", automatic);

    juce::AudioBuffer<float> a(2, block), b(2, block);
    fillSine(a, 0, 220.0, rate, 0.3f);
    fillSine(a, 1, 220.0, rate, 0.3f);
    b.makeCopyOf(a);
    process(*p, a);
    auto fresh = makePreparedProcessor(2, rate, block);
    setParameter(*fresh, "Processing Mode", automatic);
    process(*fresh, b);
    EXPECT_TRUE(sameChannel(a, 0, b, 0));
}

// Changes are taken at control ticks, never at block starts: a zero-length
// block between a change and the audio changes nothing of what plays.
TEST(Routing, aZeroLengthBlockChangesNothing)
{
    auto a = makePreparedProcessor(2, rate, block);
    auto b = makePreparedProcessor(2, rate, block);
    juce::AudioBuffer<float> x(2, block), y(2, block);
    for (auto* p : {a.get(), b.get()})
    {
        setParameter(*p, "Drive TS Gain", 90);
        setParameter(*p, "CH2", 1);
    }
    juce::AudioBuffer<float> noSamples(2, 0);
    process(*a, noSamples);
    EXPECT_FALSE(a->isSettled());
    for (int k = 0; k < 20; ++k)
    {
        fillSine(x, 0, 220.0, rate, 0.3f, k * block);
        fillSine(x, 1, 330.0, rate, 0.3f, k * block);
        y.makeCopyOf(x);
        process(*a, x);
        process(*b, y);
        ASSERT_TRUE(sameChannel(x, 0, y, 0)) << "block " << k;
    }
    EXPECT_TRUE(a->isSettled());
}

TEST(Routing, nonFiniteInputNeverReachesTheHost)
{
    auto p = makePreparedProcessor(2, rate, block);
    setParameter(*p, "Processing Mode", automatic);
    juce::AudioBuffer<float> buffer(2, block);
    for (int b = 0; b < 3; ++b)
    {
        fillSine(buffer, 0, 220.0, rate, 0.3f, b * block);
        fillSine(buffer, 1, 220.0, rate, 0.3f, b * block);
        if (b == 0)
        {
            buffer.setSample(0, 10, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample(1, 20, std::numeric_limits<float>::infinity());
        }
        process(*p, buffer);
        float energy = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << b << ":" << c << ":" << i;
                energy += buffer.getSample(c, i) * buffer.getSample(c, i);
            }
        EXPECT_GT(energy, 0.0f) << "block " << b; // still playing
    }
}

// The circuits are built for whole hertz from prepare on, so the first block
// needs no rebuild.
TEST(Routing, fractionalHostRateIsUsedWholeFromPrepareOn)
{
    auto p = makePreparedProcessor(2, 44100.5, block);
    EXPECT_EQ(p->getStageSampleRate(), 44100.0);
    juce::AudioBuffer<float> buffer(2, block);
    buffer.clear();
    process(*p, buffer);
    EXPECT_EQ(p->getStageSampleRate(), 44100.0);
    EXPECT_TRUE(p->isSettled());
    EXPECT_FALSE(p->isChangingOversampling());
}

// The guitar on the input a mono mode leaves out: after a second of silence
// on the processed input the processor names the input that plays; never on
// a mono bus, in "Auto", or with the guitar where it belongs.
TEST(Routing, namesTheInputThatPlaysWhenTheProcessedOneIsSilent)
{
    struct Case
    {
        const char* what;
        int channels;
        int mode;
        int guitarOn; // host input channel
        int expected;
    };
    const Case cases[] = {
        {"left processed, guitar right", 2, 0, 1, 1},
        {"right processed, guitar left", 2, 1, 0, 0},
        {"left processed, guitar left", 2, 0, 0, -1},
        {"both processed", 2, 2, 1, -1},
        {"a mono bus", 1, 1, 0, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = makePreparedProcessorWith({{"Processing Mode", static_cast<float>(c.mode)}}, c.channels,
                                           rate, block);
        juce::AudioBuffer<float> buffer(c.channels, block);
        int before = -2;
        for (int b = 0; b * block < static_cast<int>(1.2 * rate); ++b)
        {
            buffer.clear();
            fillSine(buffer, c.guitarOn, 196.0, rate, 0.3f, b * block);
            process(*p, buffer);
            if (b * block < static_cast<int>(0.9 * rate))
                before = std::max(before, p->otherInput().signalOnlyOn());
        }
        EXPECT_EQ(before, -1); // not before a second
        EXPECT_EQ(p->otherInput().signalOnlyOn(), c.expected);
    }
}
