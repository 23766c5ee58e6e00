// The processor's oversampling: the factor asked for, its design on the
// worker thread while the running factor plays on, the latency it declares,
// offline renders, and the delay a signal really sees.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
JuceRuntime runtime;

constexpr int block = 512;

void runBlock(VantoriaAudioProcessor& p, int length = block)
{
    juce::AudioBuffer<float> b(2, length);
    b.clear();
    process(p, b);
}

} // namespace

TEST(OversamplingInProcessor, factorOneDeclaresNoLatencyAndStaysAtTheHostRate)
{
    auto p = makePreparedProcessor(2, 48000.0, block);
    for (int i = 0; i < 20; ++i)
        runBlock(*p);
    EXPECT_EQ(p->getLatencySamples(), 0);
    EXPECT_EQ(p->getStageSampleRate(), 48000.0);
    EXPECT_EQ(p->oversamplingFactorInUse(), 1);
    EXPECT_FALSE(p->isChangingOversampling());
}

TEST(OversamplingInProcessor, aNewFactorIsDesignedAsideWhileTheRunningOnePlaysOn)
{
    auto p = makePreparedProcessor(2, 48000.0, block);
    runBlock(*p);

    struct Step
    {
        int factor;
        double stageRate;
        int latency; // twice the decimator's delay in host samples; -1: any positive
    };
    const Step steps[] = {{8, 384000.0, 8}, {1, 48000.0, 0}, {8, 384000.0, 8}, {4, 192000.0, -1}};
    for (const auto& s : steps)
    {
        const int before = p->oversamplingFactorInUse();
        setParameter(*p, "Oversampling", static_cast<float>(s.factor));
        runBlock(*p);
        // The block that saw the change still plays the factor that was running
        // (a new path only ever fades in beside it).
        EXPECT_EQ(p->oversamplingFactorInUse(), before) << "factor " << s.factor;

        ASSERT_TRUE(settleOversampling(*p)) << "factor " << s.factor;
        EXPECT_EQ(p->getStageSampleRate(), s.stageRate) << "factor " << s.factor;
        if (s.latency >= 0)
            EXPECT_EQ(p->getLatencySamples(), s.latency) << "factor " << s.factor;
        else
            EXPECT_GT(p->getLatencySamples(), 0);
        EXPECT_TRUE(p->isSettled()); // nothing waits behind the new factor
    }
}

TEST(OversamplingInProcessor, aBlockLongerThanPreparedPlaysInPiecesWithoutARedesign)
{
    auto p = makePreparedProcessorWith({{"Oversampling", 8}}, 1, 48000.0, block);
    auto reference = makePreparedProcessorWith({{"Oversampling", 8}}, 1, 48000.0, block);
    const int latency = p->getLatencySamples();

    juce::AudioBuffer<float> longBlock(1, 4 * block);
    fillSine(longBlock, 0, 196.0, 48000.0, 0.4f);
    juce::AudioBuffer<float> pieces;
    pieces.makeCopyOf(longBlock);
    process(*p, longBlock);
    for (int k = 0; k < 4; ++k)
    {
        juce::AudioBuffer<float> one(pieces.getArrayOfWritePointers(), 1, k * block, block);
        process(*reference, one);
    }
    EXPECT_EQ(p->getLatencySamples(), latency);
    EXPECT_EQ(p->oversamplingFactorInUse(), 8);
    EXPECT_FALSE(p->isChangingOversampling());
    for (int i = 0; i < 4 * block; ++i)
        ASSERT_EQ(longBlock.getSample(0, i), pieces.getSample(0, i)) << i;
}

TEST(OversamplingInProcessor, anOfflineRenderRunsAtItsFactorFromItsFirstBlock)
{
    // Announced before prepare, as hosts do.
    auto announced = std::make_unique<VantoriaAudioProcessor>();
    setParameter(*announced, "Oversampling Offline", 2); // "Offline - 64x"
    announced->setNonRealtime(true);
    announced->setRateAndBufferSizeDetails(44100.0, block);
    announced->prepareToPlay(44100.0, block);
    EXPECT_EQ(announced->getStageSampleRate(), 64 * 44100.0);
    EXPECT_GT(announced->getLatencySamples(), 0);

    // Announced between blocks of a prepared processor (a host that flags
    // every block): the first offline block already runs at 64x.
    auto p = makePreparedProcessor(2, 44100.0, block);
    setParameter(*p, "Oversampling", 2);
    setParameter(*p, "Oversampling Offline", 2);
    ASSERT_TRUE(settleOversampling(*p));
    EXPECT_EQ(p->effectiveOversamplingFactor(), 2);

    p->setNonRealtime(true);
    EXPECT_EQ(p->effectiveOversamplingFactor(), 64);
    runBlock(*p);
    EXPECT_EQ(p->getStageSampleRate(), 64 * 44100.0);
    EXPECT_FALSE(p->isChangingOversampling());

    setParameter(*p, "Oversampling Offline", 0); // "Offline - Same"
    EXPECT_EQ(p->effectiveOversamplingFactor(), 2);
    setParameter(*p, "Oversampling Offline", 1);
    EXPECT_EQ(p->effectiveOversamplingFactor(), 32);

    // Back to realtime: the live factor returns through the worker.
    p->setNonRealtime(false);
    ASSERT_TRUE(settleOversampling(*p));
    EXPECT_EQ(p->getStageSampleRate(), 2 * 44100.0);
    EXPECT_EQ(p->getLatencySamples(), 6); // 44.1 kHz x 2: largest decimator tap 7 -> 2 * (7 div 2)
}

