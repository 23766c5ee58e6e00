// The block and pair entry points of every stage against the per-sample ones.
// In the baseline kernel set a block gives bit for bit what the per-sample
// function gives sample by sample, in blocks of any size, and a pair of stages
// gives bit for bit what each stage gives alone, whatever the other one does.
// The fused kernel set (AVX2 and FMA, where the processor has it) stays within
// rounding of the per-sample path; its drive pair, built for AVX2 without fused
// multiply-add, gives the per-sample output bit for bit.

#include "models/DriveStage.h"
#include "models/KernelSet.h"
#include "models/PowerAmpStage.h"
#include "models/PreampChannels.h"
#include "models/PreampStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;
// The Newton settings the chain runs with.
constexpr int maxIterations = 20;
constexpr double tolerance = 0.01;

const TriodeModel& triodeModel()
{
    static const TriodeModel model;
    return model;
}

// A plucked tone with noise that swells from quiet to loud, with a burst of
// bad samples (NaN, infinity, absurd volts) in the middle: every path of the
// Newton loops (one iteration, the full budget, the clamps) is taken.
std::vector<double> testInput(double peak, int count, unsigned seed)
{
    std::vector<double> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        const double swell = peak * (0.02 + 2.0 * n / count);
        const double t = std::fmod(n / fs, 0.05);
        x[static_cast<std::size_t>(n)] =
            swell * std::exp(-20.0 * t) * (std::sin(2.0 * pi * 196.0 * n / fs) + 0.3 * noise);
    }
    const double bad[] = {std::nan(""), INFINITY, -INFINITY, 1e6, -300.0};
    for (int i = 0; i < 5; ++i)
        x[static_cast<std::size_t>(count / 2 + 7 * i)] = bad[i];
    return x;
}

// One stage kind behind a common face; `variant` 0 and 1 give two different
// settings of it (pedal type, channel, tube set, knobs).
class StageKind
{
public:
    virtual ~StageKind() = default;
    virtual void build(int slot, int variant) = 0;
    virtual double sample(int slot, double x) = 0;
    virtual void block(int slot, double* x, int count) = 0;
    virtual void pair(double* x0, double* x1, int count) = 0;
    // The pair function keeping its lanes form between calls, as the chains do.
    virtual void keptPair(double* x0, double* x1, int count) { pair(x0, x1, count); }
    // A knob refresh of the slot's circuit (its `variant`) that keeps the state.
    virtual void refresh(int slot, int variant, double knob) = 0;
    virtual double peak() const = 0;            // V, a loud signal for this stage
    virtual int iterations(int slot) const = 0; // Newton iterations of the slot's last sample
    // Whether the stage takes the Newton settings below (the drive's clipper has its own).
    virtual bool takesNewtonSettings() const { return true; }
    int newtonLimit = maxIterations;
    double newtonTolerance = tolerance;
};

class Drive : public StageKind
{
public:
    void build(int slot, int variant) override
    {
        stages[slot].update(variant == 0 ? DriveType::TS : DriveType::SD, variant == 0 ? 0.001 : 0.8,
                            variant == 0 ? 0.5 : 0.3, fs, true);
    }
    void refresh(int slot, int variant, double knob) override
    {
        stages[slot].update(variant == 0 ? DriveType::TS : DriveType::SD, knob, 1.0 - knob, fs, false);
    }
    double sample(int slot, double x) override { return stages[slot].processSample(x); }
    void block(int slot, double* x, int count) override { stages[slot].processBlock(x, count); }
    void pair(double* x0, double* x1, int count) override
    {
        DriveStage::processBlockPair(stages[0], stages[1], x0, x1, count);
    }
    void keptPair(double* x0, double* x1, int count) override
    {
        DriveStage::processBlockPair(stages[0], stages[1], x0, x1, count, &form);
    }
    double peak() const override { return 2.0; }
    int iterations(int slot) const override { return stages[slot].clipperStage().iterations; }
    bool takesNewtonSettings() const override { return false; }

private:
    DriveStage stages[2];
    DrivePairForm form;
};

class Preamp : public StageKind
{
public:
    // variant 0 runs channel `first`, variant 1 channel `second` at other knobs.
    Preamp(int first, int second) : channels{first, second} {}

