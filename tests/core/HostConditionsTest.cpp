// The processor as real hosts drive it: blocks of any size, garbage samples,
// bypass, and the bound on what reaches the host.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int prepared = 512;

// A plucked note at DI level: decaying harmonics of 110 Hz.
std::vector<float> pluckedNote(int length)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double s = 0.0;
        for (int h = 1; h <= 5; ++h)
            s += std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * h * t) / h;
        x[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::exp(-2.0 * t) * s);
    }
    return x;
}

// Block sizes a host might send: a fixed size, or seeded random sizes from 0
// (a zero-length block) up to the prepared maximum.
std::vector<int> partition(int total, int fixedSize, unsigned seed)
{
    std::vector<int> sizes;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(0, prepared);
    for (int done = 0; done < total;)
    {
        const int n = fixedSize > 0 ? fixedSize : size(random);
        sizes.push_back(std::min(n, total - done));
        done += sizes.back();
    }
    return sizes;
}

std::vector<float> render(VantoriaAudioProcessor& p, const std::vector<float>& input,
                          const std::vector<int>& sizes)
{
    std::vector<float> out(input);
    size_t pos = 0;
    for (int n : sizes)
    {
        float* channel = out.data() + pos;
        juce::AudioBuffer<float> b(&channel, 1, n);
        process(p, b);
        pos += static_cast<size_t>(n);
    }
    return out;
}

// channels 2: stereo in "Auto" (each channel through its own circuits).
std::unique_ptr<VantoriaAudioProcessor> amp(int factor, bool offline, int channels = 1)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    setParameter(*p, "Output", 24.0f);
    if (channels == 2)
        setParameter(*p, "Processing Mode", 2.0f);
    if (offline && factor < 32)
    {
        // A render at the live factor ("Offline - Same").
        setParameter(*p, "Oversampling", static_cast<float>(factor));
        p->setNonRealtime(true);
    }
    else if (offline)
    {
        setParameter(*p, "Oversampling Offline", factor == 32 ? 1.0f : factor == 64 ? 2.0f : 3.0f);
        p->setNonRealtime(true);
    }
    else
        setParameter(*p, "Oversampling", static_cast<float>(factor));
    prepareAs(*p, channels, rate, prepared);
    return p;
}

struct PartitionCase
{
    int factor;
    bool offline;
    int blockSize; // 0: random sizes, zero-length blocks included
};

class BlockPartition : public ::testing::TestWithParam<PartitionCase>
{
};
} // namespace

// The output must not depend on how the host cuts the signal into blocks:
// every factor, any partition, the same samples as full blocks (to rounding).
TEST_P(BlockPartition, givesTheSameOutputAsFullBlocks)
{
    const auto c = GetParam();
    const int length = c.offline ? 12000 : 24000;
    const auto input = pluckedNote(length);

    auto whole = amp(c.factor, c.offline);
    auto cut = amp(c.factor, c.offline);
    ASSERT_EQ(whole->oversamplingFactorInUse(), c.factor);
    const auto a = render(*whole, input, partition(length, prepared, 0));
    const auto b =
        render(*cut, input, partition(length, c.blockSize, 1234u + static_cast<unsigned>(c.factor)));
    EXPECT_EQ(whole->getLatencySamples(), cut->getLatencySamples());

    double peak = 0.0, error = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max(peak, std::abs(static_cast<double>(a[i])));
        error = std::max(error, std::abs(static_cast<double>(a[i]) - b[i]));
    }
    ASSERT_GT(peak, 0.01);
    std::printf("[ figure   ] %dx %s blocks of %d: largest difference %.3g of the peak\n", c.factor,
                c.offline ? "offline" : "live", c.blockSize, error / peak);
    // Only the FFT's rounding of partial frames differs.
    EXPECT_LT(error / peak, 1e-5) << "error " << error << " of peak " << peak;
}

