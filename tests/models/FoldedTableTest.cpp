/*
 * Builds a FoldedTable from each listed PwlTable and puts the same arguments through both,
 * comparing segment, slope and value by exact equality. The table under test arrives as a
 * parameter, so one test body serves the whole list at the end. The source table is the reference
 * throughout, and no expected numbers are stored here.
 */
#include "models/FoldedTable.h"
#include "models/DeviceTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct NamedTable
{
    const char* name;
    const PwlTable* table;
};

class FoldedTableLookup : public ::testing::TestWithParam<NamedTable>
{
};

// The folded form must give exactly what PwlTable::evaluate gives (value and
// segment slope, bit for bit) for every argument: inside the domain, on and
// next to every grid point, beyond both ends, at the infinities and NaN.
TEST_P(FoldedTableLookup, givesBitIdenticalValuesAndSlopesToTheTable)
{
    const PwlTable& table = *GetParam().table;
    const FoldedTable folded(table);
    const double x0 = table.origin();
    const double width = 1.0 / table.scale();
    const int n = table.segmentCount();

    // Infinities and huge magnitudes come first because the loop below reaches only three segments
    // past either end.
    std::vector<double> arguments = {-std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity(),
                                     -1e300,
                                     1e300,
                                     -0.0,
                                     0.0};
    for (int s = -3; s <= n + 3; ++s)
    {
        // Dividing by the scale and multiplying by width can round differently, so both forms of a
        // grid point are tried.
        const double grid = static_cast<double>(table.origin() + static_cast<float>(s) / table.scale());
        for (double x : {grid, x0 + s * width, x0 + (s + 0.5) * width})
        {
            arguments.push_back(x);
            // One representable step either side of a boundary is where a differently rounded
            // index would pick the neighbouring segment.
            arguments.push_back(std::nextafter(x, -HUGE_VAL));
            arguments.push_back(std::nextafter(x, HUGE_VAL));
        }
    }
    for (const double x : arguments)
    {
        double slope = 0.0, foldedSlope = 0.0;
        const double y = table.evaluate(x, slope);
        const double foldedY = folded.evaluate(x, foldedSlope);
        ASSERT_EQ(folded.segmentOf(x), table.segmentOf(x)) << "x = " << x;
        EXPECT_EQ(slope, foldedSlope) << "x = " << x;
        // NaN never compares equal to itself, so EXPECT_EQ would fail even when both lookups
        // agree.
        if (std::isnan(y))
        {
            EXPECT_TRUE(std::isnan(foldedY)) << "x = " << x;
            continue;
        }
        EXPECT_EQ(y, foldedY) << "x = " << x;
        EXPECT_EQ(folded.evaluate(x), y) << "x = " << x;
    }

    // A NaN argument must select segment 0 and report its slope, although the value stays NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(folded.segmentOf(nan), 0);
    double slope = 0.0;
    EXPECT_TRUE(std::isnan(folded.evaluate(nan, slope)));
    EXPECT_EQ(slope, table.slope(0));
}

// The name becomes part of the test name, which must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    DeviceTables, FoldedTableLookup,
    ::testing::Values(NamedTable{"Follower", &FollowerTable}, NamedTable{"Diode", &DiodeTable},
                      NamedTable{"SixL6A", &PushPullTable6L6A}, NamedTable{"SixL6B", &PushPullTable6L6B},
                      NamedTable{"El34A", &PushPullTableEL34A}, NamedTable{"El34B", &PushPullTableEL34B},
                      NamedTable{"Knee", &KneeTable}, NamedTable{"SpeakerShunt", &SpeakerShuntTable}),
    [](const ::testing::TestParamInfo<NamedTable>& info) { return info.param.name; });
} // namespace
