// Every circuit stage of the chain against bad input samples (NaN, infinities
// and absurd finite voltages, alone or in bursts) and against a state that has
// gone non-finite some other way.

#include "models/DriveStage.h"
#include "models/PowerAmpStage.h"
#include "models/PreampChannels.h"
#include "models/PreampStage.h"
#include "models/Taper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;
constexpr int maxIterations = 20;
constexpr double tolerance = 0.01;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

const TriodeModel& triodeModel()
{
    static const TriodeModel model;
    return model;
}

// One stage behind a common face: rebuilt from rest at 48 kHz with its knobs at
// 50, run one sample at a time, asked whether its state is finite, and
// refreshed at a NaN rate (standing for any coefficient gone wrong).
class Stage
{
public:
    virtual ~Stage() = default;
    virtual void rebuild() = 0;
    virtual double process(double x) = 0;
    virtual bool stateIsFinite() const = 0;
    virtual void corrupt() = 0;
    virtual double amplitude() const = 0; // V, of the test sine: a loud signal for this stage
};

class Drive : public Stage
{
public:
    explicit Drive(DriveType t) : type(t) {}
    void rebuild() override { stage.update(type, 0.5, 0.5, fs, true); }
    double process(double x) override { return stage.processSample(x); }
    bool stateIsFinite() const override { return stage.stateIsFinite(); }
    void corrupt() override { stage.update(type, 0.5, 0.5, notANumber, false); }
    double amplitude() const override { return 0.5; }

private:
    DriveType type;
    DriveStage stage;
};

class Preamp : public Stage
{
public:
    explicit Preamp(int c) : channel(preampChannels()[static_cast<size_t>(c)]) {}
    void rebuild() override { setupPreamp(channel, knobs, fs, stage, true); }
    double process(double x) override { return stage.solver(x, stage, maxIterations, tolerance); }
    bool stateIsFinite() const override { return stage.stateIsFinite(); }
    void corrupt() override { setupPreamp(channel, knobs, notANumber, stage, false); }
    double amplitude() const override { return 0.05; }

private:
    const PreampChannel& channel;
    const PreampKnobPositions knobs = preampKnobPositions(PreampKnobs{}, channel);
    PreampStage stage{triodeModel()};
};

class PowerAmp : public Stage
{
public:
    explicit PowerAmp(int code) : tubeTypeCode(code) {}
    void rebuild() override { update(fs, true); }
    double process(double x) override
    {
        return stage.processSample(x, maxIterations, static_cast<float>(tolerance));
    }
    bool stateIsFinite() const override { return stage.stateIsFinite(); }
    void corrupt() override { update(notANumber, false); }
    double amplitude() const override { return 1.0; }

private:
    // Master 30, Level 50, Presence 50, Depth 50, as the processor hands them over.
    void update(double rate, bool full)
    {
        PowerAmpDesign design;
        design.tubeTypeCode = tubeTypeCode;
        stage.loadDesign(design);
        stage.update(static_cast<double>(0.3f), 0.5, 0.5, rate, full);
        stage.levelGain = applyTaper(taperLevel, 0.5f);
    }

    int tubeTypeCode;
    PowerAmpStage stage;
};

enum class Kind
{
    TS,
    SD,
    CH1,
    CH2,
    CH3,
    CH4,
    SixL6,
    EL34
};

const char* nameOf(Kind k)
{
    static const char* const names[] = {"TS", "SD", "CH1", "CH2", "CH3", "CH4", "SixL6", "EL34"};
    return names[static_cast<int>(k)];
}

std::unique_ptr<Stage> makeStage(Kind k)
{
    switch (k)
    {
    case Kind::TS:
        return std::make_unique<Drive>(DriveType::TS);
    case Kind::SD:
        return std::make_unique<Drive>(DriveType::SD);
    case Kind::CH1:
    case Kind::CH2:
    case Kind::CH3:
    case Kind::CH4:
        return std::make_unique<Preamp>(static_cast<int>(k) - static_cast<int>(Kind::CH1));
    case Kind::SixL6:
        return std::make_unique<PowerAmp>(4);
    case Kind::EL34:
        return std::make_unique<PowerAmp>(1);
    }
    return nullptr;
}

const Kind allKinds[] = {Kind::TS,  Kind::SD,  Kind::CH1,   Kind::CH2,
                         Kind::CH3, Kind::CH4, Kind::SixL6, Kind::EL34};

double sine(const Stage& stage, int n)
{
    return stage.amplitude() * std::sin(2.0 * pi * 440.0 * n / fs);
}