    void build(int slot, int variant) override
    {
        const uint8_t percent = variant == 0 ? 50 : 80;
        stages[slot] = std::make_unique<PreampStage>(triodeModel());
        setup(slot, variant, PreampKnobs{percent, percent, percent, percent, percent, 50}, true);
    }
    void refresh(int slot, int variant, double knob) override
    {
        const auto percent = static_cast<uint8_t>(100.0 * knob);
        setup(slot, variant, PreampKnobs{percent, percent, percent, percent, percent, 50}, false);
    }
    double sample(int slot, double x) override
    {
        return stages[slot]->solver(x, *stages[slot], newtonLimit, newtonTolerance);
    }
    void block(int slot, double* x, int count) override
    {
        stages[slot]->blockSolver(x, count, *stages[slot], newtonLimit, newtonTolerance);
    }
    void pair(double* x0, double* x1, int count) override
    {
        solvePreampBlockPair(*stages[0], *stages[1], x0, x1, count, newtonLimit, newtonTolerance);
    }
    void keptPair(double* x0, double* x1, int count) override
    {
        solvePreampBlockPair(*stages[0], *stages[1], x0, x1, count, newtonLimit, newtonTolerance, form.get());
    }
    double peak() const override { return 0.5; }
    int iterations(int slot) const override { return stages[slot]->lastIterations; }

private:
    // The slot's stage as the variant's channel, through the engine's path.
    void setup(int slot, int variant, const PreampKnobs& knobs, bool fullRebuild)
    {
        const PreampChannel& channel = preampChannels()[static_cast<std::size_t>(channels[variant])];
        setupPreamp(channel, preampKnobPositions(knobs, channel), fs, *stages[slot], fullRebuild);
    }

    int channels[2];
    std::unique_ptr<PreampStage> stages[2];
    std::unique_ptr<PreampPairForm> form = std::make_unique<PreampPairForm>();
};

// rate: the stage rate. At 6.144 MHz (48 kHz x 128) the loud input sends
// some samples of either setting to the fallback solve (measured 14 and 29
// of the 4000), so that the pairs are held to it too.
class PowerAmp : public StageKind
{
public:
    explicit PowerAmp(double rate = fs) : rate(rate) {}

    void build(int slot, int variant) override
    {
        PowerAmpDesign design;
        design.tubeTypeCode = variant == 0 ? 4 : 1;
        stages[slot] = PowerAmpStage();
        stages[slot].loadDesign(design);
        stages[slot].update(variant == 0 ? 0.3 : 0.9, 0.5, variant == 0 ? 0.5 : 0.2, rate, true);
        stages[slot].levelGain = 0.7;
    }
    void refresh(int slot, int variant, double knob) override
    {
        stages[slot].update(knob, 1.0 - knob, variant == 0 ? 0.5 : 0.2, rate, false);
        stages[slot].levelGain = 0.7 + 0.2 * knob; // the owner sets it, not update
    }
    double sample(int slot, double x) override
    {
        return stages[slot].processSample(x, newtonLimit, static_cast<float>(newtonTolerance));
    }
    void block(int slot, double* x, int count) override
    {
        stages[slot].processBlock(x, count, newtonLimit, static_cast<float>(newtonTolerance));
    }
    void pair(double* x0, double* x1, int count) override
    {
        PowerAmpStage::processBlockPair(stages[0], stages[1], x0, x1, count, newtonLimit,
                                        static_cast<float>(newtonTolerance));
    }
    void keptPair(double* x0, double* x1, int count) override
    {
        PowerAmpStage::processBlockPair(stages[0], stages[1], x0, x1, count, newtonLimit,
                                        static_cast<float>(newtonTolerance), &form);
    }
    double peak() const override { return 60.0; }
    int iterations(int slot) const override { return stages[slot].lastIterationCount(); }

private:
    double rate;
    PowerAmpStage stages[2];
    PowerAmpPairForm form;
};

struct Case
{
    const char* name;
    std::unique_ptr<StageKind> (*make)();
};

const Case cases[] = {
    {"drive", [] { return std::unique_ptr<StageKind>(new Drive); }},
    {"preampCh1Ch2", [] { return std::unique_ptr<StageKind>(new Preamp(0, 1)); }},
    {"preampCh1Ch1", [] { return std::unique_ptr<StageKind>(new Preamp(0, 0)); }},
    {"preampCh3Ch3", [] { return std::unique_ptr<StageKind>(new Preamp(2, 2)); }},
    {"preampCh4Ch4", [] { return std::unique_ptr<StageKind>(new Preamp(3, 3)); }},
    {"preampCh3Ch4", [] { return std::unique_ptr<StageKind>(new Preamp(2, 3)); }},
    {"powerAmp", [] { return std::unique_ptr<StageKind>(new PowerAmp); }},
    {"powerAmpAt6MHz", [] { return std::unique_ptr<StageKind>(new PowerAmp(128 * fs)); }},
};

