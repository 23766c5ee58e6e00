#include "tuner/NoteName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
struct NameCase
{
    double frequency;
    double reference;
    const char* name;
    int octave;
    int midiNote;
    double cents;
};

// Reference values from m = 69 + round(12 log2(f / A4)) and cents =
// 1200 log2(f / A4) - 100 (m - 69), printed to 0.001 cent (tolerance 0.0005).
const NameCase cases[] = {
    {440.0, 440.0, "A", 4, 69, 0.000},   // exact
    {82.41, 440.0, "E", 2, 40, 0.065},   // the low E string
    {30.87, 440.0, "B", 0, 23, 0.129},   // a five-string bass
    {261.63, 440.0, "C", 4, 60, 0.029},  // middle C
    {246.94, 440.0, "B", 3, 59, -0.012}, // the octave number changes at C
    {1318.51, 440.0, "E", 6, 88, 0.000},  {185.0, 440.0, "F#", 3, 54, 0.026},
    {452.89, 440.0, "A", 4, 69, 49.989},  // just under the quarter-tone
    {427.47, 440.0, "G#", 4, 68, 49.984}, // just under the quarter-tone below A4
    {430.0, 430.0, "A", 4, 69, 0.000},    {440.0, 430.0, "A", 4, 69, 39.800},
    {450.0, 450.0, "A", 4, 69, 0.000},    {440.0, 450.0, "A", 4, 69, -38.906},
    {84.27, 450.0, "E", 2, 40, -0.201},   {80.53, 430.0, "E", 2, 40, -0.086},
    {116.54, 440.0, "A#", 2, 46, -0.014}, {103.83, 440.0, "G#", 2, 44, 0.064},
    {36.71, 440.0, "D", 1, 26, 0.090},
};

class NoteNames : public testing::TestWithParam<NameCase>
{
};

TEST_P(NoteNames, nameOctaveAndCentsMatchEqualTemperament)
{
    const NameCase& c = GetParam();
    const NoteName n = NoteName::nearest(c.frequency, c.reference);
    EXPECT_EQ(std::string(n.name), c.name);
    EXPECT_EQ(n.octave, c.octave);
    EXPECT_EQ(n.midiNote, c.midiNote);
    EXPECT_NEAR(n.cents, c.cents, 0.0005);
}

INSTANTIATE_TEST_SUITE_P(Table, NoteNames, testing::ValuesIn(cases));

// Every note from B0 to C8 at each reference: its own frequency names it at
// 0 cents, 49.9 cents above still names it, 50.1 cents above names the next.
TEST(NoteName, everyNoteRoundTripsAtEachReference)
{
    for (double reference : {430.0, 440.0, 450.0})
        for (int m = 23; m <= 108; ++m)
        {
            const double f = NoteName::frequencyOf(m, reference);
            EXPECT_EQ(NoteName::nearest(f, reference).midiNote, m);
            EXPECT_NEAR(NoteName::nearest(f, reference).cents, 0.0, 1.0e-9);
            EXPECT_EQ(NoteName::nearest(f * std::exp2(49.9 / 1200.0), reference).midiNote, m);
            EXPECT_EQ(NoteName::nearest(f * std::exp2(50.1 / 1200.0), reference).midiNote, m + 1);
        }
}

// References outside 430..450 Hz are held at the nearest end.
TEST(NoteName, referenceIsClampedToTheTunerRange)
{
    EXPECT_DOUBLE_EQ(NoteName::frequencyOf(69, 400.0), 430.0);
    EXPECT_DOUBLE_EQ(NoteName::frequencyOf(69, 470.0), 450.0);
    EXPECT_NEAR(NoteName::nearest(440.0, 500.0).cents, -38.906, 0.0005);
}
} // namespace
