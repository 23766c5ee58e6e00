#include "models/PowerAmpStage.h"
#include "models/DeviceTables.h"
#include "models/Taper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

// Counts heap allocations so that the per-sample path can be shown to make none.
namespace
{
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// GCC sees malloc/free behind the replaced operators and warns of a mismatch that
// is not one: both replacements pair with each other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;
constexpr int maxIterations = 20;
constexpr float tolerance = 0.01f;

// Knob byte as the processor hands it over: clamp(byte * 0.01, 0.001, 0.999) in float.
double knob(int percent)
{
    return static_cast<double>(std::clamp(static_cast<float>(percent) * 0.01f, 0.001f, 0.999f));
}

struct Knobs
{
    int master = 30, level = 50, presence = 50, depth = 50;
};

// What the processor's power amp update does for one stage.
void updateStage(PowerAmpStage& stage, int tubeTypeCode, const Knobs& knobs, bool full)
{
    PowerAmpDesign design;
    design.tubeTypeCode = tubeTypeCode;
    stage.loadDesign(design);
    stage.update(knob(knobs.master), knob(knobs.presence), knob(knobs.depth), fs, full);
    stage.levelGain = applyTaper(taperLevel, static_cast<float>(knob(knobs.level)));
}

double sine(double amplitude, double frequency, int n)
{
    return amplitude * std::sin(2.0 * pi * frequency * n / fs);
}

struct TubeCase
{
    const char* name;
    int tubeTypeCode;
    const PwlTable* sideA;
    const PwlTable* sideB;
    double biasA, biasB;  // drive offsets for 26 mA
    double secondaryPeak; // V at node 4 for a 1 V, 1 kHz sine at the default knobs
    double outputPeak;    // what processSample returns for it
};

class PowerAmpTube : public ::testing::TestWithParam<TubeCase>
{
protected:
    PowerAmpStage stage;
    void SetUp() override { updateStage(stage, GetParam().tubeTypeCode, Knobs{}, true); }
};

TEST_P(PowerAmpTube, quiescentPointHasBothPlatesAtReferenceAndStaysThereWithoutInput)
{
    // Each side draws 2 x 26 mA x pi/2 through its half primary (1 kohm) and 50 kohm to
    // the 450 V supply: 369.92 V. Stated to five digits.
    EXPECT_NEAR(stage.plateVoltageA(), 369.92, 0.005);
    EXPECT_NEAR(stage.plateVoltageB(), 369.92, 0.005);
    // Winding currents run from plate to supply, so they are negative; at DC the
    // half primary is its 1 kohm alone (rounding only).
    EXPECT_NEAR(stage.primaryCurrentA(), (stage.plateVoltageA() - 450.0) / 1000.0, 1e-9);
    EXPECT_NEAR(stage.primaryCurrentB(), (stage.plateVoltageB() - 450.0) / 1000.0, 1e-9);
    EXPECT_NEAR(stage.primaryCurrentA(), -0.080, 0.0005);
    EXPECT_NEAR(stage.outputVoltage(), 0.0, 1e-9);

    // The operating point was solved at 0.01 Hz; at 48 kHz the plate capacitors'
    // 1e-10 A of difference settles by microvolts.
    const double plate = stage.plateVoltageA();
    for (int n = 0; n < 100; ++n)
        EXPECT_NEAR(stage.processSample(0.0, maxIterations, tolerance), 0.0, 1e-9);
    EXPECT_NEAR(stage.plateVoltageA(), plate, 1e-4);
}

TEST_P(PowerAmpTube, biasOffsetsDrawTheIdleCurrentOnEachSide)
{
    const TubeCase& c = GetParam();
    // The offsets are stated to three decimals: half a unit of the last.
    EXPECT_NEAR(stage.biasOffsetA(), c.biasA, 0.0005);
    EXPECT_NEAR(stage.biasOffsetB(), c.biasB, 0.0005);
    // The search ends on a segment line, within 1e-6 of drive: slope < 0.3 A per unit.
    EXPECT_NEAR(c.sideA->evaluate(stage.biasOffsetA()), 0.026, 3e-7);
    EXPECT_NEAR(c.sideB->evaluate(stage.biasOffsetB()), 0.026, 3e-7);
}

TEST_P(PowerAmpTube, oneKilohertzSineSettlesToTheReferenceLevel)
{
    const TubeCase& c = GetParam();
    double secondary = 0.0, output = 0.0;
    for (int n = 0; n < 9600; ++n)
    {
        const double y = stage.processSample(sine(1.0, 1000.0, n), maxIterations, tolerance);
        if (n >= 4800)
        {
            secondary = std::max(secondary, std::fabs(stage.outputVoltage()));
            output = std::max(output, std::fabs(y));
        }
    }
    // Levels stated to three and two significant digits: half a unit of the last.
    EXPECT_NEAR(secondary, c.secondaryPeak, 0.0005);
    EXPECT_NEAR(output, c.outputPeak, 0.00005);
}

TEST_P(PowerAmpTube, largeDriveKeepsThePlatesInsideTheClampDiodesAndTheOutputFinite)
{
    const TubeCase& c = GetParam();
    struct Drive
    {
        int master;
        double amplitude; // V
    };
    for (const Drive drive : {Drive{30, 300.0}, Drive{100, 100.0}})
    {
        updateStage(stage, c.tubeTypeCode, Knobs{drive.master, 50, 50, 50}, true);
        double low = 1e9, high = -1e9;
        for (int n = 0; n < 9600; ++n)
        {
            const double y = stage.processSample(sine(drive.amplitude, 110.0, n), maxIterations, tolerance);
            ASSERT_TRUE(std::isfinite(y));
            low = std::min({low, stage.plateVoltageA(), stage.plateVoltageB()});
            high = std::max({high, stage.plateVoltageA(), stage.plateVoltageB()});
        }
        // The diodes conduct at 1.7 S beyond their knee: a few volts past 0 and 900 V.
        EXPECT_GT(low, -5.0);
        EXPECT_LT(high, 905.0);
        EXPECT_GT(high - low, 600.0); // and the drive really swings the plates
    }
}

TEST_P(PowerAmpTube, anUnconvergedSampleStillReturnsAFiniteOutput)
{
    for (int n = 0; n < 2000; ++n)
    {
        // One iteration against a zero tolerance never converges.
        const double y = stage.processSample(sine(300.0, 110.0, n), 1, 0.0f);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_EQ(stage.lastIterationCount(), 1);
    }
    EXPECT_TRUE(std::isfinite(stage.processSample(1.0, 0, tolerance)));
    EXPECT_EQ(stage.lastIterationCount(), 0);
}

TEST_P(PowerAmpTube, aNonFiniteInputSampleCountsAsSilenceAndLeavesTheStateUsable)
{
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_TRUE(std::isfinite(stage.processSample(bad, maxIterations, tolerance)));
    for (int n = 0; n < 480; ++n)
        ASSERT_TRUE(std::isfinite(stage.processSample(sine(1.0, 1000.0, n), maxIterations, tolerance)));
    EXPECT_NEAR(stage.plateVoltageA(), 369.92, 20.0); // still swinging about its operating point
}

TEST_P(PowerAmpTube, presenceAndDepthChangesDuringPlaybackChangeToneWithoutAJump)
{
    const int tubeTypeCode = GetParam().tubeTypeCode;
    const double frequency = 3000.0; // where the Presence network acts
    int n = 0;
    double steadyStep = 0.0, before = 0.0;
    for (; n < 9600; ++n)
    {
        const double previous = stage.plateVoltageA();
        stage.processSample(sine(1.0, frequency, n), maxIterations, tolerance);
        if (n >= 4800)
        {
            steadyStep = std::max(steadyStep, std::fabs(stage.plateVoltageA() - previous));
            before = std::max(before, std::fabs(stage.outputVoltage()));
        }
    }

    const double plate = stage.plateVoltageA();
    const double secondary = stage.outputVoltage();
    updateStage(stage, tubeTypeCode, Knobs{30, 50, 100, 0}, false);
    EXPECT_EQ(stage.plateVoltageA(), plate); // a refresh keeps the circuit state
    EXPECT_EQ(stage.outputVoltage(), secondary);

    double after = 0.0, changeStep = 0.0, newSteadyStep = 0.0;
    for (int m = 0; m < 9600; ++m, ++n)
    {
        const double previous = stage.plateVoltageA();
        stage.processSample(sine(1.0, frequency, n), maxIterations, tolerance);
        const double step = std::fabs(stage.plateVoltageA() - previous);
        if (m < 48)
            changeStep = std::max(changeStep, step);
        if (m >= 4800)
        {
            newSteadyStep = std::max(newSteadyStep, step);
            after = std::max(after, std::fabs(stage.outputVoltage()));
        }
    }
    // Right after the change the plate moves no faster than the signal moves it
    // in the steady state of either tone (margin for the transition between them).
    EXPECT_LT(changeStep, 1.5 * std::max(steadyStep, newSteadyStep));
    // Less feedback at treble and lows: the level at 3 kHz moves by well over 10 %.
    EXPECT_GT(std::fabs(after - before), 0.1 * before) << before << " -> " << after;
}

TEST_P(PowerAmpTube, perSampleProcessingAndKnobRefreshAllocateNothing)
{
    const long start = allocations.load();
    for (int n = 0; n < 4800; ++n)
        stage.processSample(sine(10.0, 440.0, n), maxIterations, tolerance);
    updateStage(stage, GetParam().tubeTypeCode, Knobs{60, 50, 20, 80}, false);
    updateStage(stage, GetParam().tubeTypeCode, Knobs{60, 50, 20, 80}, true);
    EXPECT_EQ(allocations.load() - start, 0);
}

INSTANTIATE_TEST_SUITE_P(PowerAmp, PowerAmpTube,
                         ::testing::Values(TubeCase{"SixL6", 4, &PushPullTable6L6A, &PushPullTable6L6B, 1.885,
                                                    0.787, 0.156, 0.0074},
                                           TubeCase{"EL34", 1, &PushPullTableEL34A, &PushPullTableEL34B,
                                                    15.358, 15.004, 0.196, 0.0093}),
                         [](const ::testing::TestParamInfo<TubeCase>& info)
                         { return std::string(info.param.name); });

TEST(PowerAmpStage, aFreshStageIsSilentUntilItsFirstFullUpdate)
{
    PowerAmpStage stage;
    EXPECT_TRUE(stage.stateIsFinite());
    const double inputs[] = {0.0, 1.0, -300.0, std::nan("")};
    for (const double x : inputs)
        EXPECT_EQ(stage.processSample(x, maxIterations, tolerance), 0.0) << x;
    // A knob refresh builds the matrices but loads no tube set: still silent.
    updateStage(stage, 1, Knobs{}, false);
    for (const double x : inputs)
        EXPECT_EQ(stage.processSample(x, maxIterations, tolerance), 0.0) << x;
    EXPECT_TRUE(stage.stateIsFinite());

    updateStage(stage, 1, Knobs{}, true);
    double peak = 0.0;
    for (int n = 0; n < 480; ++n)
        peak = std::max(peak, std::fabs(stage.processSample(sine(1.0, 1000.0, n), maxIterations, tolerance)));
    EXPECT_GT(peak, 0.005); // the level test's 0.0074 / 0.0093, less the start-up
}

TEST(PowerAmpStage, switchingTubeTypeRestartsFromTheQuiescentPointWithThatTypesKnobs)
{
    // A stage that has been playing the EL34 set and a fresh one, both switched to
    // the 6L6 set with its own knobs, continue identically.
    const Knobs sixL6Knobs{45, 70, 20, 80};
    PowerAmpStage played, fresh;
    updateStage(played, 1, Knobs{80, 50, 50, 50}, true);
    for (int n = 0; n < 4800; ++n)
        played.processSample(sine(20.0, 220.0, n), maxIterations, tolerance);

    updateStage(played, 4, sixL6Knobs, true);
    updateStage(fresh, 4, sixL6Knobs, true);
    EXPECT_EQ(played.biasOffsetA(), fresh.biasOffsetA());
    for (int n = 0; n < 2000; ++n)
        ASSERT_EQ(played.processSample(sine(1.0, 1000.0, n), maxIterations, tolerance),
                  fresh.processSample(sine(1.0, 1000.0, n), maxIterations, tolerance))
            << "sample " << n;
}

TEST(PowerAmpStage, everyCircuitConstantReachesTheStageUnderItsOwnName)
{
    // A design whose 35 constants all differ: a constant the widening drops or
    // gives to another element shows here.
    constexpr int count = 35;
    static_assert(sizeof(PowerAmpCircuitOf<float>) == count * sizeof(float));
    static_assert(sizeof(PowerAmpCircuitOf<double>) == count * sizeof(double));
    float distinct[count];
    for (int i = 0; i < count; ++i)
        distinct[i] = 0.1f * static_cast<float>(i + 1);
    PowerAmpDesign design;
    std::memcpy(&design.circuit, distinct, sizeof distinct);
    PowerAmpStage stage;
    stage.loadDesign(design);

    double widened[count];
    std::memcpy(widened, &stage.working().circuit, sizeof widened);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(widened[i], static_cast<double>(distinct[i])) << "constant " << i;
}

TEST(PowerAmpStage, knobPositionsReachTheCircuitThroughTheirTapers)
{
    struct Case
    {
        const char* what;
        Knobs knobs;
        double (*read)(const PowerAmpStage&);
        double expected;
        double tolerance; // the stated value's last digit
    };
    const Case cases[] = {
        {"Master 30",
         {30, 50, 50, 50},
         [](const PowerAmpStage& s) { return s.masterGainValue(); },
         0.01975,
         1e-7},
        {"Master 0",
         {0, 50, 50, 50},
         [](const PowerAmpStage& s) { return s.masterGainValue(); },
         0.001008,
         1e-7},
        {"Level 50", {30, 50, 50, 50}, [](const PowerAmpStage& s) { return s.levelGain; }, 0.0475, 1e-7},
        {"Level 100", {30, 100, 50, 50}, [](const PowerAmpStage& s) { return s.levelGain; }, 0.9936, 1e-4},
        {"Presence 0",
         {30, 50, 0, 50},
         [](const PowerAmpStage& s) { return 1.0 / s.working().circuit.presenceG; },
         24750.0,
         1.0},
        {"Presence 100",
         {30, 50, 100, 50},
         [](const PowerAmpStage& s) { return 1.0 / s.working().circuit.presenceG; },
         250.0,
         0.01},
        {"Depth 0",
         {30, 50, 50, 0},
         [](const PowerAmpStage& s) { return 1.0 / s.working().circuit.depthG; },
         1080.0,
         1.0},
        {"Depth 100",
         {30, 50, 50, 100},
         [](const PowerAmpStage& s) { return 1.0 / s.working().circuit.depthG; },
         989150.0,
         10.0},
    };
    for (const Case& c : cases)
    {
        PowerAmpStage stage;
        updateStage(stage, 4, c.knobs, true);
        EXPECT_NEAR(c.read(stage), c.expected, c.tolerance) << c.what;
    }
}

// The per-sample path sums only over the networks' structural non-zeros (see
// PowerAmpStage.h and SpeakerLoad.h). Every skipped entry must be exactly 0.0,
// so that those sums equal the dense products: checked for both tube sets, knob
// extremes, two rates and a design in which every zero-valued element of the
// topology is given a value.
struct PatternCase
{
    const char* what;
    int tubeTypeCode;
    Knobs knobs;
    double rate;
    bool everyElementPresent;
};

class PowerAmpPattern : public ::testing::TestWithParam<PatternCase>
{
};

void expectZeroOutside(const double* m, int rows, int columns,
                       std::initializer_list<std::pair<int, int>> used, const char* name)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
        {
            bool isUsed = false;
            for (const auto& u : used)
                isUsed = isUsed || (u.first == i && u.second == j);
            if (!isUsed)
            {
                EXPECT_EQ(m[i * columns + j], 0.0) << name << "[" << i << "][" << j << "]";
            }
        }
}

