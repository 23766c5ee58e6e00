#pragma once

// The power amp's per-sample Newton solve over the five ports: the sample's
// start (input element, history, fixed eliminations), one iteration on the
// tubes' and clamp diodes' table segments with the speaker load, and the
// sample's end. The block and pair kernels inline these, so their
// definitions are here; the fallback and the entry points are in
// PowerAmpSolve.cpp.

#include "PowerAmpNetwork.h"
#include "RisingRoot.h"

#include <cmath>
#include <limits>
#include <type_traits>

// One channel's port equations of one sample, solved without Newton's
// budget: used where the Newton loop ends unconverged. From about 3 MHz the
// plates reach the secondary more through their 250 pF than through the
// transformer (S24 changes sign), and with the tubes at full transconductance
// the amplifier's part of the output row turns negative, against the load's.
// Without the feedback roll-off (the circuit's feedbackShuntC,
// PowerAmpDesign.h) that makes the loop unstable: above about 4 MHz the
// determinant of the linearised equations changes sign between the tubes'
// segments (EL34 and a 20 V sine: in 1 % of the iterations at 6 MHz, 3 % at
// 25 MHz; never at 3 MHz), the equations fold, and Newton can cycle round a
// few iterates for good. With
// the roll-off no sample of the solver tables up to 24.6 MHz comes here; a
// design without it, or a state far from the tables', still can.
//
// With p0 fixed and p1 = c1 - k14 p4 (rows 0 and 1 carry no device), every
// port is a function of the output p4:
//   rows 2, 3 (plates at fixed drive d = p0 - p1): each rising in its own
//          plate (the tube's knee and the clamp diodes never fall), coupled
//          to the other plate by less than its own slope; solved one plate
//          at a time until both settle;
//   node-6 row of the load: rising in the shunt voltage (LoadPort);
//   row 4 (output): its residual, the equation in p4. It rises through its
//          roots: far out the clamp diodes hold the plates and the output
//          node's own conductance wins.
// Each equation is solved by the bracketed search of RisingRoot.h; the
// search in p4 ends when the step of every port it moves is within the
// tolerance.
struct PowerAmpFallback
{
    double p0 = 0.0, c1 = 0.0, k14 = 0.0;           // V, V, V/V
    double r2 = 0.0, r3 = 0.0, y4 = 0.0, u44 = 0.0; // A, A, A, S (row 4 with column 1 eliminated)
    double s22 = 0.0, s23 = 0.0, s24 = 0.0, s32 = 0.0, s33 = 0.0, s34 = 0.0, s42 = 0.0, s43 = 0.0; // S
    double tubeCurrentScale = 0.0, kneeCoefficient = 0.0;                                          // -, 1/V
    double biasA = 0.0, biasB = 0.0, plateFloor = 0.0, plateCeiling = 0.0;                         // V
    // Copies, so that the search keeps no pointer into the stage and a
    // kernel's loop around it stays in registers.
    FoldedTable sideA{}, sideB{}, knee{}, diode{};
    LoadPort load{};

    // From the plates p2, p3, output p4 and shunt voltage e (V) of the sample's
    // start, to tolerance (V): writes p[0..4] and e when found. Out of line:
    // the kernels do not inline this rare path.
    TARNWICK_RARE_PATH RootSearch solve(double p2, double p3, double p4, double e, double tolerance,
                                        double (&p)[5], double& eOut) const;
};

template <typename T> typename PowerAmpStageOf<T>::PortSolve PowerAmpStageOf<T>::beginPorts() const
{
    PortSolve s;
    for (int i = 0; i < ports; ++i)
        s.p[static_cast<size_t>(i)] = V[static_cast<size_t>(i)];

    // Fixed for the sample: the drive node (row 0: inA0 alone) and the
    // elimination of column 1 from row 4. Rows 2 and 3 eliminate columns 0 and 1
    // through p0 and c1 = r1 / S11.
    s.p0 = (r[0] - inSource) * invInA0;
    s.c1 = r[1] * invS11;
    s.y4Fixed = r[4] - f41 * r[1];
    s.dShift = s.c1 - s.p0; // a (d + c1 - p0): the drive's share of rows 2, 3 after columns 0, 1
    s.eStart = speaker.shuntVoltage();
    s.lastPivot = std::numeric_limits<double>::quiet_NaN();
    return s;
}

