#include "TubeSet.h"

#include "DeviceTables.h"

#include <cmath>

namespace
{
const TubeSet el34Set{450.0, 0.026, -0.021150158550417984, &PushPullTableEL34A, &PushPullTableEL34B};
const TubeSet sixL6Set{450.0, 0.026, -0.028806324541519514, &PushPullTable6L6A, &PushPullTable6L6B};
} // namespace

const TubeSet& tubeSetFor(int32_t tubeTypeCode)
{
    return tubeTypeCode == 1 ? el34Set : sixL6Set;
}

double findBiasOffset(const PwlTable& table, double current)
{
    // Start where the table is steepest (first such segment), so that Newton
    // walks down the convex flank of the characteristic without overshooting.
    const int segments = table.segmentCount();
    int steepest = 0;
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
        const double delta = (table.intercept(s) + table.slope(s) * x - current) / table.slope(s);
        x -= delta;
        if (std::fabs(delta) <= 1e-6)
            break;
    }
    return x;
}
