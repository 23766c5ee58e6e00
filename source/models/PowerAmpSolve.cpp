// The power amp's solve for one channel: the per-sample and block entry
// points, the fallback where Newton ends unconverged (PowerAmpFallback) and
// the operating point's Newton solve.

#include "PowerAmpSolve.h"

#include "KernelSet.h"

template <typename T>
int PowerAmpStageOf<T>::solvePorts(std::array<T, ports>& p, int maxIterations, double tolerance)
{
    PortSolve solve = beginPorts();
    while (solve.iteration < maxIterations && !solve.converged)
        iteratePorts(solve, tolerance, AllLanes{});
    finishUnconverged(solve, maxIterations, tolerance);
    p = solve.p;
    return solve.iteration;
}

template <typename T> void PowerAmpStageOf<T>::fallBack(PortSolve& s, int lane, double tolerance)
{
    const T* S = networkReduction.S;
    PowerAmpFallback f;
    f.p0 = laneOf(s.p0, lane);
    f.c1 = laneOf(s.c1, lane);
    f.k14 = laneOf(k14, lane);
    f.r2 = laneOf(r[2], lane);
    f.r3 = laneOf(r[3], lane);
    f.y4 = laneOf(s.y4Fixed, lane);
    f.u44 = laneOf(u44Fixed, lane);
    f.s22 = laneOf(S[2 * ports + 2], lane);
    f.s23 = laneOf(S[2 * ports + 3], lane);
    f.s24 = laneOf(S[2 * ports + 4], lane);
    f.s32 = laneOf(S[3 * ports + 2], lane);
    f.s33 = laneOf(S[3 * ports + 3], lane);
    f.s34 = laneOf(S[3 * ports + 4], lane);
    f.s42 = laneOf(S[4 * ports + 2], lane);
    f.s43 = laneOf(S[4 * ports + 3], lane);
    f.tubeCurrentScale = laneOf(tubeCurrentScale, lane);
    f.kneeCoefficient = laneOf(kneeCoefficient, lane);
    f.biasA = laneOf(biasA, lane);
    f.biasB = laneOf(biasB, lane);
    f.plateFloor = laneOf(plateFloor, lane);
    f.plateCeiling = laneOf(plateCeiling, lane);
    f.sideA = laneTable(sideACurve, lane);
    f.sideB = laneTable(sideBCurve, lane);
    f.knee = kneeCurve;
    f.diode = diodeCurve;
    f.load = speaker.port(lane);

    // From the sample's start: the previous sample's solution, where Newton began.
    double p[ports] = {}, e = 0.0;
    const RootSearch r = f.solve(laneOf(V[2], lane), laneOf(V[3], lane), laneOf(V[4], lane),
                                 laneOf(s.eStart, lane), tolerance, p, e);
    s.fallback[lane] = r.evaluations;
    if (!r.found)
        return; // the last Newton iterate stays
    for (int i = 0; i < ports; ++i)
        setLane(s.p[static_cast<size_t>(i)], lane, p[i]);
    speaker.placeSolution(lane, p[4], e);
    if constexpr (std::is_same<T, double>::value)
        s.converged = true;
#if TARNWICK_LANES
    else
        s.converged = s.converged | laneMaskOf(1 << lane);
#endif
}

namespace
{
// One plate's current (A, leaving the node) at drive d and plate voltage v,
// with its slopes against d (a) and v (b): the side table times the knee,
// and the two clamp diodes.
double plateCurrent(const PowerAmpFallback& f, const FoldedTable& side, double bias, double d, double v,
                    double& a, double& b)
{
    double gSlope, knSlope, lowSlope, highSlope;
    const double g = side.evaluate(d + bias, gSlope);
    const double kn = f.knee.evaluate(f.kneeCoefficient * v, knSlope);
    const double iLow = f.diode.evaluate(f.plateFloor - v, lowSlope);
    const double iHigh = f.diode.evaluate(v - f.plateCeiling, highSlope);
    a = f.tubeCurrentScale * gSlope * kn;
    b = f.tubeCurrentScale * f.kneeCoefficient * g * knSlope + lowSlope + highSlope;
    return f.tubeCurrentScale * g * kn - iLow + iHigh;
}
} // namespace

