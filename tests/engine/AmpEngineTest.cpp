// The engine's transitions without any plug-in framework: a section handover
// and a change of processing path go through their phases on the tick grid,
// declare their latency when the output takes it, a new mode and a new channel
// together make one transition, and changes that wait play the same however
// the host cuts its blocks.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int tick = 32; // host samples per control tick at 48 kHz
constexpr int warmup = 1920;
constexpr int crossfade = 720;

using Controls = TestControls;

// A plucked note at DI level: decaying harmonics of 110 Hz; the right
// channel a fifth higher.
std::vector<float> note(int length, double f0)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double s = 0.0;
        for (int h = 1; h <= 5; ++h)
            s += std::sin(2.0 * 3.14159265358979323846 * f0 * h * t) / h;
        x[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::exp(-2.0 * t) * s);
    }
    return x;
}

struct Change
{
    int at;
    std::function<void(ControlSnapshot&)> apply;
};

// Plays two channels in blocks cut at every change, sized by `size` between
// them; watch sees the engine after every block.
std::vector<std::vector<float>> play(AmpEngine& engine, Controls& controls,
                                     const std::vector<Change>& changes, int length,
                                     const std::function<int()>& size,
                                     const std::function<void(int)>& watch = {})
{
    std::vector<std::vector<float>> io{note(length, 110.0), note(length, 165.0)};
    size_t next = 0;
    for (int pos = 0; pos < length;)
    {
        for (; next < changes.size() && changes[next].at == pos; ++next)
            changes[next].apply(controls.now);
        int n = std::min(size(), length - pos);
        if (next < changes.size())
            n = std::min(n, changes[next].at - pos);
        float* channels[2] = {io[0].data() + pos, io[1].data() + pos};
        engine.process(channels, 2, n, false, controls);
        pos += n;
        if (watch)
            watch(pos);
    }
    return io;
}

std::unique_ptr<AmpEngine> preparedEngine(Controls& controls)
{
    auto engine = std::make_unique<AmpEngine>();
    engine->prepare(rate, 2, 512, controls);
    return engine;
}

int firstTickAtOrAfter(int sample)
{
    return (sample + tick - 1) / tick * tick;
}
} // namespace

// A new channel: the next tick builds it in the free slot, it warms up
// unheard for 40 ms, crossfades in over 15 ms and then plays alone.
TEST(SectionSwitch, goesThroughItsPhasesFromTheNextTick)
{
    Controls controls;
    auto engine = preparedEngine(controls);
    using Phase = SectionFades::Phase;
    std::vector<Phase> phases;
    const int changeAt = 1001;
    play(
        *engine, controls, {{changeAt, [](ControlSnapshot& s) { s.preamp.member = 3; }}}, 6000,
        [] { return 1; }, [&](int) { phases.push_back(engine->channelChain(0).preampFades.phase()); });

    // The tick on sample `start` begins the handover.
    const int start = firstTickAtOrAfter(changeAt);
    const auto phaseAfter = [&](int samples) { return phases[static_cast<size_t>(samples - 1)]; };
    EXPECT_EQ(phaseAfter(start), Phase::steady);
    EXPECT_EQ(phaseAfter(start + 1), Phase::warming);
    EXPECT_EQ(phaseAfter(start + warmup - 1), Phase::warming);
    EXPECT_EQ(phaseAfter(start + warmup), Phase::fading);
    EXPECT_EQ(phaseAfter(start + warmup + crossfade - 1), Phase::fading);
    // The fade ends at start + warmup + crossfade; the handover finishes at the tick after.
    EXPECT_EQ(phaseAfter(firstTickAtOrAfter(start + warmup + crossfade) + 1), Phase::steady);
    const auto& f = engine->channelChain(0).preampFades;
    EXPECT_EQ(f.member[static_cast<size_t>(f.playing)], 3);
    EXPECT_TRUE(engine->settled());
}

// A change of factor in an offline render (designed on the spot): the new
// path warms up beside the old one, crossfades in and takes over. A longer
// delay is declared when the new path begins (the old one glides to it as the
// new one warms up); a shorter one when the new path plays alone, its extra
// delay gliding away (settling).
TEST(PathSwitch, declaresEachDelayWhenTheOutputTakesIt)
{
    Controls controls;
    controls.now.offline = true;
    auto engine = preparedEngine(controls);
    using Phase = PathSwitch::Phase;
    struct Seen
    {
        int at;
        Phase phase;
        int latency;
    };
    std::vector<Seen> seen;
    const auto watch = [&](int pos)
    {
        if (seen.empty() || seen.back().phase != engine->pathPhase() ||
            seen.back().latency != engine->latencyToAnnounce())
            seen.push_back({pos, engine->pathPhase(), engine->latencyToAnnounce()});
    };
    play(
        *engine, controls,
        {{500, [](ControlSnapshot& s) { s.oversampling = 4; }},
         {6000, [](ControlSnapshot& s) { s.oversampling = 1; }}},
        12000, [] { return 7; }, watch);

    ASSERT_EQ(engine->factorInUse(), 1);
    // Up to 4x: warming with the new delay declared at once, fading, steady.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0].phase, Phase::steady);
    EXPECT_EQ(seen[0].latency, 0);
    EXPECT_EQ(seen[1].phase, Phase::warming);
    const int delay4x = seen[1].latency;
    EXPECT_GT(delay4x, 0);
    EXPECT_EQ(seen[2].phase, Phase::fading);
    EXPECT_EQ(seen[3].phase, Phase::steady);
    EXPECT_EQ(seen[3].latency, delay4x);
    // Back to 1x: the 4x delay stays declared until the new path plays alone.
    EXPECT_EQ(seen[4].phase, Phase::warming);
    EXPECT_EQ(seen[4].latency, delay4x);
    EXPECT_EQ(seen[5].phase, Phase::fading);
    EXPECT_EQ(seen[5].latency, delay4x);
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(seen[6].phase, Phase::settling);
    EXPECT_EQ(seen[6].latency, 0);
    EXPECT_EQ(seen[7].phase, Phase::steady);
    // Each phase change falls on a tick (the blocks of 7 report it at the
    // first block end after it).
    for (size_t k = 1; k < seen.size(); ++k)
        EXPECT_LT(seen[k].at - (seen[k].at - 1) / tick * tick, 7 + 1) << k;
}