class StageBlocks : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override { allowFusedKernels(false); }
    void TearDown() override { allowFusedKernels(true); }
};

constexpr int runLength = 4000;

// The reference: the per-sample function of a freshly built stage over x.
std::vector<double> perSample(StageKind& kind, int variant, const std::vector<double>& x)
{
    kind.build(0, variant);
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        y[n] = kind.sample(0, x[n]);
    return y;
}

void expectSameBits(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
    {
        // Bit for bit: the same arithmetic in the same order (NaN never appears).
        ASSERT_EQ(actual[n], expected[n]) << "sample " << n;
    }
}
} // namespace

TEST_P(StageBlocks, blocksOfAnySizeGiveThePerSampleOutputBitForBit)
{
    const std::unique_ptr<StageKind> kind = GetParam().make();
    for (int variant = 0; variant < 2; ++variant)
    {
        SCOPED_TRACE(variant);
        const std::vector<double> x = testInput(kind->peak(), runLength, 11u + variant);
        const std::vector<double> expected = perSample(*kind, variant, x);
        for (const int blockSize : {1, 37, 512, runLength})
        {
            SCOPED_TRACE(blockSize);
            kind->build(0, variant);
            std::vector<double> y = x;
            for (int start = 0; start < runLength; start += blockSize)
                kind->block(0, y.data() + start, std::min(blockSize, runLength - start));
            expectSameBits(y, expected);
        }
    }
}

TEST_P(StageBlocks, blockAndPerSampleCallsInterleaveWithoutAStep)
{
    const std::unique_ptr<StageKind> kind = GetParam().make();
    const std::vector<double> x = testInput(kind->peak(), runLength, 5u);
    const std::vector<double> expected = perSample(*kind, 1, x);
    kind->build(0, 1);
    std::vector<double> y = x;
    for (int start = 0, size = 1; start < runLength; start += size, size = size % 97 + 13)
    {
        const int count = std::min(size, runLength - start);
        if (size % 2 == 0)
            kind->block(0, y.data() + start, count);
        else
            for (int i = start; i < start + count; ++i)
                y[static_cast<std::size_t>(i)] = kind->sample(0, y[static_cast<std::size_t>(i)]);
    }
    expectSameBits(y, expected);
}

TEST_P(StageBlocks, aPairGivesEachStageItsOwnOutputBitForBit)
{
    const std::unique_ptr<StageKind> kind = GetParam().make();
    // Different settings and inputs: one side converges when the other does not.
    const std::vector<double> x0 = testInput(kind->peak(), runLength, 21u);
    const std::vector<double> x1 = testInput(0.3 * kind->peak(), runLength, 22u);
    const std::vector<double> expected0 = perSample(*kind, 0, x0);
    const std::vector<double> expected1 = perSample(*kind, 1, x1);
    for (const int blockSize : {1, 64, runLength})
    {
        SCOPED_TRACE(blockSize);
        kind->build(0, 0);
        kind->build(1, 1);
        std::vector<double> y0 = x0, y1 = x1;
        for (int start = 0; start < runLength; start += blockSize)
            kind->pair(y0.data() + start, y1.data() + start, std::min(blockSize, runLength - start));
        expectSameBits(y0, expected0);
        expectSameBits(y1, expected1);
    }
}

// A pair keeps its lanes form between calls while the two circuits are
// refreshed, rebuilt and run alone in between: every run gives what the two
// circuits give alone, and neither takes coefficients or state from an older
// packing.
TEST_P(StageBlocks, aKeptPairFormFollowsRefreshesRebuildsAndSingleRuns)
{
    const std::unique_ptr<StageKind> kind = GetParam().make();
    const std::vector<double> x0 = testInput(kind->peak(), runLength, 31u);
    const std::vector<double> x1 = testInput(0.5 * kind->peak(), runLength, 32u);
    std::vector<double> y[2][2]; // [kept pair, stages alone][slot]
    for (int alone = 0; alone < 2; ++alone)
    {
        kind->build(0, 0);
        kind->build(1, 1);
        std::vector<double>& a = y[alone][0];
        std::vector<double>& b = y[alone][1];
        a = x0;
        b = x1;
        int step = 0;
        for (int start = 0, size = 5; start < runLength; start += size, size = size % 61 + 7, ++step)
        {
            const int count = std::min(size, runLength - start);
            switch (step % 7)
            {
            case 2:
                kind->refresh(step % 2, step % 2, 0.2 + 0.01 * (step % 50));
                break;
            case 4:
                kind->block(0, a.data() + start, count);
                continue; // the left one alone
            case 5:
                if (step % 3 == 0)
                    kind->build(1, 1); // from rest
                break;
            default:
                break;
            }
            if (alone == 1)
            {
                kind->block(0, a.data() + start, count);
                kind->block(1, b.data() + start, count);
            }
            else
                kind->keptPair(a.data() + start, b.data() + start, count);
        }
    }
    expectSameBits(y[0][0], y[1][0]);
    expectSameBits(y[0][1], y[1][1]);
}

