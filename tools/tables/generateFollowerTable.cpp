// Emitter-follower output voltage versus input voltage (V), both measured
// from the pedal's ground, 1999 chords on [-4, 10) V:
//  - x <= 0: cut off, 10 nA/V leakage, y = 1e-8 * x;
//  - 0 .. 0.622 V: base-emitter turn-on, a shape-preserving cubic in
//    ln(y - 1e-8*x + e0) through the measured points;
//  - 0.622 .. 9.3 V: conduction, the junction law x - y = 0.0245*ln(1 + y/1.413e-11)
//    + 0.00331*y evaluated at x + d(x), with a small offset d (a few mV, linear in
//    x, zero at 9.3 V) that puts the curve through the measured 0.0765 V at
//    0.622 V and 5.7270 V at the 6.4 V bias;
//  - 9.3 .. 10 V: saturation against the 9 V supply, a shape-preserving cubic
//    through the measured points.
// The pieces join with continuous slope.
#include "ChordTableWriter.h"
#include "DeviceLaws.h"
#include "MonotoneCubic.h"

namespace
{
constexpr double leak = 1e-8;       // S, cut-off leakage
constexpr double e0 = 1e-10;        // V, floor of the turn-on log curve
constexpr double nVt = 0.0245;      // V
constexpr double is = 1.413e-11;    // V (scaled saturation current)
constexpr double series = 0.00331;  // relative series drop
constexpr double turnOnEnd = 0.622; // V
constexpr double lawEnd = 9.3;      // V

// Input voltage at which the conduction law gives output y.
double lawInput(double y)
{
    return y + nVt * std::log1p(y / is) + series * y;
}

struct FollowerCurve
{
    double dStart = lawInput(0.0765) - turnOnEnd;
    double dBias = lawInput(5.7270) - 6.4;

    double offset(double x) const
    {
        if (x <= 6.4)
            return dStart + (dBias - dStart) * (x - turnOnEnd) / (6.4 - turnOnEnd);
        return dBias * (lawEnd - x) / (lawEnd - 6.4);
    }

    double offsetSlope(double x) const
    {
        return x <= 6.4 ? (dBias - dStart) / (6.4 - turnOnEnd) : -dBias / (lawEnd - 6.4);
    }

    double law(double x) const { return solveJunction(x + offset(x), nVt, is, series, true); }

    double lawSlope(double x) const
    {
        const double y = law(x);
        return (1.0 + offsetSlope(x)) / (1.0 + series + nVt / (y + is));
    }
};
} // namespace

int main(int argc, char** argv)
{
    std::FILE* out = openTableSource(argc, argv, "generateFollowerTable");
    if (out == nullptr)
        return 1;

    const FollowerCurve c;
    auto logOf = [](double x, double y) { return std::log(y - leak * x + e0); };

    const double yJoin = c.law(turnOnEnd);
    const double logSlopeAtJoin = (c.lawSlope(turnOnEnd) - leak) / (yJoin - leak * turnOnEnd + e0);
    const MonotoneCubic turnOn({0.0, 0.062, 0.202, 0.342, 0.482, turnOnEnd},
                               {std::log(e0), logOf(0.062, 2.14e-9), logOf(0.202, 2.29e-7),
                                logOf(0.342, 1.11e-4), logOf(0.482, 7.24e-3), logOf(turnOnEnd, yJoin)},
                               nullptr, &logSlopeAtJoin);

    const double slopeAtSaturation = c.lawSlope(lawEnd);
    const MonotoneCubic saturation({lawEnd, 9.447, 9.587, 9.727, 9.839, 10.0},
                                   {c.law(lawEnd), 8.751, 8.889, 8.984, 9.030, 9.144}, &slopeAtSaturation);

    auto follower = [&](double x)
    {
        if (x <= 0.0)
            return leak * x;
        if (x <= turnOnEnd)
            return leak * x + std::exp(turnOn(x)) - e0;
        if (x <= lawEnd)
            return c.law(x);
        return saturation(x);
    };

    const ChordTable t = makeChordTable(-4.0, 10.0, 1999, follower);
    writePwlTable(out, "FollowerTable", t);
    return std::fclose(out) == 0 ? 0 : 1;
}
