/*
 * Provides two constant sets of push-pull tube data, picked by type code, and inverts a
 * side-current table to find the drive that yields a wanted current. The sets point at shared
 * tables instead of copying them.
 */
#include "TubeSet.h"

#include "DeviceTables.h"

#include <cmath>

namespace
{
TubeSet el34Tubes()
{
    TubeSet t{};
    t.supplyVoltage = 450.0;
    t.biasCurrent = 0.026;
    t.kneeCoefficient = -0.021150158550417984;
    t.sideA = &PushPullTableEL34A;
    t.sideB = &PushPullTableEL34B;
    return t;
}

TubeSet sixL6Tubes()
{
    TubeSet t{};
    t.supplyVoltage = 450.0;
    t.biasCurrent = 0.026;
    t.kneeCoefficient = -0.028806324541519514;
    t.sideA = &PushPullTable6L6A;
    t.sideB = &PushPullTable6L6B;
    return t;
}

const TubeSet el34Set = el34Tubes();
const TubeSet sixL6Set = sixL6Tubes();
} // namespace

const TubeSet& tubeSetFor(int32_t tubeTypeCode)
{
    return tubeTypeCode == el34TubeCode ? el34Set : sixL6Set;
}

double findBiasOffset(const PwlTable& table, double current)
{
    // Start where the table is steepest (first such segment), so that Newton
    // walks down the convex flank of the characteristic without overshooting.
    const int segments = table.segmentCount();
    int steepest = 0;
    // Lies below every magnitude, so segment 0 is taken even from an entirely flat table; the
    // search then ends at once and returns that segment's start.
    double steepestSlope = -1.0;
    for (int s = 0; s < segments; ++s)
    {
        const double magnitude = std::fabs(table.slope(s));
        if (magnitude > steepestSlope)
        {
            steepestSlope = magnitude;
            steepest = s;
        }
    }
    double x = static_cast<double>(table.origin() + static_cast<float>(steepest) / table.scale());

    for (int step = 0; step < 10; ++step)
    {
        const int s = table.segmentOf(x);
        if (table.slope(s) == 0.0)
            break; // flat segment: no line to follow
        // Within one segment a single step lands on the solution: intercept 0.05, slope -0.001 and
        // current 0.026 at x = 0 give delta = -24, so x becomes 24.
        const double delta = (table.intercept(s) + table.slope(s) * x - current) / table.slope(s);
        x -= delta;
        if (std::fabs(delta) <= 1e-6)
            break;
    }
    return x;
}