// With every circuit bypassed the processor is just the oversampler: an
// impulse comes out close to the declared latency, at nearly unit gain.
TEST(OversamplingInProcessor, anImpulseComesOutDelayedByAboutTheDeclaredLatency)
{
    auto p = makePreparedProcessor(1, 48000.0, block);
    for (auto id : {"Drive On", "Preamp On", "Poweramp On", "Cab On"})
        setParameter(*p, id, 0);
    setParameter(*p, "Oversampling", 8);
    ASSERT_TRUE(settleOversampling(*p, 1));
    const int latency = p->getLatencySamples();
    ASSERT_EQ(latency, 8);

    juce::AudioBuffer<float> b(1, block);
    b.clear();
    b.setSample(0, 100, 1.0f);
    process(*p, b);
    int peakAt = 0;
    for (int i = 0; i < block; ++i)
        if (std::abs(b.getSample(0, i)) > std::abs(b.getSample(0, peakAt)))
            peakAt = i;
    // The minimum-phase filters put most of their energy near the front, so the
    // peak lands within a couple of samples of the estimated delay.
    EXPECT_NEAR(peakAt - 100, latency, 2);
    float sum = 0.0f;
    for (int i = 0; i < block; ++i)
        sum += b.getSample(0, i);
    EXPECT_NEAR(sum, 1.0f, 0.01f); // DC gain of the up-down pair
}

TEST(OversamplingInProcessor, oversampledChainMatchesTheHostRateChainForAQuietSignal)
{
    // A quiet low note is nearly linear through the amp, so both rates must
    // agree closely once the oversampled output is shifted by its latency.
    auto base = makePreparedProcessor(1, 48000.0, block);
    auto over = makePreparedProcessor(1, 48000.0, block);
    setParameter(*over, "Oversampling", 4);
    ASSERT_TRUE(settleOversampling(*over, 1));
    const int latency = over->getLatencySamples();

    std::vector<float> a, b;
    for (int k = 0; k < 16; ++k)
    {
        juce::AudioBuffer<float> x(1, block), y(1, block);
        fillSine(x, 0, 110.0, 48000.0, 0.01f, k * block);
        y.makeCopyOf(x);
        process(*base, x);
        process(*over, y);
        a.insert(a.end(), x.getReadPointer(0), x.getReadPointer(0) + block);
        b.insert(b.end(), y.getReadPointer(0), y.getReadPointer(0) + block);
    }
    double peak = 0.0, err = 0.0;
    for (size_t i = 8 * block; i + static_cast<size_t>(latency) < a.size(); ++i)
    {
        peak = std::max(peak, std::abs(static_cast<double>(a[i])));
        err = std::max(err, std::abs(static_cast<double>(a[i]) - b[i + static_cast<size_t>(latency)]));
    }
    ASSERT_GT(peak, 0.0);
    // Different discretisation rates and the filters' phase near 110 Hz differ
    // by a few percent of the peak at most.
    EXPECT_LT(err / peak, 0.1);
}

// The oversampling filters follow the host rate: with every circuit off, a
// tone high in the band (0.3 of the rate) and one low in it come out at the
// level factor 1 gives, at every factor and every rate a host can open, 2 kHz
// included (where the filters used to be all zeros). Below 1 kHz no filter
// exists: the amp plays at the host rate whatever factor is asked.
TEST(OversamplingInProcessor, everyFactorPassesTheBandAtEveryHostRate)
{
    const auto levelAt = [](double rate, int factor, double frequency)
    {
        auto p = makePreparedProcessorWith({{"Drive On", 0.0f},
                                            {"Preamp On", 0.0f},
                                            {"Poweramp On", 0.0f},
                                            {"Cab On", 0.0f},
                                            {"Oversampling", static_cast<float>(factor)}},
                                           1, rate, 256);
        const int length = static_cast<int>(rate * 0.4);
        juce::AudioBuffer<float> x(1, length);
        fillSine(x, 0, frequency, rate, 0.1f);
        for (int pos = 0; pos < length; pos += 256)
        {
            juce::AudioBuffer<float> piece(x.getArrayOfWritePointers(), 1, pos, std::min(256, length - pos));
            process(*p, piece);
        }
        double sum = 0.0;
        const int from = length / 2;
        for (int i = from; i < length; ++i)
            sum += static_cast<double>(x.getSample(0, i)) * x.getSample(0, i);
        return std::make_pair(20.0 * std::log10(std::sqrt(sum / (length - from)) / (0.1 / std::sqrt(2.0))),
                              p->oversamplingFactorInUse());
    };
    for (const double rate : {2000.0, 8000.0, 11025.0, 44100.0, 96000.0})
        for (const double share : {0.3, 0.05})
        {
            const double f = share * rate;
            const auto [reference, one] = levelAt(rate, 1, f);
            EXPECT_NEAR(reference, 0.0, 0.01);
            for (const int factor : {2, 4, 16})
            {
                SCOPED_TRACE(juce::String(rate) + " Hz, tone at " + juce::String(f) + " Hz, factor " +
                             juce::String(factor));
                const auto [level, used] = levelAt(rate, factor, f);
                EXPECT_EQ(used, factor);
                EXPECT_NEAR(level, reference, 0.1);
            }
        }

    const auto [level, used] = levelAt(500.0, 4, 50.0);
    EXPECT_EQ(used, 1);
    EXPECT_NEAR(level, 0.0, 0.01);
}
