#include "models/ToneStack7.h"
#include "models/PreampCh3.h"
#include "models/PreampCh4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Resistance of the element between two nodes, read from G (the two-terminal
// off-diagonal entry is minus its conductance).
double ohmsBetween(const LinearNetwork<7>& n, int i, int j)
{
    return -1.0 / n.G[i * 7 + j];
}

struct PotCase
{
    const char* name;
    double b, m, tr;
    int i, j; // element between nodes i and j
    double ohms;
};

// Values of the "CH3" stack: 220 kOhm treble, 1 MOhm bass, 25 kOhm middle pot.
const PotCase potCases[] = {
    {"trebleAtMaximumLeavesTheWiper220OhmsFromTheTop", 0.5, 0.5, 0.999, 1, 6, 220.0},
    {"trebleAtMaximumLeavesTheRestOfTheTrackAboveT3", 0.5, 0.5, 0.999, 6, 3, 219780.0},
    {"trebleAtMinimumLeavesTheWiper220OhmsAboveT3", 0.5, 0.5, 0.001, 6, 3, 220.0},
    {"bassFractionSetsTheVariableResistor", 0.001008, 0.5, 0.5, 3, 4, 1008.0},
    {"middleAtMaximumLeaves25OhmsAboveTheWiper", 0.5, 0.999, 0.5, 4, 5, 25.0},
    {"middleAtMinimumLeavesTheWholeTrackAboveTheWiper", 0.5, 0.001, 0.5, 4, 5, 24975.0},
};

class ToneStack7Pots : public testing::TestWithParam<PotCase>
{
};
} // namespace

TEST_P(ToneStack7Pots, knobPositionPlacesThePotElements)
{
    const PotCase& c = GetParam();
    const LinearNetwork<7> n = toneStack7Network(toneStackParamsCh3, c.b, c.m, c.tr);
    // Conductances built as G/x and inverted back: rounding only.
    EXPECT_NEAR(ohmsBetween(n, c.i, c.j), c.ohms, 1e-9 * c.ohms);
}

INSTANTIATE_TEST_SUITE_P(Positions, ToneStack7Pots, testing::ValuesIn(potCases),
                         [](const testing::TestParamInfo<PotCase>& info) { return info.param.name; });

// t0 reaches t6 only through capacitors (Ct to the treble pot, Cb and Cm
// behind the slope resistor): at DC the drive sees an open circuit and its DC
// never reaches the output, while the running form couples the two ports.
TEST(ToneStack7, blocksDirectCurrentFromTheDriveToTheOutput)
{
    for (const ToneStack7Params* params : {&toneStackParamsCh3, &toneStackParamsCh4})
    {
        ReducedSection<7> dc, running;
        buildToneStack7(*params, 0.09375, 0.5, 0.5, 0.0, dc);
        buildToneStack7(*params, 0.09375, 0.5, 0.5, 48000.0, running);
        const double* S = dc.reduction.S;
        // Rounding of the slope resistor's dead end eliminated from t0's row.
        const double rounding = 1e-12 * params->Gsl;
        EXPECT_NEAR(S[0], 0.0, rounding);
        EXPECT_NEAR(S[1], 0.0, rounding);
        EXPECT_NEAR(S[2], 0.0, rounding);
        // t6 keeps its load and the pots to ground.
        EXPECT_GT(S[3], params->Gload);
        EXPECT_LT(running.reduction.S[1], 0.0);
    }
}