TEST_P(StageBlocks, anEmptyBlockOrPairChangesNothing)
{
    const std::unique_ptr<StageKind> kind = GetParam().make();
    const std::vector<double> x = testInput(kind->peak(), 200, 3u);
    const std::vector<double> expected = perSample(*kind, 0, x);
    kind->build(0, 0);
    kind->build(1, 0);
    double unused = 0.0;
    kind->block(0, &unused, 0);
    kind->pair(&unused, &unused, 0);
    std::vector<double> y = x;
    kind->block(0, y.data(), static_cast<int>(y.size()));
    expectSameBits(y, expected);
}

// The fused kernel set is the baseline arithmetic in the AVX2 encoding (the
// sources are built without contraction and the stages write no std::fma): it
// gives the per-sample output bit for bit, as the baseline set does.
TEST_P(StageBlocks, fusedBlocksAndPairsGiveThePerSamplePathBitForBit)
{
    if (!fusedKernelsAvailable())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    allowFusedKernels(true);
    ASSERT_EQ(activeKernelSet(), KernelSet::fused);
    const std::unique_ptr<StageKind> kind = GetParam().make();
    const std::vector<double> x0 = testInput(kind->peak(), runLength, 41u);
    const std::vector<double> x1 = testInput(0.3 * kind->peak(), runLength, 42u);
    const std::vector<double> expected0 = perSample(*kind, 0, x0);
    const std::vector<double> expected1 = perSample(*kind, 1, x1);

    kind->build(0, 0);
    std::vector<double> y = x0;
    for (int start = 0; start < runLength; start += 32)
        kind->block(0, y.data() + start, std::min(32, runLength - start));
    expectSameBits(y, expected0);

    kind->build(0, 0);
    kind->build(1, 1);
    std::vector<double> y0 = x0, y1 = x1;
    for (int start = 0; start < runLength; start += 32)
        kind->pair(y0.data() + start, y1.data() + start, std::min(32, runLength - start));
    expectSameBits(y0, expected0);
    expectSameBits(y1, expected1);
}

INSTANTIATE_TEST_SUITE_P(Stages, StageBlocks, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });

namespace
{
// A plucked tone at `level` times the stage's loud signal, without bad samples.
std::vector<double> cleanInput(double peak, double level, unsigned seed)
{
    std::vector<double> x = testInput(peak * level, runLength, seed);
    for (double& v : x)
        if (!std::isfinite(v) || std::fabs(v) > peak * level * 3.0)
            v = 0.0;
    return x;
}

// Subnormal samples of random sign and size.
std::vector<double> subnormalInput(unsigned seed)
{
    std::vector<double> x(static_cast<std::size_t>(runLength));
    for (double& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 4e-308;
    }
    return x;
}

// What a case asks of the reference runs, so that it pulls the lanes apart
// the way its name says.
enum class Divergence
{
    none,               // no requirement
    oneSideEndsEarlier, // some samples need more iterations on side 1 than on side 0
    limitOnOneSide,     // side 1 reaches the iteration limit where side 0 does not
};

// Two inputs and Newton settings for the two sides of a pair.
struct LaneCase
{
    const char* name;
    std::vector<double> (*input)(int side, double peak);
    int newtonLimit;
    double newtonTolerance;
    Divergence divergence;
};

const LaneCase laneCases[] = {
    {"quietBesideLoud",
     [](int side, double peak)
     { return side == 0 ? cleanInput(peak, 0.001, 31u) : testInput(peak, runLength, 32u); },
     maxIterations, tolerance, Divergence::oneSideEndsEarlier},
    // A tight tolerance and a short budget: the loud side runs into the limit.
    {"oneSideAtTheLimit",
     [](int side, double peak)
     { return side == 0 ? cleanInput(peak, 0.01, 33u) : cleanInput(peak, 2.0, 34u); },
     3, 1e-9, Divergence::limitOnOneSide},
    {"nonFiniteOnOneSide",
     [](int side, double peak)
     { return side == 0 ? cleanInput(peak, 1.0, 35u) : testInput(peak, runLength, 36u); },
     maxIterations, tolerance, Divergence::none},
    {"subnormalBesideLoud",
     [](int side, double peak) { return side == 0 ? subnormalInput(37u) : cleanInput(peak, 1.5, 38u); },
     maxIterations, tolerance, Divergence::none},
};

struct Reference
{
    std::vector<double> y;
    std::vector<int> iterations;
};

Reference perSampleWithIterations(StageKind& kind, int variant, const std::vector<double>& x)
{
    kind.build(0, variant);
    Reference r{std::vector<double>(x.size()), std::vector<int>(x.size())};
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        r.y[n] = kind.sample(0, x[n]);
        r.iterations[n] = kind.iterations(0);
    }
    return r;
}

