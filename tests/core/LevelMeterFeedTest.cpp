#include "ProcessorTestSupport.h"

#include "core/LevelMeterFeed.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
JuceRuntime runtime;

TEST(LevelMeterFeed, takeReturnsTheHighestPeakSinceTheLastTakeAndIgnoresNonFiniteValues)
{
    LevelMeterFeed feed;
    EXPECT_EQ(feed.take(), 0.0f);
    for (const float peak : {0.25f, 0.5f, 0.125f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -1.0f})
        feed.offer(peak);
    EXPECT_EQ(feed.take(), 0.5f);
    EXPECT_EQ(feed.take(), 0.0f);
    feed.offer(0.01f);
    EXPECT_EQ(feed.take(), 0.01f);
}

// The audio thread offers ever higher peaks while the window takes as fast as
// it can: a take can never see a value lower than an earlier take's (no
// stale peak is written back over a newer one), and the last peak arrives.
TEST(LevelMeterFeed, concurrentOffersAndTakesLoseNoPeak)
{
    LevelMeterFeed feed;
    constexpr int offers = 400000;
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            for (int i = 1; i <= offers; ++i)
                feed.offer(static_cast<float>(i));
            done.store(true);
        });
    std::vector<float> taken;
    taken.reserve(offers);
    while (!done.load())
        if (const float v = feed.take(); v > 0.0f)
            taken.push_back(v);
    audio.join();
    if (const float v = feed.take(); v > 0.0f)
        taken.push_back(v);

    ASSERT_FALSE(taken.empty());
    for (size_t i = 1; i < taken.size(); ++i)
        ASSERT_GT(taken[i], taken[i - 1]) << "take " << i;
    EXPECT_EQ(taken.back(), static_cast<float>(offers));
}

struct MeterCase
{
    const char* name;
    float inputDb;
    float amplitude;
    int channels;
    int mode; // "Processing Mode"
};

// The input meter shows the processed input after "Input"; the output meter
// the highest output sample of any channel.
TEST(ProcessorMeters, inputMeterReadsThePeakAfterInputAndOutputMeterTheOutputsPeak)
{
    const MeterCase cases[] = {
        {"mono left, 0 dB", 0.0f, 0.25f, 2, 0},
        {"mono left, +6 dB", 6.0f, 0.25f, 2, 0},
        {"mono right, -12 dB", -12.0f, 0.5f, 2, 1},
        {"auto stereo, +12 dB", 12.0f, 0.1f, 2, 2},
        {"mono bus", -6.0f, 0.8f, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = makePreparedProcessorWith(
            {{"Input", c.inputDb}, {"Processing Mode", static_cast<float>(c.mode)}}, c.channels);
        juce::AudioBuffer<float> b(c.channels, 512);
        b.clear();
        fillSine(b, c.channels - 1 < c.mode ? 0 : (c.mode == 1 ? 1 : 0), 441.0, 48000.0, c.amplitude);
        if (c.mode == 2)
            fillSine(b, 1, 441.0, 48000.0, 0.5f * c.amplitude);
        const float inputPeak = b.getMagnitude(0, 512);
        p->inputMeter().take();
        p->outputMeter().take();
        process(*p, b);

        const float expected = inputPeak * std::pow(10.0f, c.inputDb / 20.0f);
        EXPECT_NEAR(p->inputMeter().take(), expected, 1e-6f * expected);
        EXPECT_EQ(p->outputMeter().take(), b.getMagnitude(0, 512));
        EXPECT_EQ(p->inputMeter().take(), 0.0f);
    }
}
} // namespace