// Level of the 440 Hz sine in a stretch of output: the magnitude of its DFT bin
// over 2400 samples (50 ms, exactly 22 periods at 48 kHz), which the slow drift
// of a draining coupling capacitor barely reaches.
class SineLevel
{
public:
    void add(int n, double y) { sum += y * std::polar(1.0, -2.0 * pi * 440.0 * n / fs); }
    double amplitude(int count) const { return 2.0 * std::abs(sum) / count; }

private:
    std::complex<double> sum{};
};

constexpr int lead = 2400;      // 50 ms of sine before the bad samples
constexpr int recovery = 24000; // 0.5 s after them
constexpr int window = 2400;    // the level is taken over the last 50 ms of that

struct BurstCase
{
    Kind kind;
    double value; // V
    int length;   // samples
};

class BadInputBurst : public ::testing::TestWithParam<BurstCase>
{
};

// A burst replaces the sine for its length in one stage; a fresh twin plays the
// sine throughout, and for a non-finite burst a second twin gets 0 V instead.
TEST_P(BadInputBurst, stateStaysFiniteAndTheSineReturnsToTheFreshLevelWithinHalfASecond)
{
    const BurstCase c = GetParam();
    const bool nonFinite = !std::isfinite(c.value);
    const std::unique_ptr<Stage> hit = makeStage(c.kind), fresh = makeStage(c.kind),
                                 silenced = makeStage(c.kind);
    hit->rebuild();
    fresh->rebuild();
    silenced->rebuild();

    SineLevel hitLevel, freshLevel;
    const int end = lead + c.length + recovery;
    for (int n = 0; n < end; ++n)
    {
        const bool inBurst = n >= lead && n < lead + c.length;
        const double s = sine(*fresh, n);
        const double y = hit->process(inBurst ? c.value : s);
        const double reference = fresh->process(s);
        ASSERT_TRUE(std::isfinite(y)) << "sample " << n;
        if (nonFinite)
        {
            // A non-finite sample counts as 0 V, exactly.
            ASSERT_EQ(y, silenced->process(inBurst ? 0.0 : s)) << "sample " << n;
        }
        if (n >= end - window)
        {
            hitLevel.add(n, y);
            freshLevel.add(n, reference);
        }
    }
    EXPECT_TRUE(hit->stateIsFinite());
    // Back within 1 % (0.09 dB) of the fresh stage: no lasting trace of the burst.
    // From 1e6 V the stages are limited to 100 V, or (the power amp) held by
    // their clamp diodes; the slowest then still sits 0.3 % off at this point.
    const double expected = freshLevel.amplitude(window);
    EXPECT_NEAR(hitLevel.amplitude(window), expected, 0.01 * expected);
}

std::vector<BurstCase> burstCases()
{
    std::vector<BurstCase> cases;
    for (const Kind k : allKinds)
        for (const double value : {notANumber, infinity, -infinity, 1e6, -1e6})
            for (const int length : {1, 64, 4800})
                cases.push_back({k, value, length});
    return cases;
}

std::string valueName(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "PlusInf" : "MinusInf";
    return v > 0 ? "PlusMegavolt" : "MinusMegavolt";
}

INSTANTIATE_TEST_SUITE_P(Stages, BadInputBurst, ::testing::ValuesIn(burstCases()),
                         [](const ::testing::TestParamInfo<BurstCase>& info)
                         {
                             return std::string(nameOf(info.param.kind)) + "_" + valueName(info.param.value) +
                                    "_" + std::to_string(info.param.length);
                         });

class CorruptState : public ::testing::TestWithParam<Kind>
{
};

// A state gone non-finite some other way (here through a refresh at a NaN
// rate) is reported, and a full rebuild gives the fresh stage back exactly.
TEST_P(CorruptState, isReportedAndAFullRebuildRestoresTheFreshStage)
{
    const std::unique_ptr<Stage> stage = makeStage(GetParam()), fresh = makeStage(GetParam());
    stage->rebuild();
    EXPECT_TRUE(stage->stateIsFinite());
    for (int n = 0; n < 480; ++n)
        stage->process(sine(*stage, n));
    EXPECT_TRUE(stage->stateIsFinite());

    stage->corrupt();
    stage->process(sine(*stage, 480));
    EXPECT_FALSE(stage->stateIsFinite());

    stage->rebuild();
    fresh->rebuild();
    EXPECT_TRUE(stage->stateIsFinite());
    for (int n = 0; n < 4800; ++n)
        ASSERT_EQ(stage->process(sine(*stage, n)), fresh->process(sine(*fresh, n))) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P(Stages, CorruptState, ::testing::ValuesIn(allKinds),
                         [](const ::testing::TestParamInfo<Kind>& info)
                         { return std::string(nameOf(info.param)); });
} // namespace