template <typename T>
void PowerAmpStageOf<T>::finishUnconverged(PortSolve& s, int maxIterations, double tolerance)
{
    if (!needsFallback(s, maxIterations))
        return;
    if constexpr (std::is_same<T, double>::value)
    {
        if (!s.converged)
            fallBack(s, 0, tolerance);
    }
    else
    {
        const int open = 3 & ~s.converged.bits();
        for (int lane = 0; lane < 2; ++lane)
            if (open & (1 << lane))
                fallBack(s, lane, tolerance);
    }
}

template <typename T>
template <typename Update>
void PowerAmpStageOf<T>::iteratePorts(PortSolve& s, double tolerance, Update update)
{
    std::array<T, ports>& p = s.p;
    const T previous[ports] = {p[0], p[1], p[2], p[3], p[4]};

    const T* S = networkReduction.S;
    const T s22 = S[2 * ports + 2], s23 = S[2 * ports + 3], s24 = S[2 * ports + 4];
    const T s32 = S[3 * ports + 2], s33 = S[3 * ports + 3], s34 = S[3 * ports + 4];
    const T s42 = S[4 * ports + 2], s43 = S[4 * ports + 3];
    const T p0 = s.p0, c1 = s.c1, y4Fixed = s.y4Fixed, dShift = s.dShift;
    const T s23s32 = s23 * s32;

    const T Y = tubeCurrentScale;
    const T X = kneeCoefficient;
    const T YX = Y * X;
    const FoldedTable& knee = kneeCurve;
    const FoldedTable& diode = diodeCurve;

    // Side current of one plate linearised at the iterate: a is its slope
    // against the drive d, b against the plate voltage v, f its Newton right
    // side with columns 0 and 1 already eliminated.
    struct Linearised
    {
        T a, b, f;
    };
    auto side = [&](const auto& table, T bias, T d, T v)
    {
        T gSlope, knSlope, lowSlope, highSlope, iLow, iHigh;
        const T g = table.evaluate(d + bias, gSlope);
        const T kn = knee.evaluate(X * v, knSlope);
        if constexpr (std::is_same<T, double>::value)
        {
            // Plate voltages between these keep both clamp diodes on the
            // table's first segment (false for NaN).
            const double clampIdleLow = plateFloor - diode.firstSegmentBelow;
            const double clampIdleHigh = plateCeiling + diode.firstSegmentBelow;
            const bool clampsIdle = v > clampIdleLow && v < clampIdleHigh;
            iLow = clampsIdle ? diode.evaluateFirst(plateFloor - v, lowSlope)
                              : diode.evaluate(plateFloor - v, lowSlope);
            iHigh = clampsIdle ? diode.evaluateFirst(v - plateCeiling, highSlope)
                               : diode.evaluate(v - plateCeiling, highSlope);
        }
        else
        {
            // The shortcut where it applies in both lanes, else per lane the
            // full lookup (which gives the first segment's line there bit for bit).
            const T clampIdleLow = plateFloor - diode.firstSegmentBelow;
            const T clampIdleHigh = plateCeiling + diode.firstSegmentBelow;
            if (((v > clampIdleLow) & (v < clampIdleHigh)).bits() == 3)
            {
                iLow = diode.evaluateFirst(plateFloor - v, lowSlope);
                iHigh = diode.evaluateFirst(v - plateCeiling, highSlope);
            }
            else
            {
                iLow = diode.evaluate(plateFloor - v, lowSlope);
                iHigh = diode.evaluate(v - plateCeiling, highSlope);
            }
        }
        const T current = Y * g * kn;
        const T a = Y * gSlope * kn;
        const T b = YX * g * knSlope + (lowSlope + highSlope);
        return Linearised{a, b, a * (d + dShift) + b * v - current + (iLow - iHigh)};
    };

    const T d = p[0] - p[1];
    const Linearised A = side(sideACurve, biasA, d, p[2]);
    const Linearised B = side(sideBCurve, biasB, d, p[3]);

    // Rows 2 and 3 after eliminating columns 0 and 1 (J[n][0] = a, J[n][1] = -a).
    const T j22 = s22 + A.b;
    const T j24 = s24 + A.a * k14;
    const T f2 = r[2] + A.f;
    const T j33 = s33 + B.b;
    const T j34 = s34 + B.a * k14;
    const T f3 = r[3] + B.f;

    // The plate block P = [j22 s23; s32 j33] through its adjugate: row 4 minus
    // [s42 s43] P^-1 (rows 2, 3) is the output row, here times det P, so that
    // the only division on the way to p4 is the load's.
    const T det = j22 * j33 - s23s32;
    const T g2 = j33 * j24 - s23 * j34; // det P^-1 [j24 j34]'
    const T g3 = j22 * j34 - s32 * j24;
    const T h2 = j33 * f2 - s23 * f3; // det P^-1 [f2 f3]'
    const T h3 = j22 * f3 - s32 * f2;
    const T u44 = u44Fixed * det - (s42 * g2 + s43 * g3);
    const T y4 = y4Fixed * det - (s42 * h2 + s43 * h3);
    const T invDet = T(1.0) / det;

    // Output node and speaker load together, then back substitution.
    T pivot; // det P times the output and node-6 rows' determinant: the sign of det J
    const T p4 = speaker.solveScaledOutput(u44, y4, det, update, &pivot);
    p[4] = select(update, p4, p[4]);
    p[3] = select(update, (h3 - g3 * p4) * invDet, p[3]);
    p[2] = select(update, (h2 - g2 * p4) * invDet, p[2]);
    p[1] = select(update, c1 - k14 * p4, p[1]);
    p[0] = select(update, p0, p[0]);

    // All five within tolerance (a NaN step fails); evaluated without branches.
    // A small step taken across a fold of the equations (the Jacobian's
    // determinant changed sign since the last linearisation: two segments each
    // sending Newton to the other's side, no root between them) is a cycle,
    // not convergence; the fallback settles it. Below about 4 MHz the sign
    // never changes.
    MaskOf<T> converged = true;
    for (int i = 0; i < ports; ++i)
        converged &= magnitude(p[static_cast<size_t>(i)] - previous[i]) <= T(tolerance);
    s.converged = andNot(converged, pivot * s.lastPivot < T(0.0)); // NaN (first iteration): no fold
    s.lastPivot = pivot;
    ++s.iteration;
}

template <typename T> double PowerAmpStageOf<T>::driveOf(double input) const
{
    // A non-finite sample from upstream would stay in the state for good.
    return std::isfinite(input) ? inputTrim * masterGain * input : 0.0;
}

template <typename T> typename PowerAmpStageOf<T>::PortSolve PowerAmpStageOf<T>::beginSample(double input)
{
    return beginDrive(driveOf(input));
}

template <typename T> typename PowerAmpStageOf<T>::PortSolve PowerAmpStageOf<T>::beginDrive(T drive)
{
    inSource = inA1 * inPrevNode + inB1 * inPrevInput + inB0 * drive;
    inPrevInput = drive;

    reduceHistory();
    speaker.beginSample();
    return beginPorts();
}

template <typename T> T PowerAmpStageOf<T>::endSample(const PortSolve& solve)
{
    lastIterations = solve.iteration;
    lastFallback = solve.fallback[0];
    if constexpr (std::is_same<T, double>::value)
        lastSolved = solve.converged;
    recoverState(solve.p);
    return solve.p[4] * levelGain;
}
