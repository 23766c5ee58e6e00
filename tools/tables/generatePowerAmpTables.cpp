// Writes the power amp's device tables: the four push-pull side currents, the
// plate knee and the loudspeaker shunt (see resources/tables/README.md).

#include "ChordTableWriter.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
struct Knot
{
    double x;
    double current;     // A
    double slope = 0.0; // A per unit of drive where prescribed; 0: from the neighbours
};

// Shape-preserving cubic (Fritsch-Carlson derivatives, Fritsch-Butland mean) through
// the logarithm of the side currents: smooth, passes through every knot and is
// monotonic between neighbouring knots, so the current never overshoots a reading.
// A knot with a prescribed slope takes it as its derivative instead.
class LogMonotoneCurve
{
public:
    explicit LogMonotoneCurve(const std::vector<Knot>& knots)
    {
        for (const Knot& k : knots)
        {
            x.push_back(k.x);
            y.push_back(std::log(k.current));
        }
        const size_t n = x.size();
        std::vector<double> h(n - 1), delta(n - 1);
        for (size_t i = 0; i + 1 < n; ++i)
        {
            h[i] = x[i + 1] - x[i];
            delta[i] = (y[i + 1] - y[i]) / h[i];
        }
        d.assign(n, 0.0);
        for (size_t i = 1; i + 1 < n; ++i)
        {
            if (knots[i].slope != 0.0)
            {
                d[i] = knots[i].slope / knots[i].current; // d ln(i) / dx
                continue;
            }
            if (delta[i - 1] * delta[i] <= 0.0)
                continue; // local extremum or flat run: horizontal tangent
            const double w1 = 2.0 * h[i] + h[i - 1];
            const double w2 = h[i] + 2.0 * h[i - 1];
            d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
        }
        d[0] = endDerivative(h[0], h[1], delta[0], delta[1]);
        d[n - 1] = endDerivative(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    }

    double operator()(double at) const
    {
        size_t i = 0;
        while (i + 2 < x.size() && at > x[i + 1])
            ++i;
        const double hi = x[i + 1] - x[i];
        const double t = std::fmin(std::fmax((at - x[i]) / hi, 0.0), 1.0);
        const double t2 = t * t, t3 = t2 * t;
        const double logCurrent = (2 * t3 - 3 * t2 + 1) * y[i] + (t3 - 2 * t2 + t) * hi * d[i] +
                                  (-2 * t3 + 3 * t2) * y[i + 1] + (t3 - t2) * hi * d[i + 1];
        return std::exp(logCurrent);
    }

    // Whether each cubic piece is monotonic: both end derivatives share the sign
    // of the piece's secant and stay within three times it (Fritsch-Carlson), or
    // all three vanish.
    bool isMonotonic() const
    {
        for (size_t i = 0; i + 1 < x.size(); ++i)
        {
            const double delta = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
            const double a = delta != 0.0 ? d[i] / delta : (d[i] == 0.0 ? 0.0 : -1.0);
            const double b = delta != 0.0 ? d[i + 1] / delta : (d[i + 1] == 0.0 ? 0.0 : -1.0);
            if (a < 0.0 || b < 0.0 || a > 3.0 || b > 3.0)
                return false;
        }
        return true;
    }

private:
    static double endDerivative(double h0, double h1, double delta0, double delta1)
    {
        const double dEnd = ((2.0 * h0 + h1) * delta0 - h0 * delta1) / (h0 + h1);
        if (dEnd * delta0 <= 0.0)
            return 0.0;
        if (delta0 * delta1 < 0.0 && std::fabs(dEnd) > 3.0 * std::fabs(delta0))
            return 3.0 * delta0;
        return dEnd;
    }

    std::vector<double> x, y, d;
};

// The chord table of a curve through the knots meets the curve only at grid
// points, so on a flank it passes above or below each knot by up to about 1 %.
// The side curve is therefore the cubic through the knots with their currents
// adjusted until every stored chord meets its knot (the adjustment is under 1 %
// and converges geometrically). Returns false if it does not converge or a
// piece loses its monotonicity.
bool chordsThroughKnots(const std::vector<Knot>& knots, double x0, double xEnd, ChordTable& table)
{
    constexpr int segments = 1999;
    std::vector<Knot> adjusted = knots;
    // A flat run between equal readings stays flat only if the chords holding
    // its ends are flat as well: the run's ends move out to the grid points
    // around them.
    const double step = (xEnd - x0) / segments;
    for (size_t j = 0; j + 1 < knots.size(); ++j)
        if (knots[j + 1].current == knots[j].current)
        {
            adjusted[j].x = x0 + std::floor((knots[j].x - x0) / step) * step;
            adjusted[j + 1].x = x0 + std::ceil((knots[j + 1].x - x0) / step) * step;
        }
    for (int pass = 0; pass < 200; ++pass)
    {
        const LogMonotoneCurve curve(adjusted);
        table = makeChordTable(x0, xEnd, segments, curve);
        double worst = 0.0;
        for (size_t j = 0; j < knots.size(); ++j)
        {
            const double ratio = knots[j].current / chordValue(table, knots[j].x);
            adjusted[j].current *= ratio;
            worst = std::fmax(worst, std::fabs(ratio - 1.0));
        }
        if (worst < 1e-12)
            return curve.isMonotonic();
    }
    return false;
}

// Side currents of the measured push-pull pairs at drive values (grid-to-cathode
// drive plus bias offset).
//
// Each list also carries the side's idle point: the drive at which it draws the
// 26 mA idle current, and its slope there, the side's transconductance at idle
// (A per unit of drive; equal on both sides of a matched pair). Neither is
// measured directly: the idle drives are known to three decimals (EL34 15.358
// and 15.004, 6L6 1.885 and 0.787), and the idle slope is what sets the
// stage's small-signal gain, so it is taken from the measured 1 kHz level:
// 1 V in at Master 30, Presence 50 and Depth 50 gives 0.196 V (EL34) and
// 0.156 V (6L6) at the secondary. The 1 kHz drive swings by about 0.01 about
// idle, within a segment or two of the table, so the level follows the idle
// chords: about 0.5 % of level per 1 % of slope.
constexpr double idleCurrent = 0.026;    // A
constexpr double el34IdleSlope = 0.0503; // A per unit of drive
constexpr double sixL6IdleSlope = 0.0339;

// The EL34 B idle point lies within the chord of the reading at 15 (0.02622 A),
// which the chord passes through as well: the idle slope places it, at 15.0044.
const Knot el34IdleA{15.358, idleCurrent, el34IdleSlope};
const Knot el34IdleB{15.0 + (0.02622 - idleCurrent) / el34IdleSlope, idleCurrent, -el34IdleSlope};
const Knot sixL6IdleA{1.885, idleCurrent, sixL6IdleSlope};
const Knot sixL6IdleB{0.787, idleCurrent, -sixL6IdleSlope};

const std::vector<Knot> el34SideA = {
    {-100, 2.113e-08}, {0, 7.076e-08}, {10, 8.396e-08},  {11, 3.811e-07}, {12, 6.282e-06},
    {13, 0.0001042},   {14, 0.001214}, {14.5, 0.004003}, {15, 0.0124},    el34IdleA,
    {15.5, 0.03435},   {16, 0.07963},  {16.5, 0.1525},   {17, 0.2541},    {17.5, 0.3737},
    {18, 0.4547},      {19, 0.459},    {20, 0.4599},     {30, 0.4599},    {100, 0.4595},
};
const std::vector<Knot> el34SideB = {
    {-100, 0.4663},   {0, 0.4653},     {10, 0.4651},      {11, 0.4622},    {12, 0.4569},
    {13, 0.3422},     {14, 0.1312},    {14.5, 0.06525},   {15, 0.02622},   el34IdleB,
    {15.5, 0.009105}, {16, 0.002933},  {16.5, 0.0009224}, {17, 0.0002922}, {17.5, 9.323e-05},
    {18, 2.687e-05},  {19, 2.679e-06}, {20, 1.248e-06},   {30, 6.964e-08}, {100, 3.189e-15},
};
const std::vector<Knot> sixL6SideA = {
    {-50, 3.126e-06}, {-5, 3.922e-06}, {-3, 8.805e-06}, {-2, 4.788e-05}, {-1, 0.0002836}, {0, 0.001487},
    {0.5, 0.003331},  {1, 0.007303},   {1.5, 0.01533},  sixL6IdleA,      {2, 0.03024},    {2.5, 0.05542},
    {3, 0.09224},     {4, 0.2039},     {5, 0.2786},     {10, 0.2793},    {50, 0.2792},
};
const std::vector<Knot> sixL6SideB = {
    {-50, 0.2829},  {-5, 0.2828},   {-3, 0.2813},  {-2, 0.278},     {-1, 0.1707},    {0, 0.06936},
    {0.5, 0.03806}, sixL6IdleB,     {1, 0.01928},  {1.5, 0.009254}, {2, 0.004279},   {2.5, 0.001954},
    {3, 0.0008955}, {4, 0.0002023}, {5, 5.62e-05}, {10, 1.512e-05}, {50, 1.097e-08},
};

// Loudspeaker shunt: above 0.1 uA the current follows
// |v| = 9.2778 + 0.103466 ln|i| + 1 ohm * |i|, continued smoothly below, plus a
// 100 pS leak; odd in v.
double shuntCurrent(double v)
{
    const double magnitude = std::fabs(v);
    if (magnitude == 0.0)
        return 0.0;
    // Solve for u = ln|i|: g(u) = 9.2778 + 0.103466 u + e^u - |v|, increasing and convex.
    double lo = -1000.0, hi = 10.0;
    double u = std::fmin((magnitude - 9.2778) / 0.103466, std::log(magnitude + 1.0));
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        const double g = 9.2778 + 0.103466 * u + std::exp(u) - magnitude;
        if (g > 0.0)
            hi = u;
        else
            lo = u;
        double next = u - g / (0.103466 + std::exp(u));
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        if (std::fabs(next - u) < 1e-15 * (1.0 + std::fabs(u)))
        {
            u = next;
            break;
        }
        u = next;
    }
    const double law = std::exp(u);
    return std::copysign(law, v) + 1e-10 * v;
}