RootSearch PowerAmpFallback::solve(double p2, double p3, double p4, double e, double tolerance,
                                   double (&p)[5], double& eOut) const
{
    // A state gone non-finite has no root to find: the owner restarts it.
    if (!std::isfinite(p0) || !std::isfinite(c1) || !std::isfinite(y4) || !std::isfinite(p2) ||
        !std::isfinite(p3) || !std::isfinite(p4))
        return {};

    // The plates for output q from the guesses p2, p3; their slopes against q.
    // platesSolved: whether the last call found both plates within 1 nV.
    bool platesSolved = false;
    auto platesFor = [&](double q, double& dp2, double& dp3)
    {
        const double d = p0 - (c1 - k14 * q);
        double aA = 0.0, bA = 0.0, aB = 0.0, bB = 0.0;
        auto rowA = [&](double v, double& slope, double&)
        {
            const double i = plateCurrent(*this, sideA, biasA, d, v, aA, bA);
            slope = s22 + bA;
            return s22 * v + s23 * p3 + s24 * q + i - r2;
        };
        auto rowB = [&](double v, double& slope, double&)
        {
            const double i = plateCurrent(*this, sideB, biasB, d, v, aB, bB);
            slope = s33 + bB;
            return s32 * p2 + s33 * v + s34 * q + i - r3;
        };
        // One plate at a time: each sweep shrinks the other plate's error by
        // the coupling over the own slope. Within 1 nV, on the roots' segments.
        platesSolved = false;
        for (int sweep = 0; sweep < 100 && !platesSolved; ++sweep)
        {
            const double before2 = p2, before3 = p3;
            const RootSearch a = findRisingRoot(rowA, p2, 1e-9, 1.0, 100);
            const RootSearch b = findRisingRoot(rowB, p3, 1e-9, 1.0, 100);
            p2 = a.x;
            p3 = b.x;
            platesSolved =
                a.found && b.found && std::fabs(p2 - before2) <= 1e-9 && std::fabs(p3 - before3) <= 1e-9;
        }
        double slope, scale;
        rowA(p2, slope, scale); // the slopes at the solution
        rowB(p3, slope, scale);
        // Rows 2 and 3 differentiated against q (d moves by k14 per volt).
        const double j22 = s22 + bA, j33 = s33 + bB;
        const double j24 = s24 + aA * k14, j34 = s34 + aB * k14;
        const double det = j22 * j33 - s23 * s32;
        dp2 = -(j33 * j24 - s23 * j34) / det;
        dp3 = -(j22 * j34 - s32 * j24) / det;
    };

    // Row 4's residual (A) as a function of the output alone.
    auto row4 = [&](double q, double& slope, double& scale)
    {
        double dp2 = 0.0, dp3 = 0.0, de = 0.0;
        platesFor(q, dp2, dp3);
        e = load.shuntVoltageFor(q, e, de);
        slope = s42 * dp2 + s43 * dp3 + u44 + load.s00 + load.s01 * de;
        scale = std::fmax(std::fmax(1.0, std::fabs(k14)),
                          std::fmax(std::fabs(de), std::fmax(std::fabs(dp2), std::fabs(dp3))));
        return s42 * p2 + s43 * p3 + (u44 + load.s00) * q + load.s01 * e - y4 - load.r0;
    };
    // To a tenth of the tolerance: a search that ends on a bisection step is
    // then still well within it.
    RootSearch r = findRisingRoot(row4, p4, 0.1 * tolerance, 1.0, 100);
    if (!r.found)
        return r;
    double dp2, dp3, de;
    platesFor(r.x, dp2, dp3);
    if (!platesSolved) // a plate sweep that ended at its cap: not a solution
    {
        r.found = false;
        return r;
    }
    eOut = load.shuntVoltageFor(r.x, e, de);
    p[0] = p0;
    p[1] = c1 - k14 * r.x;
    p[2] = p2;
    p[3] = p3;
    p[4] = r.x;
    return r;
}

template <typename T>
double PowerAmpStageOf<T>::processSample(double input, int32_t maxIterations, float tolerance)
{
    if (sideATable == nullptr)
        return 0.0; // no tube set before the first full update
    PortSolve solve = beginSample(input);
    while (solve.iteration < maxIterations && !solve.converged)
        iteratePorts(solve, static_cast<double>(tolerance), AllLanes{});
    finishUnconverged(solve, maxIterations, static_cast<double>(tolerance));
    return endSample(solve);
}

template <typename T>
inline int PowerAmpStageOf<T>::runBlock(double* x, int count, int32_t maxIterations, float tolerance)
{
    if (sideATable == nullptr)
    {
        for (int i = 0; i < count; ++i)
            x[i] = 0.0; // as processSample: silent before the first full update
        return count;
    }
    const double t = static_cast<double>(tolerance);
    for (int i = 0; i < count; ++i)
    {
        // What the solve writes before its end, to give the sample back.
        const T inputBefore = inPrevInput;
        const typename SpeakerLoadOf<T>::Written loadBefore = speaker.written();
        PortSolve solve = beginSample(x[i]);
        while (solve.iteration < maxIterations && !solve.converged)
            iteratePorts(solve, t, AllLanes{});
        if (needsFallback(solve, maxIterations))
        {
            inPrevInput = inputBefore;
            speaker.restore(loadBefore);
            return i;
        }
        x[i] = endSample(solve);
    }
    return count;
}

template <typename T>
int PowerAmpStageOf<T>::processBlockBaseline(double* x, int count, int32_t maxIterations, float tolerance)
{
    return runBlock(x, count, maxIterations, tolerance);
}

template <typename T>
int PowerAmpStageOf<T>::processBlockFused(double* x, int count, int32_t maxIterations, float tolerance)
{
    return runBlock(x, count, maxIterations, tolerance);
}

template <typename T>
void PowerAmpStageOf<T>::processBlock(double* x, int count, int32_t maxIterations, float tolerance)
{
    const bool fused = activeKernelSet() == KernelSet::fused;
    for (int done = 0; done < count; ++done)
    {
        done += fused ? processBlockFused(x + done, count - done, maxIterations, tolerance)
                      : processBlockBaseline(x + done, count - done, maxIterations, tolerance);
        if (done == count)
            break;
        x[done] = processSample(x[done], maxIterations, tolerance); // the sample given back
    }
}

template <typename T> bool PowerAmpStageOf<T>::stateIsFinite() const
{
    bool finite = std::isfinite(inPrevNode) && std::isfinite(inPrevInput) && speaker.stateIsFinite();
    for (const double v : V)
        finite = finite && std::isfinite(v);
    return finite;
}

template int PowerAmpStageOf<double>::solvePorts(std::array<double, ports>&, int, double);
template void PowerAmpStageOf<double>::fallBack(PortSolve&, int, double);
template double PowerAmpStageOf<double>::processSample(double, int32_t, float);
template void PowerAmpStageOf<double>::processBlock(double*, int, int32_t, float);
template bool PowerAmpStageOf<double>::stateIsFinite() const;