TEST_P(PowerAmpPattern, entriesSkippedPerSampleAreExactlyZero)
{
    const PatternCase c = GetParam();
    PowerAmpDesign design;
    design.tubeTypeCode = c.tubeTypeCode;
    if (c.everyElementPresent)
    {
        PowerAmpCircuitOf<float>& e = design.circuit;
        e.primaryExtraR = e.secondaryR = 1.0f;
        for (float* value :
             {&e.feedbackShuntC, &e.presenceSeriesG, &e.feedbackPresenceC, &e.feedbackC1, &e.feedbackC2,
              &e.feedbackCouplingG, &e.presenceSeriesFixedG, &e.presenceShuntFixedG, &e.depthFixedG,
              &e.feedbackPresenceG, &e.depthShuntG, &e.presenceDepthG})
            *value = 1e-9f;
    }
    PowerAmpStage stage;
    stage.loadDesign(design);
    stage.update(knob(c.knobs.master), knob(c.knobs.presence), knob(c.knobs.depth), c.rate, true);

    const auto& red = stage.reduction();
    expectZeroOutside(
        red.S, 5, 5,
        {{1, 1}, {1, 4}, {2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}, {4, 1}, {4, 2}, {4, 3}, {4, 4}},
        "S");
    expectZeroOutside(red.innerInverse, 7, 7,
                      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0},
                       {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 4}, {4, 5},
                       {4, 6}, {5, 4}, {5, 5}, {5, 6}, {6, 4}, {6, 5}, {6, 6}},
                      "innerInverse");
    expectZeroOutside(red.portRows, 5, 7, {{1, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 0}, {4, 6}}, "portRows");
    expectZeroOutside(red.X, 7, 5,
                      {{0, 1},
                       {0, 4},
                       {1, 1},
                       {1, 4},
                       {2, 1},
                       {2, 4},
                       {3, 1},
                       {3, 4},
                       {4, 2},
                       {4, 3},
                       {4, 4},
                       {5, 2},
                       {5, 3},
                       {5, 4},
                       {6, 2},
                       {6, 3},
                       {6, 4}},
                      "X");
    expectZeroOutside(stage.history().data(), 12, 12,
                      {{1, 1},  {1, 7},  {1, 8},  {2, 2},   {2, 3},   {2, 4},  {3, 2},   {3, 3},  {3, 4},
                       {4, 2},  {4, 3},  {4, 4},  {4, 5},   {5, 4},   {5, 5},  {5, 6},   {6, 5},  {6, 6},
                       {6, 7},  {7, 1},  {7, 6},  {7, 7},   {7, 8},   {8, 1},  {8, 7},   {8, 8},  {9, 9},
                       {9, 10}, {9, 11}, {10, 9}, {10, 10}, {10, 11}, {11, 9}, {11, 10}, {11, 11}},
                      "H");

    const SpeakerLoad& load = stage.load();
    expectZeroOutside(load.history().data(), 7, 7,
                      {{0, 0},
                       {0, 2},
                       {1, 1},
                       {2, 0},
                       {2, 2},
                       {2, 4},
                       {3, 3},
                       {4, 2},
                       {4, 4},
                       {4, 6},
                       {5, 5},
                       {6, 4},
                       {6, 6}},
                      "load H");
    expectZeroOutside(load.reduction().portRows, 2, 5, {{0, 0}, {0, 1}, {1, 3}, {1, 4}}, "load portRows");
}

INSTANTIATE_TEST_SUITE_P(PowerAmp, PowerAmpPattern,
                         ::testing::Values(PatternCase{"SixL6Defaults", 4, Knobs{}, fs, false},
                                           PatternCase{"EL34KnobsLow", 1, Knobs{0, 0, 0, 0}, fs, false},
                                           PatternCase{"SixL6KnobsHighEightTimesRate", 4,
                                                       Knobs{100, 100, 100, 100}, 8 * fs, false},
                                           PatternCase{"EveryElementPresent", 4, Knobs{}, fs, true},
                                           PatternCase{"EveryElementPresentEL34", 1, Knobs{70, 50, 10, 90},
                                                       44100.0, true}),
                         [](const ::testing::TestParamInfo<PatternCase>& info)
                         { return std::string(info.param.what); });
} // namespace