INSTANTIATE_TEST_SUITE_P(
    AnyBlockSize, BlockPartition,
    ::testing::Values(PartitionCase{1, false, 1}, PartitionCase{1, false, 0}, PartitionCase{2, false, 1},
                      PartitionCase{2, false, 37}, PartitionCase{2, false, 0}, PartitionCase{4, false, 0},
                      PartitionCase{8, false, 1}, PartitionCase{8, false, 37}, PartitionCase{8, false, 0},
                      PartitionCase{16, false, 0}, PartitionCase{32, true, 0}, PartitionCase{64, true, 37},
                      PartitionCase{128, true, 0}),
    [](const auto& info)
    {
        const auto& c = info.param;
        return (c.offline ? "offline" : "live") + std::to_string(c.factor) + "x_" +
               (c.blockSize == 0 ? std::string("random") : "blocksOf" + std::to_string(c.blockSize));
    });

namespace
{
// Host automation: values set between blocks, at these host samples.
struct Automation
{
    int at;
    Setting change;
};

struct AutomationCase
{
    const char* name;
    int factor;
    int channels; // 2: stereo "Auto", the right channel playing the note 3000 samples later
    std::vector<Automation> changes;
    int cutAt = 500;      // the long blocks' size
    bool offline = false; // an offline render at the live factor (a new factor is designed on the spot)
    int finalFactor = 0;  // the factor that plays at the end, when it changes
};

// Plays the channels in blocks cut at every change (sizes from cutAt between
// them, or single samples when cutAt is 1), setting each change before its block.
std::vector<std::vector<float>> renderAutomated(VantoriaAudioProcessor& p, std::vector<std::vector<float>> io,
                                                const std::vector<Automation>& changes, int cutAt)
{
    const int length = static_cast<int>(io[0].size());
    size_t next = 0;
    for (int pos = 0; pos < length;)
    {
        for (; next < changes.size() && changes[next].at == pos; ++next)
            setParameter(p, changes[next].change.id, changes[next].change.value);
        int n = std::min(cutAt, length - pos);
        if (next < changes.size())
            n = std::min(n, changes[next].at - pos);
        float* channels[2] = {io[0].data() + pos, io.size() > 1 ? io[1].data() + pos : nullptr};
        juce::AudioBuffer<float> b(channels, static_cast<int>(io.size()), n);
        process(p, b);
        pos += n;
    }
    return io;
}

// From "Mono - Left" (set at the start) to "Auto" and "CH1" to "CH4" at the
// same sample (a preset loaded while stereo), then "EL34" while the new path
// still warms up.
std::vector<Automation> modeAndChannel()
{
    return {{0, {"Processing Mode", 0.0f}},
            {3001, {"Processing Mode", 2.0f}},
            {3001, {"CH1", 0.0f}},
            {3001, {"CH4", 1.0f}},
            {4003, {"EL34", 1.0f}}};
}

// A render at 1x going to 4x with "EL34" at the same sample.
std::vector<Automation> factorAndTube()
{
    return {{2011, {"Oversampling", 4.0f}}, {2011, {"EL34", 1.0f}}, {2011, {"6L6", 0.0f}}};
}

void PrintTo(const AutomationCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutomationAtBlockStarts : public ::testing::TestWithParam<AutomationCase>
{
};
} // namespace

// A change the host sets before a block is taken up at the first control tick
// after it, and knob glides step on the same tick grid, whatever the block
// sizes: long blocks (where a piece runs as one stretch once the controls are
// idle) play exactly what blocks of one sample play (to the FFT's rounding
// when oversampled).
TEST_P(AutomationAtBlockStarts, actsOnTheSameTicksWhateverTheBlocks)
{
    const auto c = GetParam();
    std::vector<std::vector<float>> input{pluckedNote(24000)};
    if (c.channels == 2)
    {
        input.push_back(std::vector<float>(3000, 0.0f));
        input[1].insert(input[1].end(), input[0].begin(), input[0].end() - 3000);
    }
    auto whole = amp(c.factor, c.offline, c.channels);
    auto single = amp(c.factor, c.offline, c.channels);
    const auto a = renderAutomated(*whole, input, c.changes, c.cutAt);
    const auto b = renderAutomated(*single, input, c.changes, 1);
    if (c.finalFactor != 0)
    {
        EXPECT_EQ(whole->oversamplingFactorInUse(), c.finalFactor);
    }

    for (int ch = 0; ch < c.channels; ++ch)
    {
        SCOPED_TRACE(ch);
        double peak = 0.0, error = 0.0;
        for (size_t i = 0; i < a[0].size(); ++i)
        {
            peak = std::max(peak, std::abs(static_cast<double>(a[ch][i])));
            error = std::max(error, std::abs(static_cast<double>(a[ch][i]) - b[ch][i]));
        }
        ASSERT_GT(peak, 0.01);
        std::printf(
            "[ figure   ] %s, blocks of %d against blocks of 1: largest difference %.3g of the peak\n",
            c.name, c.cutAt, error / peak);
        if (c.factor == 1 && c.finalFactor <= 1)
            EXPECT_EQ(error, 0.0);
        else
            EXPECT_LT(error / peak, 1e-5) << "error " << error << " of peak " << peak;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostAutomation, AutomationAtBlockStarts,
    ::testing::Values(
        AutomationCase{"knobs1x",
                       1,
                       1,
                       {{1000, {"Drive TS Gain", 80.0f}},
                        {5003, {"Preamp CH1 Gain", 90.0f}},
                        {9007, {"Poweramp 6L6 Presence", 20.0f}},
                        {14011, {"Drive TS Gain", 10.0f}}}},
        AutomationCase{"switchesAndGains1x",
                       1,
                       1,
                       {{3001, {"Input", 6.0f}}, {7013, {"Drive On", 0.0f}}, {12345, {"Output", 12.0f}}}},
        AutomationCase{"selection1x", 1, 1, {{2999, {"TS", 0.0f}}, {2999, {"SD", 1.0f}}}},
        AutomationCase{
            "knobs8x", 8, 1, {{1000, {"Drive TS Gain", 80.0f}}, {9007, {"Preamp CH1 Gain", 20.0f}}}},
        AutomationCase{"stereoKnobsAndSelection1x",
                       1,
                       2,
                       {{1000, {"Drive TS Gain", 80.0f}},
                        {5003, {"Poweramp 6L6 Master", 60.0f}},
                        {9007, {"CH1", 0.0f}},
                        {9007, {"CH4", 1.0f}},
                        {16001, {"Preamp CH4 Gain", 30.0f}}}},
        // Changes that wait: a channel behind a new processing mode (one
        // transition: the new path starts with the new channel), a tube behind
        // a new factor in an offline render.
        AutomationCase{"modeAndChannelTogether64", 1, 2, modeAndChannel(), 64},
        AutomationCase{"modeAndChannelTogether500", 1, 2, modeAndChannel(), 500},
        AutomationCase{"offlineFactorAndTubeTogether64", 1, 1, factorAndTube(), 64, true, 4},
        AutomationCase{"offlineFactorAndTubeTogether500", 1, 1, factorAndTube(), 500, true, 4},
        AutomationCase{"offlineCabinetMicrophone500",
                       1,
                       1,
                       {{0, {"Cab On", 1.0f}},
                        {0, {"Mic Placement", 1.0f}},
                        {2011, {"Mic Position", 70.0f}},
                        {5003, {"Mic Angle", 40.0f}},
                        {9007, {"Cab", 2.0f}},
                        {12011, {"Mic Placement", 0.0f}},
                        {15013, {"Gate On", 1.0f}}},
                       500,
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

namespace
{
struct Burst
{
    const char* name;
    float value;
    int length;
};

struct BurstCase
{
    Burst burst;
    int sections; // bit 0 drive, bit 1 preamp, bit 2 power amp
    int factor;
};

std::string burstCaseName(const ::testing::TestParamInfo<BurstCase>& info)
{
    const auto& c = info.param;
    return std::string(c.burst.name) + "_sections" + std::to_string(c.sections) + "_" +
           std::to_string(c.factor) + "x";
}

class GarbageInput : public ::testing::TestWithParam<BurstCase>
{
};

std::vector<BurstCase> burstCases()
{
    const Burst bursts[] = {{"nan4", std::numeric_limits<float>::quiet_NaN(), 4},
                            {"plusInf1", std::numeric_limits<float>::infinity(), 1},
                            {"minusInf64", -std::numeric_limits<float>::infinity(), 64},
                            {"plus1e6x64", 1.0e6f, 64},
                            {"minus1e6x4", -1.0e6f, 4}};
    std::vector<BurstCase> cases;
    for (const auto& b : bursts)
        for (int sections = 0; sections < 8; ++sections)
            cases.push_back({b, sections, 1});
    for (const auto& b : bursts)
        cases.push_back({b, 7, 4});
    // 8x: the power amp at half the rate, behind the decimator.
    for (const auto& b : bursts)
        cases.push_back({b, 7, 8});
    return cases;
}
} // namespace

// After any burst of NaN, infinity or absurd samples the amp never sends a
// non-finite sample and is back at its clean level within half a second.
TEST_P(GarbageInput, leavesNoTraceAfterHalfASecond)
{
    const auto c = GetParam();
    auto make = [&]
    {
        return makePreparedProcessorWith({{"Drive On", static_cast<float>(c.sections & 1)},
                                          {"Preamp On", static_cast<float>((c.sections >> 1) & 1)},
                                          {"Poweramp On", static_cast<float>((c.sections >> 2) & 1)},
                                          {"Oversampling", static_cast<float>(c.factor)},
                                          {"Output", 12.0f}},
                                         1, rate, prepared);
    };
    auto hit = make();
    auto clean = make();

    const int burstAt = static_cast<int>(0.3 * rate);
    const int total = burstAt + static_cast<int>(0.5 * rate);
    juce::AudioBuffer<float> a(1, 256), b(1, 256);
    double rmsHit = 0.0, rmsClean = 0.0;
    for (int pos = 0; pos < total; pos += 256)
    {
        fillSine(a, 0, 440.0, rate, 0.5f, pos);
        b.makeCopyOf(a);
        for (int i = 0; i < 256; ++i)
            if (pos + i >= burstAt && pos + i < burstAt + c.burst.length)
                a.setSample(0, i, c.burst.value);
        process(*hit, a);
        process(*clean, b);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_TRUE(std::isfinite(a.getSample(0, i))) << "sample " << pos + i;
            if (pos + i >= total - static_cast<int>(0.05 * rate))
            {
                rmsHit += a.getSample(0, i) * a.getSample(0, i);
                rmsClean += b.getSample(0, i) * b.getSample(0, i);
            }
        }
    }
    ASSERT_GT(rmsClean, 0.0);
    std::printf("[ figure   ] %s: level 0.45-0.5 s after the burst %.4f of clean\n",
                burstCaseName({c, 0}).c_str(), std::sqrt(rmsHit / rmsClean));
    // The last 50 ms before the half second is up: within 0.5 dB of the clean level.
    EXPECT_NEAR(std::sqrt(rmsHit / rmsClean), 1.0, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Bursts, GarbageInput, ::testing::ValuesIn(burstCases()), burstCaseName);

namespace
{
class OutputBound : public ::testing::TestWithParam<int>
{
};
} // namespace

// Full-scale noise at +30 dB in and out with every stage off: the chain's clamp
// acts at the oversampled rate, and what the downsampler rings to is bounded
// again before the host sees it.
TEST_P(OutputBound, neverLetsASampleBeyondSixVoltsReachTheHost)
{
    auto p = makePreparedProcessorWith({{"Drive On", 0},
                                        {"Preamp On", 0},
                                        {"Poweramp On", 0},
                                        {"Input", 30},
                                        {"Output", 30},
                                        {"Oversampling", static_cast<float>(GetParam())}},
                                       2, rate, prepared);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    juce::AudioBuffer<float> b(2, prepared);
    float peak = 0.0f;
    for (int k = 0; k < 40; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < prepared; ++i)
                b.setSample(c, i, noise(random));
        process(*p, b);
        peak = std::max(peak, b.getMagnitude(0, prepared));
    }
    std::printf("[ figure   ] %dx: peak %.4f\n", GetParam(), peak);
    EXPECT_LE(peak, 6.0f);
    EXPECT_GT(peak, 5.9f); // and the clamp is what bounds it
}

INSTANTIATE_TEST_SUITE_P(Factors, OutputBound, ::testing::Values(1, 2, 4, 8, 16));

namespace
{
class Bypass : public ::testing::TestWithParam<int>
{
};

// Plays blocks through the bypassed or active path of the processor.
void play(VantoriaAudioProcessor& p, juce::AudioBuffer<float>& b, bool bypassed)
{
    juce::MidiBuffer midi;
    if (bypassed)
        p.processBlockBypassed(b, midi);
    else
        p.processBlock(b, midi);
}
} // namespace

// Bypassed, the plug-in passes its input delayed by exactly the latency it
// declares, so the host's delay compensation stays right.
TEST_P(Bypass, delaysTheDrySignalByTheDeclaredLatency)
{
    auto p = makePreparedProcessorWith({{"Oversampling", static_cast<float>(GetParam())}}, 2, rate, prepared);
    const int latency = p->getLatencySamples();
    juce::AudioBuffer<float> b(2, prepared);
    for (int k = 0; k < 4; ++k) // past the bypass crossfade
    {
        b.clear();
        play(*p, b, true);
    }
    b.clear();
    b.setSample(0, 100, 1.0f);
    b.setSample(1, 200, -0.5f);
    play(*p, b, true);
    for (int i = 0; i < prepared; ++i)
    {
        EXPECT_EQ(b.getSample(0, i), i == 100 + latency ? 1.0f : 0.0f) << i;
        EXPECT_EQ(b.getSample(1, i), i == 200 + latency ? -0.5f : 0.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, Bypass, ::testing::Values(1, 8));

// A host that sends a parameter a value that is not a number: the amp keeps
// sending finite samples meanwhile, and once the value is a number again it
// plays as an amp that never had it, every parameter in turn.
TEST(ParameterNotANumber, leavesNoTraceOnceTheValueIsANumberAgain)
{
    const auto make = [] { return makePreparedProcessorWith({{"Output", 12.0f}}, 1, rate, prepared); };
    const int count = static_cast<int>(make()->getParameters().size());
    for (int index = 0; index < count; ++index)
    {
        auto hit = make();
        auto clean = make();
        auto* parameter = hit->getParameters()[index];
        const float before = parameter->getValue();
        SCOPED_TRACE(parameter->getName(64).toStdString());

        const int nanAt = static_cast<int>(0.1 * rate), backAt = static_cast<int>(0.3 * rate);
        const int total = backAt + static_cast<int>(0.5 * rate);
        juce::AudioBuffer<float> a(1, 256), b(1, 256);
        double rmsHit = 0.0, rmsClean = 0.0;
        bool finite = true;
        for (int pos = 0; pos < total; pos += 256)
        {
            if (pos == nanAt / 256 * 256)
                parameter->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
            if (pos == backAt / 256 * 256)
                parameter->setValueNotifyingHost(before);
            fillSine(a, 0, 440.0, rate, 0.3f, pos);
            b.makeCopyOf(a);
            process(*hit, a);
            process(*clean, b);
            for (int i = 0; i < 256; ++i)
            {
                finite = finite && std::isfinite(a.getSample(0, i));
                if (pos + i >= total - static_cast<int>(0.05 * rate))
                {
                    rmsHit += a.getSample(0, i) * a.getSample(0, i);
                    rmsClean += b.getSample(0, i) * b.getSample(0, i);
                }
            }
        }
        EXPECT_TRUE(finite);
        ASSERT_GT(rmsClean, 0.0);
        // Within 0.5 dB of the amp that never had it, 0.45-0.5 s after.
        EXPECT_NEAR(std::sqrt(rmsHit / rmsClean), 1.0, 0.06);
    }
}
