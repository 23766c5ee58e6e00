#pragma once

// The power amp's per-sample Newton solve over the five ports: the sample's
// start (input element, history, fixed eliminations), one iteration on the
// tubes' and clamp diodes' table segments with the speaker load, and the
// sample's end. The block and pair kernels inline these, so their
// definitions are here; the fallback and the entry points are in
// PowerAmpSolve.cpp.

#include "PowerAmpNetwork.h"

#include <cmath>
#include <limits>
#include <type_traits>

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