// "Mono - Left" to "Auto" and "CH1" to "CH4" at the same sample: one path
// change that starts with the new channel, no handover before or after it;
// at 4x too, where the new path waits for its resamplers to be designed on
// the worker thread.
class ModeAndChannel : public ::testing::TestWithParam<int>
{
};

TEST_P(ModeAndChannel, areOneTransition)
{
    const int factor = GetParam();
    Controls controls;
    controls.now.oversampling = factor;
    auto engine = preparedEngine(controls);
    ASSERT_EQ(engine->factorInUse(), factor);
    int handovers = 0, lastChange = 0;
    const auto watch = [&](int pos)
    {
        for (int set = 0; set < 2; ++set)
            handovers += engine->channelChain(set).preampFades.handover;
        if (!engine->settled())
        {
            lastChange = pos;
            if (factor > 1)
                std::this_thread::sleep_for(
                    std::chrono::microseconds(200)); // as a live host paces its blocks
        }
    };
    const int changeAt = 2003;
    play(
        *engine, controls,
        {{changeAt,
          [](ControlSnapshot& s)
          {
              s.mode = 2;
              s.preamp.member = 3;
          }}},
        factor == 1 ? 9000 : 96000, [] { return 16; }, watch);
    EXPECT_EQ(handovers, 0);
    EXPECT_TRUE(engine->settled());
    const auto& f = engine->channelChain(1).preampFades;
    EXPECT_EQ(f.member[static_cast<size_t>(f.playing)], 3);
    if (factor == 1)
    {
        // Settled one warm-up and crossfade after the change (plus the ticks and a block).
        EXPECT_LE(lastChange, changeAt + warmup + crossfade + 2 * tick + 16);
        EXPECT_GT(lastChange, changeAt + warmup + crossfade - tick);
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, ModeAndChannel, ::testing::Values(1, 4));

namespace
{
struct WaitingCase
{
    const char* name;
    bool offline;
    std::vector<Change> changes;
};

std::vector<WaitingCase> waitingCases()
{
    return {
        {"modeAndChannel",
         false,
         {{3001,
           [](ControlSnapshot& s)
           {
               s.mode = 2;
               s.preamp.member = 3;
           }},
          {4003, [](ControlSnapshot& s) { s.powerAmp.member = 1; }},
          {4500, [](ControlSnapshot& s) { s.preampKnobs[3].gain = 90; }}}},
        {"offlineFactorAndTube",
         true,
         {{2011,
           [](ControlSnapshot& s)
           {
               s.oversampling = 2;
               s.powerAmp.member = 1;
           }},
          {2400, [](ControlSnapshot& s) { s.drive.member = 1; }},
          {7003, [](ControlSnapshot& s) { s.oversampling = 1; }}}},
        // 8x with the power amp at half the rate: switched off (the
        // line-level signal through the decimator) and on, then Master up
        // (the full rate) and down (half again).
        {"offlineHalfRatePowerAmp",
         true,
         {{1001, [](ControlSnapshot& s) { s.oversampling = 8; }},
          {3001, [](ControlSnapshot& s) { s.powerAmp.on = false; }},
          {5003, [](ControlSnapshot& s) { s.powerAmp.on = true; }},
          {7001, [](ControlSnapshot& s) { s.powerAmpKnobs[0].master = 90; }},
          {9500, [](ControlSnapshot& s) { s.powerAmpKnobs[0].master = 30; }}}},
    };
}

void PrintTo(const WaitingCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaitingChanges : public ::testing::TestWithParam<WaitingCase>
{
};
} // namespace

// Blocks of 37, 64 and 512 and seeded random sizes (zero-length blocks
// included) play exactly what blocks of one sample play, up to the
// oversampler's FFT rounding.
TEST_P(WaitingChanges, playTheSameWhateverTheBlocks)
{
    const auto& c = GetParam();
    const int length = 12000;
    const auto render = [&](const std::function<int()>& size)
    {
        Controls controls;
        controls.now.offline = c.offline;
        auto engine = preparedEngine(controls);
        return play(*engine, controls, c.changes, length, size);
    };
    const auto single = render([] { return 1; });
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(0, 512);
    for (int cut : {37, 64, 512, 0})
    {
        SCOPED_TRACE(cut);
        const auto cutOut = render([&] { return cut > 0 ? cut : any(random); });
        double peak = 0.0, error = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < single[ch].size(); ++i)
            {
                peak = std::max(peak, std::abs(static_cast<double>(single[ch][i])));
                error = std::max(error, std::abs(static_cast<double>(single[ch][i]) - cutOut[ch][i]));
            }
        ASSERT_GT(peak, 0.01);
        if (c.offline)
            EXPECT_LT(error / peak, 1e-6); // the FFT rounds partial frames differently
        else
            EXPECT_EQ(error, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingChanges, ::testing::ValuesIn(waitingCases()),
                         [](const auto& info) { return std::string(info.param.name); });