class PairLanes : public testing::TestWithParam<std::tuple<Case, LaneCase>>
{
protected:
    void SetUp() override { allowFusedKernels(false); }
    void TearDown() override { allowFusedKernels(true); }
};
} // namespace

// The two sides of a pair run in the lanes of one register (or in lockstep):
// whatever one side does, the other gives bit for bit what it gives alone.
TEST_P(PairLanes, eachSideOfAPairGivesItsOwnOutputWhateverTheOtherDoes)
{
    const Case& stage = std::get<0>(GetParam());
    const LaneCase& lanes = std::get<1>(GetParam());
    const std::unique_ptr<StageKind> kind = stage.make();
    kind->newtonLimit = lanes.newtonLimit;
    kind->newtonTolerance = lanes.newtonTolerance;
    const std::vector<double> x0 = lanes.input(0, kind->peak());
    const std::vector<double> x1 = lanes.input(1, kind->peak());

    // Both sides at one setting (one circuit in both lanes), then at two.
    for (const int variant1 : {0, 1})
    {
        SCOPED_TRACE(variant1);
        const Reference r0 = perSampleWithIterations(*kind, 0, x0);
        const Reference r1 = perSampleWithIterations(*kind, variant1, x1);

        if (kind->takesNewtonSettings())
        {
            int apart = 0;
            for (std::size_t n = 0; n < x0.size(); ++n)
            {
                if (lanes.divergence == Divergence::oneSideEndsEarlier)
                    apart += r1.iterations[n] > r0.iterations[n];
                if (lanes.divergence == Divergence::limitOnOneSide)
                    apart += r1.iterations[n] == lanes.newtonLimit && r0.iterations[n] < lanes.newtonLimit;
            }
            if (lanes.divergence != Divergence::none)
            {
                ASSERT_GT(apart, 0) << "the inputs do not pull the sides apart";
            }
        }

        for (const int blockSize : {1, 64, runLength})
        {
            SCOPED_TRACE(blockSize);
            kind->build(0, 0);
            kind->build(1, variant1);
            std::vector<double> y0 = x0, y1 = x1;
            for (int start = 0; start < runLength; start += blockSize)
            {
                const int count = std::min(blockSize, runLength - start);
                kind->pair(y0.data() + start, y1.data() + start, count);
                // Each side reports its own iterations of its last sample.
                const std::size_t last = static_cast<std::size_t>(start + count - 1);
                ASSERT_EQ(kind->iterations(0), r0.iterations[last]) << "sample " << last;
                ASSERT_EQ(kind->iterations(1), r1.iterations[last]) << "sample " << last;
            }
            expectSameBits(y0, r0.y);
            expectSameBits(y1, r1.y);
        }

        // The fused kernels give the same bits on either side.
        if (fusedKernelsAvailable())
        {
            allowFusedKernels(true);
            kind->build(0, 0);
            kind->build(1, variant1);
            std::vector<double> y0 = x0, y1 = x1;
            for (int start = 0; start < runLength; start += 32)
                kind->pair(y0.data() + start, y1.data() + start, std::min(32, runLength - start));
            allowFusedKernels(false);
            expectSameBits(y0, r0.y);
            expectSameBits(y1, r1.y);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, PairLanes,
                         testing::Combine(testing::ValuesIn(cases), testing::ValuesIn(laneCases)),
                         [](const testing::TestParamInfo<std::tuple<Case, LaneCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });
