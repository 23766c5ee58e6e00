#include "ClipperStage.h"

#include "NetlistStamp.h"

namespace
{
// Op-amp macro-model: open-loop gain, gain-bandwidth (Hz), slew rate (V/s),
// reference current (A).
constexpr double openLoopGain = 300000.0;
constexpr double gainBandwidth = 3e6;
constexpr double slewRate = 1.7e6;
constexpr double referenceCurrent = 0.001;
constexpr double twoPi = 6.283185307179586;

constexpr double inputCapacitance = 2e-6;           // F, in - 1
constexpr double biasConductance = 1.0 / 15000;     // S, 1 - ref
constexpr double opAmpInputConductance = 2e-7;      // S, 1 - 2
constexpr double groundLegCapacitance = 4.7e-8;     // F, 2 - 4
constexpr double groundLegConductance = 1.0 / 4700; // S, 4 - ref
constexpr double outputConductance = 0.02;          // S, 50 Ohm from the node-0 source to node 3
} // namespace

template <typename T>
void ClipperStageOf<T>::configure(double driveConductance, double feedbackCapacitance, double reverseScale,
                                  double sampleRate)
{
    held = DeviceLines{}; // lines of the old element values
    idleHeld = 0.0;       // the idle solve's maps change too
    const double cInt = referenceCurrent / slewRate;
    const double gInt = twoPi * (gainBandwidth / openLoopGain) * cInt;
    gm = referenceCurrent * twoPi * gainBandwidth / slewRate;
    vHi = 2.0;
    vLo = -1.9;
    kF = 1.0;
    kR = reverseScale;
    predictWeight = firstIterateWeight(sampleRate, clipperPredictionRate);
    railIdleLow = vLo - diode.firstSegmentBelow;
    railIdleHigh = vHi + diode.firstSegmentBelow;

    double G[5][5] = {};
    double C[5][5] = {};
    C[1][1] += inputCapacitance; // the input side is an ideal source
    G[1][1] += biasConductance;
    stamp(G, 1, 2, opAmpInputConductance);
    stamp(G, 2, 3, driveConductance);
    stamp(C, 2, 3, feedbackCapacitance);
    stamp(C, 2, 4, groundLegCapacitance);
    G[4][4] += groundLegConductance;
    G[0][0] += gInt;
    C[0][0] += cInt;
    G[3][3] += outputConductance;
    G[3][0] = -outputConductance;

    double A[5][5];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
        {
            A[i][j] = G[i][j] + sampleRate * C[i][j];
            history[i][j] = sampleRate * C[i][j];
        }
    fsCin = sampleRate * inputCapacitance;

    invA44 = 1.0 / A[4][4];
    a42 = A[4][2];
    for (int i = 0; i < 4; ++i)
    {
        a4[i] = A[i][4];
        for (int j = 0; j < 4; ++j)
            Ared[i][j] = A[i][j] - A[i][4] * A[4][j] * invA44;
    }

    j01 = Ared[0][1] - gm;
    j02 = Ared[0][2] + gm;
    invJ11 = 1.0 / Ared[1][1];
    f21 = Ared[2][1] * invJ11;
    k12 = Ared[1][2] * invJ11;
    b02 = j02 - j01 * k12;
    double slopeLo = 0.0, slopeHi = 0.0;
    diode.evaluateFirst(0.0, slopeLo);
    diode.evaluateFirst(0.0, slopeHi);
    railIdleSlope = slopeLo + slopeHi;
    railIdleJ00 = Ared[0][0] + railIdleSlope;
    railIdleInvJ00 = 1.0 / railIdleJ00;
    j22Fixed = Ared[2][2] - f21 * Ared[1][2];
}

template struct ClipperStageOf<double>;

void ClipperIdleSolve::configure(const ClipperStage& c, double sampleRate)
{
    pair.configure(0.0, 0.0); // unconfigured until built below
    if (!(sampleRate > 0.0))
        return;
    double slope = 0.0;
    constantCurrent = diode.evaluateFirst(c.vLo, slope) - diode.evaluateFirst(-c.vHi, slope);
    const double k30 = c.Ared[3][0] * c.railIdleInvJ00;
    const double p = c.Ared[3][2] - k30 * c.b02 + c.Ared[3][3];
    const double q = c.j22Fixed + c.Ared[2][3];
    const double invSum = 1.0 / (p + q);
    const double weight2 = p * invSum, weight3 = q * invSum;
    const double a2333 = c.Ared[2][3] + c.Ared[3][3];
    const double alpha = (q * c.Ared[3][3] - p * c.Ared[2][3]) * invSum;

    // The sample for the last nodes and input step s, the rail line's current
    // at x0 = 0 and the pair's voltage v, as beginSample reduces it: p, then
    // x0..x4.
    auto reduce = [&](const double(&s)[6], double railCurrent, double v, double(&out)[6])
    {
        double h[5];
        h[0] = c.history[0][0] * s[0];
        h[1] = c.history[1][1] * s[1] + c.fsCin * s[5];
        h[2] = c.history[2][2] * s[2] + c.history[2][3] * s[3] + c.history[2][4] * s[4];
        h[3] = c.history[3][2] * s[2] + c.history[3][3] * s[3];
        h[4] = c.history[4][2] * s[2] + c.history[4][4] * s[4];
        const double h4 = h[4] * c.invA44;
        double hr[4];
        for (int i = 0; i < 4; ++i)
            hr[i] = h[i] - c.a4[i] * h4;
        const double c1 = hr[1] * c.invJ11;
        const double r0 = hr[0] - c.j01 * c1 + railCurrent;
        const double r2 = hr[2] - c.f21 * hr[1];
        const double q3 = hr[3] - k30 * r0;
        out[0] = weight2 * r2 - weight3 * q3;
        const double x2 = (r2 + q3 + a2333 * v) * invSum;
        out[1] = (r0 - c.b02 * x2) * c.railIdleInvJ00;
        out[2] = c1 - c.k12 * x2;
        out[3] = x2;
        out[4] = x2 - v;
        out[5] = (h[4] - c.a42 * x2) * c.invA44;
    };
    const double none[6] = {};
    for (int k = 0; k < 6; ++k)
    {
        double unit[6] = {};
        unit[k] = 1.0;
        reduce(unit, 0.0, 0.0, map[k]);
    }
    reduce(none, constantCurrent, 0.0, constant);
    reduce(none, 1.0, 0.0, perMisfit);
    reduce(none, 0.0, 1.0, perVolt);
    pPerLastVolt = ((map[0][0] * perVolt[1] + map[1][0] * perVolt[2]) +
                    (map[2][0] * perVolt[3] + map[3][0] * perVolt[4])) +
                   map[4][0] * perVolt[5];
    idleLow = c.railIdleLow;
    idleHigh = c.railIdleHigh;
    railSlope = c.railIdleSlope;
    vLo = c.vLo;
    vHi = c.vHi;
    pair.configure(c.kR, alpha);
}

RootSearch ClipperFallback::solve(double x0, double x3, double tolerance, double (&x)[4]) const
{
    // Node 3 for node 2 at x2 (row 2), searched from x3 and left there, with
    // the diode pair's current id and slope gd: row 2's residual falls with x3.
    auto outputFor = [this](double x2, double& x3, double& id, double& gd)
    {
        auto row2 = [&](double v3, double& slope, double&)
        {
            double gF, gR;
            const double v = x2 - v3;
            id = diode->evaluate(v, gF) - diode->evaluate(-kR * v, gR);
            gd = gF + kR * gR;
            slope = gd - a23;
            return -(j22 * x2 + a23 * v3 + id - r2);
        };
        // Within 1 nV: the search ends on the root's own segment line; the
        // last argument it tried, whose id and gd are at hand, is that close.
        x3 = findRisingRoot(row2, x3, 1e-9, 0.1, 100).evaluated;
    };

    double x0Last = x0, x2Last = 0.0, x3Last = x3; // nodes 0, 2, 3 at the last x0 tried
    double dx3 = 0.0;                              // node 3 per volt of x0 there
    // Row 3's residual, negated, as a function of x0 alone.
    auto row3 = [&](double v0, double& slope, double& scale)
    {
        double gLo, gHi, id = 0.0, gd = 0.0;
        const double ic = diode->evaluate(vLo - v0, gLo) - diode->evaluate(v0 - vHi, gHi);
        x2Last = (r0 - a00 * v0 + ic) / b02;
        x3Last += dx3 * (v0 - x0Last); // node 3 predicted on the last segment lines
        x0Last = v0;
        outputFor(x2Last, x3Last, id, gd);
        // Node voltages per volt of x0 on the segment lines taken.
        const double dx2 = -(a00 + gLo + gHi) / b02;
        dx3 = (j22 + gd) / (gd - a23) * dx2;
        slope = -(a30 + a32 * dx2 + a33 * dx3 - gd * (dx2 - dx3));
        scale = std::fmax(1.0, std::fmax(std::fabs(dx2), std::fabs(dx3)));
        return -(a30 * v0 + a32 * x2Last + a33 * x3Last - id - h3);
    };
    // To a tenth of the tolerance: a search that ends on a bisection step is
    // then still well within it.
    const RootSearch r = findRisingRoot(row3, x0, 0.1 * tolerance, 0.1, 100);
    if (!r.found)
        return r;
    // The nodes of the last x0 tried, which is within the tolerance of the root.
    x[0] = r.evaluated;
    x[2] = x2Last;
    x[3] = x3Last;
    x[1] = c1 - k12 * x[2];
    return r;
}
