// The power amp's block and pair functions give the same bits however a
// stretch of input is cut into runs, in either kernel set: the processor runs
// a settled stretch as one run or as many as the host's blocks and the control
// ticks make, and the state carried from one run to the next is all there is.
// (The per-sample function may round differently in the fused set, KernelSet.h;
// the chains keep it to the samples that fade or glide.)

#include "models/KernelSet.h"
#include "models/PowerAmpStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;
constexpr int length = 12000; // 0.25 s
// The Newton settings the chain runs with.
constexpr int32_t maxIterations = 20;
constexpr float tolerance = 0.01f;

// A plucked 82 Hz note with its harmonics, decaying from peak volts (the
// preamp's output), starting after delay samples of silence.
std::vector<double> pluckedNote(double peak, int delay)
{
    std::vector<double> x(length, 0.0);
    for (int n = delay; n < length; ++n)
    {
        const double t = (n - delay) / fs;
        double s = 0.0;
        for (int h = 1; h <= 10; ++h)
            s += std::sin(2.0 * pi * 82.4 * h * t + 0.7 * h) / h;
        x[static_cast<size_t>(n)] = peak * std::exp(-4.0 * t) * s;
    }
    return x;
}

enum class Form
{
    single, // processBlock of one stage
    pair    // processBlockPair of two, the lanes form kept between runs as the chains keep it
};

struct RunCase
{
    const char* tubeName;
    int32_t tubeTypeCode;
    Form form;
    bool fused;
    int runLength; // 0: random lengths 1..100
};

std::string caseName(const testing::TestParamInfo<RunCase>& info)
{
    const RunCase& c = info.param;
    return std::string(c.tubeName) + (c.form == Form::single ? "_single" : "_pair") +
           (c.fused ? "_fused" : "_baseline") +
           (c.runLength > 0 ? "_runsOf" + std::to_string(c.runLength) : std::string("_randomRuns"));
}

std::vector<RunCase> runCases()
{
    std::vector<RunCase> cases;
    for (const auto& tube : {std::make_pair("SixL6", 4), std::make_pair("EL34", 1)})
        for (const Form form : {Form::single, Form::pair})
            for (const bool fused : {false, true})
                for (const int runLength : {1, 7, 32, 0})
                    cases.push_back({tube.first, tube.second, form, fused, runLength});
    return cases;
}

// Two stages (left and right) of the tube set, from rest at 48 kHz, Master
// high enough that the loud note drives the plates into their clamps.
struct Amp
{
    PowerAmpStage left, right;
    PowerAmpPairForm form;

    explicit Amp(int32_t tubeTypeCode)
    {
        PowerAmpDesign design;
        design.tubeTypeCode = tubeTypeCode;
        for (PowerAmpStage* s : {&left, &right})
        {
            s->loadDesign(design);
            s->update(0.7, 0.4, 0.6, fs, true);
            s->levelGain = 0.3;
        }
    }

    void run(Form f, double* a, double* b, int count)
    {
        if (f == Form::single)
            left.processBlock(a, count, maxIterations, tolerance);
        else
            PowerAmpStage::processBlockPair(left, right, a, b, count, maxIterations, tolerance, &form);
    }
};

class PowerAmpRunLength : public testing::TestWithParam<RunCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().fused && !fusedKernelsAvailable())
            GTEST_SKIP() << "no AVX2 and FMA on this processor";
        allowFusedKernels(GetParam().fused);
    }
    void TearDown() override { allowFusedKernels(true); }
};
} // namespace

TEST_P(PowerAmpRunLength, runsOfAnyLengthGiveWhatOneLongRunGivesBitForBit)
{
    const RunCase c = GetParam();
    ASSERT_EQ(activeKernelSet() == KernelSet::fused, c.fused);
    // Left loud (plates in the clamps), right softer and later: in a pair one
    // lane settles while the other still iterates.
    const std::vector<double> left = pluckedNote(60.0, 0), right = pluckedNote(8.0, 777);

    Amp whole(c.tubeTypeCode);
    std::vector<double> a0 = left, b0 = right;
    whole.run(c.form, a0.data(), b0.data(), length);

    Amp cut(c.tubeTypeCode);
    std::vector<double> a1 = left, b1 = right;
    std::mt19937 lengths(20261215u);
    int runs = 0;
    for (int start = 0; start < length; ++runs)
    {
        const int wanted = c.runLength > 0 ? c.runLength : 1 + static_cast<int>(lengths() % 100);
        const int count = std::min(wanted, length - start);
        cut.run(c.form, a1.data() + start, b1.data() + start, count);
        start += count;
    }
    ASSERT_GT(runs, length / 100);

    double peak = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const auto i = static_cast<size_t>(n);
        peak = std::max(peak, std::fabs(a0[i]));
        // Bit for bit: the same arithmetic on the same state (no NaN appears).
        ASSERT_EQ(a1[i], a0[i]) << "left, sample " << n;
        if (c.form == Form::pair)
        {
            ASSERT_EQ(b1[i], b0[i]) << "right, sample " << n;
        }
    }
    EXPECT_GT(peak, 1.0); // V at the output times levelGain: the note is heard
    // The cut runs ended in the same circuit state.
    for (int node = 0; node < PowerAmpStage::size; ++node)
    {
        EXPECT_EQ(cut.left.node(node), whole.left.node(node)) << node;
        if (c.form == Form::pair)
        {
            EXPECT_EQ(cut.right.node(node), whole.right.node(node)) << node;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TubesFormsKernelsRuns, PowerAmpRunLength, testing::ValuesIn(runCases()), caseName);
