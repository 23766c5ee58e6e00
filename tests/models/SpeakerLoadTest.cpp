#include "models/SpeakerLoad.h"
#include "models/DeviceTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;

SpeakerLoad makeLoad(double m, double fs, const PwlTable* shunt)
{
    SpeakerLoad load;
    load.computeValues(m);
    if (shunt != nullptr)
        load.attachShunt(shunt);
    load.configure(fs);
    load.reset();
    return load;
}

// One sample with an ideal current source (A) driving node 0: the driving side
// contributes no conductance (u44 = 0), only the current.
double driveSample(SpeakerLoad& load, double current, int iterations = 1)
{
    load.beginSample();
    double v = 0.0;
    for (int i = 0; i < iterations; ++i)
        v = load.solveOutput(0.0, current);
    load.finishSample();
    return v;
}

TEST(SpeakerLoad, inductiveRowsCarryMinusLTimesRateOnTheirDiagonal)
{
    const double fs = 48000.0;
    for (const double m : {1.0, 2.0})
    {
        const SpeakerLoad load = makeLoad(m, fs, nullptr);
        const auto& Al = load.companionMatrix();
        // Inductances are float constants widened: 1e-7 relative.
        EXPECT_NEAR(Al[1 * 7 + 1], -7.2 * m, 1e-5 * m);
        EXPECT_NEAR(Al[3 * 7 + 3], -384.0 * m, 1e-4 * m);
        EXPECT_NEAR(Al[5 * 7 + 5], -16.8 * m, 1e-5 * m);
    }
}

TEST(SpeakerLoad, hasNoShuntBeforeOneIsAttachedAndTheShuntIsSilentAtRest)
{
    SpeakerLoad bare = makeLoad(1.0, 48000.0, nullptr);
    EXPECT_FALSE(bare.hasShunt());

    SpeakerLoad withShunt = makeLoad(1.0, 48000.0, &SpeakerShuntTable);
    EXPECT_TRUE(withShunt.hasShunt());
    withShunt.beginSample();
    EXPECT_EQ(withShunt.solveOutput(1.0, 0.0), 0.0);
    EXPECT_EQ(withShunt.shuntVoltage(), 0.0);
}

TEST(SpeakerLoad, atDcIsTheGroundResistorAndTheShuntLimitsTheFarNode)
{
    // DC: the inductive branches are (regularised) shorts, so node 0 sees
    // 1 / 0.15698586 = 6.37 ohm to ground.
    SpeakerLoad bare = makeLoad(1.0, 0.0, nullptr);
    const double v = driveSample(bare, 0.1);
    // The shorts are 1e-12 on the branch diagonals; eliminating through those
    // pivots (1e12) rounds the 0.01..0.1 S node conductances to a few 1e-4.
    EXPECT_NEAR(v, 0.1 / 0.15698586, 1e-3 * v);

    // 3 A would raise 19 V across 6.37 ohm; the shunt takes over above 8 V. The
    // re-linearised iteration settles where shuntG e + shunt(e) = 3 A.
    SpeakerLoad limited = makeLoad(1.0, 0.0, &SpeakerShuntTable);
    driveSample(limited, 3.0, 30);
    const double e = limited.shuntVoltage();
    EXPECT_GT(e, 10.0);
    EXPECT_LT(e, 11.5);
    // The piecewise-linear iteration ends on a segment line; what remains is the
    // DC form's rounding above (a few 1e-4).
    EXPECT_NEAR(limited.values().shuntG * e + SpeakerShuntTable.evaluate(e), 3.0, 3e-3);
}

// Impedance that the backward-Euler network presents to a sinusoid of angular
// frequency w: the continuous impedance at s = fs (1 - e^(-jwT)).
std::complex<double> discretisedImpedance(const SpeakerLoad& load, double w, double fs)
{
    const SpeakerLoadValues& v = load.values();
    const std::complex<double> s = fs * (1.0 - std::exp(std::complex<double>(0.0, -w / fs)));
    auto section = [&s](const SpeakerSection& e)
    { return 1.0 / (1.0 / (s * e.inductance + e.seriesR) + e.g + s * e.c); };
    return section(v.section02) + section(v.section24) + section(v.section46) + 1.0 / v.shuntG;
}

TEST(SpeakerLoad, sinusoidalCurrentMeetsTheImpedanceOfTheDiscretisedNetwork)
{
    const double fs = 48000.0;
    for (const double frequency : {100.0, 1000.0, 6000.0})
    {
        SpeakerLoad load = makeLoad(1.0, fs, nullptr);
        const double w = 2.0 * pi * frequency;
        const int settle = 48000; // 1 s: the 103 Hz resonance (Q ~ 19) decays by e^-17
        const int measure = 4800; // a whole number of periods at each frequency
        std::complex<double> phasor = 0.0;
        for (int n = 0; n < settle + measure; ++n)
        {
            const double v = driveSample(load, 1e-3 * std::sin(w * n / fs));
            if (n >= settle)
                phasor += v * std::exp(std::complex<double>(0.0, -w * n / fs));
        }
        const double measured = 2.0 * std::abs(phasor) / measure / 1e-3;
        const double expected = std::abs(discretisedImpedance(load, w, fs));
        // Same discretisation on both sides: only the residual transient remains.
        EXPECT_NEAR(measured, expected, 1e-4 * expected) << "at " << frequency << " Hz";
    }
}
} // namespace