const double halfPi = 1.5707963267948966;
} // namespace

int main(int argc, char** argv)
{
    std::FILE* out = openTableSource(argc, argv, "generatePowerAmpTables");
    if (out == nullptr)
        return 1;

    struct Side
    {
        const char* name;
        const std::vector<Knot>& knots;
        double x0, xEnd;
    };
    const Side sides[] = {{"PushPullTableEL34A", el34SideA, -100.0, 100.0},
                          {"PushPullTableEL34B", el34SideB, -100.0, 100.0},
                          {"PushPullTable6L6A", sixL6SideA, -50.0, 50.0},
                          {"PushPullTable6L6B", sixL6SideB, -50.0, 50.0}};
    for (const Side& side : sides)
    {
        ChordTable table;
        if (!chordsThroughKnots(side.knots, side.x0, side.xEnd, table))
        {
            std::fprintf(stderr, "%s: no monotonic curve whose chords pass through the knots\n", side.name);
            std::fclose(out);
            return 1;
        }
        writePwlTable(out, side.name, table);
    }
    writePwlTable(out, "KneeTable",
                  makeChordTable(-15.0, 15.0, 1999, [](double x) { return -halfPi * std::tanh(x); }));
    writePwlTable(out, "SpeakerShuntTable", makeChordTable(-16.0, 16.0, 1000, shuntCurrent));
    return std::fclose(out) == 0 ? 0 : 1;
}
