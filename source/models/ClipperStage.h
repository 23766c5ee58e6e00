#pragma once

#include "ClipperIdleSolve.h"
#include "DeviceTables.h"
#include "FirstIterate.h"
#include "FoldedTable.h"
#include "Lanes.h"
#include "RisingRoot.h"

#include <cmath>
#include <limits>
#include <type_traits>

// Op-amp clipper of the drive pedal: non-inverting stage whose feedback path
// (node 2 to node 3) holds the drive resistor, an optional feedback capacitor
// and a diode pair; the ground leg runs from node 2 through 47 nF (to node 4)
// and 4.7 kOhm to the reference.
//
// Nodes: 0 op-amp internal (pole) node, 1 non-inverting input, 2 inverting
// input, 3 op-amp output, 4 middle of the ground leg. The input (the input
// follower's output) is an ideal source behind the 2 uF input capacitor into
// node 1. The op-amp is a single-pole macro-model: gm*(x1 - x2) into node 0,
// which carries Cint and Gint (10 Hz pole), rail-limited by two table diodes
// at Vhi/Vlo; node 3 follows x0 behind 50 Ohm.
//
// Backward Euler at fs; node 4 (linear) is eliminated at update time, leaving
// the 4x4 system of nodes 0..3 (fixed nonzero pattern, no pivoting). Output x3
// in volts; no latency.
//
// While node 0 stays between the rails (its two clamp diodes on their first,
// nearly flat table segment, a line), the only nonlinearity left is the diode
// pair: the sample then reduces to one equation in the pair's voltage,
// alpha v + id(v) = p, which DiodePairMap solves exactly on the table's lines
// without iteration (ClipperIdleSolve). In the reduced rows below, with x0
// from row 0 (x0 = (r0 + icIdle - b02 x2) / railIdleJ00, icIdle the rail
// line's current at x0 = 0), row 3 reads P x2 - a33 v - id = q3 and row 2
// Q x2 - a23 v + id = r2 (x3 = x2 - v, P = a32 - a30 b02 / railIdleJ00 + a33,
// Q = j22 + a23); their sum gives x2 from v, and P row 2 - Q row 3 the pair's
// equation with alpha = (Q a33 - P a23) / (P + Q). A sample whose solution puts node 0
// beyond that range (a rail diode conducts: hot input at high gain, a few in a
// thousand samples) is solved by Newton on the full system instead, at most
// 10 iterations to 1e-4 V, with the fallbacks below.
//
// Only J00 (rail diodes) and the diode pair's 2x2 block on nodes 2, 3 move
// between iterations. Row 1 is constant, so x1 is eliminated with factors
// formed at update time and each iteration solves x0, x2, x3 in closed form.
//
// Newton from the previous sample can overshoot far into a diode's steep
// segments (the op-amp's gain of about 400 from x2 to x0 extrapolates an
// off diode's flat line) and then creeps back by about the diode's n kT/q per
// iteration (45 mV, 90 mV for the SD's reverse pair). A sample that ends its
// 10 iterations so, still moving, goes on for up to 10 more (where a 1 V
// sine at 48 kHz switches the diodes it takes 3 to 7 more), and one still
// moving then is solved again from its start through node 0 alone
// (ClipperFallback): a bracketed search, which ends within the steps of a
// bisection. Samples that Newton finishes within its 10 are left as they were.

// One channel's clipper equations for one sample, reduced to nodes 0, 2, 3
// (x1 = c1 - k12 x2), solved as one equation in the op-amp's internal node x0:
//   row 0: a00 x0 + b02 x2 - ic(x0) = r0   gives x2 from x0 in closed form,
//   row 2: j22 x2 + a23 x3 + id(x2 - x3) = r2   gives x3 from x2 (it falls
//          with x3: one rising root search),
//   row 3: a30 x0 + a32 x2 + a33 x3 - id(x2 - x3) = h3   is the equation in x0.
// Its residual, negated, rises through the root: far above the upper rail the
// clamp diode drives x2, x3 and row 3 down without bound, far below the lower
// one up. Node 0 is the variable because the other nodes move less than it
// per volt (x2 by about 1/400, x3 by at most about 1/2), so that a step of x0
// within the tolerance bounds theirs; the search still weighs each step by
// the largest of these rates.
struct ClipperFallback
{
    double a00 = 0.0, b02 = 0.0, j22 = 0.0, a23 = 0.0, a30 = 0.0, a32 = 0.0, a33 = 0.0; // S
    double k12 = 0.0;                                                                   // V/V
    double vLo = 0.0, vHi = 0.0, kR = 1.0;                                              // V, V, V/V
    double c1 = 0.0, r0 = 0.0, r2 = 0.0, h3 = 0.0;                                      // V, A, A, A
    const FoldedTable* diode = nullptr;

    // From node 0's start value x0 (V) and node 3's x3 (V), to tolerance (V):
    // writes x[0..3] when found; returns the search (evaluations of row 3).
    RootSearch solve(double x0, double x3, double tolerance, double (&x)[4]) const;
};

// T is double for one channel, or Lanes for two side by side (per-sample steps only).
template <typename T> struct ClipperStageOf
{
    static constexpr int maxIterations = 10;
    // Newton goes on past the budget, up to this many iterations in all,
    // before the bracketed search.
    static constexpr int iterationLimit = 20;
    static constexpr double tolerance = 1e-4; // V

    T x[5] = {};          // V, node voltages
    T vinPrev = 0.0;      // V, previous input sample
    T Ared[4][4] = {};    // system matrix with node 4 eliminated
    T a4[4] = {};         // A[i][4]
    T a42 = 0.0;          // A[4][2]
    T invA44 = 0.0;       // 1 / A[4][4]
    T history[5][5] = {}; // fs * C
    T fsCin = 0.0;        // S, fs * input capacitor
    T gm = 0.0;           // S, op-amp transconductance
    T vHi = 2.0;          // V, upper rail of node 0
    T vLo = -1.9;         // V, lower rail of node 0
    T kF = 1.0;           // forward diode branch voltage scale (always 1: solve() uses v directly)
    T kR = 1.0;           // reverse branch scale (0.5: two diodes in series)

    // Fixed parts of the Newton elimination (from Ared and gm).
    T j01 = 0.0, j02 = 0.0; // row 0 with the transconductance
    T f21 = 0.0;            // Ared21 / Ared11
    T invJ11 = 0.0;         // 1 / Ared11
    T k12 = 0.0;            // Ared12 / Ared11
    T b02 = 0.0;            // j02 - j01 k12: row 0's x2 coefficient once x1 is substituted
    T j22Fixed = 0.0;       // Ared22 - f21 Ared12
    T railIdleLow = 0.0;    // V, x0 above this keeps the lower clamp diode on its first segment
    T railIdleHigh = 0.0;   // V, x0 below this keeps the upper one there
    T railIdleSlope = 0.0;  // S, both clamp diodes' slope there
    T railIdleJ00 = 0.0;    // Ared00 + railIdleSlope
    T railIdleInvJ00 = 0.0; // 1 / railIdleJ00
    // Nodes 0..3 one sample before x, and the weight of their last step in a
    // sample's first iterate (FirstIterate.h).
    T prior[4] = {};
    // What the last sample carries to the idle solve of the next
    // (ClipperIdleSolve::Carry; held 1 or 0).
    T idleBase = 0.0, idleV = 0.0, idleHeld = 0.0;
    T predictWeight = 0.0;
    int iterations = 0;    // Newton iterations of the last sample (inspection only)
    int fallbackSteps = 0; // steps past the Newton budget in the last sample (iterations past it,
                           // then ClipperFallback's evaluations; 0: Newton converged within it)
    bool solved = true;    // whether the last sample's solve met its tolerance
    FoldedTable diode{DiodeTable};
    // The device lines of one channel at node 0's voltage x0 and the diode
    // pair's voltage v (V), with the arguments they were taken at.
    struct DeviceLines
    {
        double x0 = std::numeric_limits<double>::quiet_NaN(); // V; NaN: none held
        double v = 0.0;                                       // V
        double ic = 0.0, gc = 0.0;                            // A, S: clamp diodes into node 0
        double j00 = 0.0, inv00 = 0.0;                        // S, 1/S: node 0's pivot
        double id = 0.0, gF = 0.0, gR = 0.0;                  // A, S, S: diode pair
        int segments[4] = {};                                 // rails low, high, pair forward, reverse
    };
    DeviceLines held{}; // the lines of the last iteration (one channel only)

    // Rebuild the matrices for the given drive resistor (S), feedback capacitor
    // (F) and reverse diode scale at sampleRate (Hz; 0 gives the DC network).
    void configure(double driveConductance, double feedbackCapacitance, double reverseScale,
                   double sampleRate);

    // One sample's Newton solve, taken a step at a time so that a caller can
    // run the iterations of independent clippers side by side: the parts of
    // the reduced history that stay fixed over the sample, and the count.
    struct Solve
    {
        T c1 = 0.0;               // V, x1 once x2 = 0
        T r0Fixed = 0.0;          // A, row 0 with column 1 eliminated
        T r2Fixed = 0.0;          // A, row 2 with column 1 eliminated
        T hr3 = 0.0;              // A, row 3
        T h4 = 0.0;               // A, node 4's history (for the recovery of x4)
        int n = 0;                // iterations so far
        int fallback[2] = {0, 0}; // evaluations of ClipperFallback per lane (the first for one channel)
        MaskOf<T> converged = false;
        SegmentOf<T> segments[4] =
            {}; // table segments of the last iteration: rails low, high, pair forward, reverse

        bool running() const { return !converged && n < iterationLimit; }
    };

    // Newton iteration on nodes 0..3 against the reduced history hr, from the
    // current x as the first guess; leaves the solution in x[0..3].
    void solve(const T (&hr)[4])
    {
        Solve s = beginSolve(hr);
        while (s.running())
            iterate(s);
        finishUnconverged(s);
        iterations = s.n < maxIterations ? s.n : maxIterations;
        fallbackSteps = stepsPastBudget(s.n) + s.fallback[0];
        solved = s.converged;
    }

    // Of n iterations, those past the budget.
    static int stepsPastBudget(int n) { return n > maxIterations ? n - maxIterations : 0; }

    Solve beginSolve(const T (&hr)[4]) const
    {
        // Row 1 carries no device: x1 = c1 - k12 x2 throughout the sample, which
        // removes column 1 from rows 0 and 2 the same way in every iteration.
        Solve s;
        s.c1 = hr[1] * invJ11;
        s.r0Fixed = hr[0] - j01 * s.c1;
        s.r2Fixed = hr[2] - f21 * hr[1];
        s.hr3 = hr[3];
        return s;
    }

    // After the iterations (up to iterationLimit): the lanes still open are
    // solved by ClipperFallback (one channel at a time, so that a pair's
    // lanes give what each channel gives alone).
    void finishUnconverged(Solve& s)
    {
        if (s.n < iterationLimit)
            return;
        if constexpr (std::is_same<T, double>::value)
        {
            if (!s.converged)
                fallBack(s, 0);
        }
        else
        {
            const int open = 3 & ~s.converged.bits();
            for (int lane = 0; lane < 2; ++lane)
                if (open & (1 << lane))
                    fallBack(s, lane);
        }
    }

    // One lane's fallback, to searchTolerance (V; the Newton tolerance in a
    // sample, tighter for a reference solve).
    void fallBack(Solve& s, int lane, double searchTolerance = tolerance)
    {
        ClipperFallback f;
        f.a00 = laneOf(Ared[0][0], lane);
        f.b02 = laneOf(b02, lane);
        f.j22 = laneOf(j22Fixed, lane);
        f.a23 = laneOf(Ared[2][3], lane);
        f.a30 = laneOf(Ared[3][0], lane);
        f.a32 = laneOf(Ared[3][2], lane);
        f.a33 = laneOf(Ared[3][3], lane);
        f.k12 = laneOf(k12, lane);
        f.vLo = laneOf(vLo, lane);
        f.vHi = laneOf(vHi, lane);
        f.kR = laneOf(kR, lane);
        f.c1 = laneOf(s.c1, lane);
        f.r0 = laneOf(s.r0Fixed, lane);
        f.r2 = laneOf(s.r2Fixed, lane);
        f.h3 = laneOf(s.hr3, lane);
        const FoldedTable table = diode; // a copy: the search keeps no pointer into the stage
        f.diode = &table;
        // From the last iterate's node 0, held within a diode drop of the
        // rails, and node 3 beside it (x3 follows x0 through 50 Ohm): the
        // equation in x0 has one root, whatever the start.
        const double x0 =
            std::fmin(std::fmax(laneOf(x[0], lane), laneOf(vLo, lane) - 1.0), laneOf(vHi, lane) + 1.0);
        double solution[4] = {};
        const RootSearch r =
            f.solve(std::isfinite(x0) ? x0 : 0.0, std::isfinite(x0) ? x0 : 0.0, searchTolerance, solution);
        s.fallback[lane] += r.evaluations;
        if (!r.found)
            return; // the last Newton iterate stays
        for (int i = 0; i < 4; ++i)
            setLane(x[i], lane, solution[i]);
        if constexpr (std::is_same<T, double>::value)
            s.converged = true;
#if TARNWICK_LANES
        else
            s.converged = s.converged | laneMaskOf(1 << lane);
#endif
    }

    // One Newton iteration from the current x; counts it and notes convergence.
    //
    // Every device is a table line in the node voltages, so an iteration whose
    // four segments are those of the previous one would solve the previous
    // linear system again: its step is rounding (the right-hand side holds the
    // lines' intercepts, the Jacobian their slopes), within the tolerance. Such
    // an iteration ends the solve without the elimination, keeping x.
    //
    // Two lanes iterate together: only the lanes of update are still
    // iterating, and x changes only in those whose segments moved.
    template <typename Update = AllLanes> void iterate(Solve& s, Update update = {})
    {
        const T a00 = Ared[0][0], a23 = Ared[2][3], a30 = Ared[3][0], a32 = Ared[3][2], a33 = Ared[3][3];
        // Rail limiter at node 0: current into the node from the two clamp diodes.
        T ic, gc, j00, inv00;
        SegmentOf<T> lowSegment = 0, highSegment = 0;
        // Diode pair from node 2 to node 3.
        const T v = x[2] - x[3];
        T gF = 0.0, gR = 0.0, id;
        SegmentOf<T> forwardSegment, reverseSegment;
        if constexpr (std::is_same<T, double>::value)
        {
            // A sample whose solve ended on a repeated linearisation starts the
            // next one from the same voltages: the lines taken there are reused
            // (the same values bit for bit).
            if (!(x[0] == held.x0 && v == held.v)) // NaN never matches
                held = linesAt(x[0], v);
            ic = held.ic;
            gc = held.gc;
            j00 = held.j00;
            inv00 = held.inv00;
            lowSegment = held.segments[0];
            highSegment = held.segments[1];
            id = held.id;
            gF = held.gF;
            gR = held.gR;
            forwardSegment = held.segments[2];
            reverseSegment = held.segments[3];
        }
        else
        {
            // The fixed values where both lanes are between the rails, else
            // per lane the full lookup (which gives them bit for bit there).
            T gLo, gHi;
            if (((x[0] > railIdleLow) & (x[0] < railIdleHigh)).bits() == 3)
            {
                ic = diode.evaluateFirst(vLo - x[0], gLo) - diode.evaluateFirst(x[0] - vHi, gHi);
                gc = railIdleSlope;
                j00 = railIdleJ00;
                inv00 = railIdleInvJ00;
            }
            else
            {
                ic = diode.evaluate(vLo - x[0], gLo, lowSegment) -
                     diode.evaluate(x[0] - vHi, gHi, highSegment);
                gc = gLo + gHi;
                j00 = a00 + gc;
                inv00 = T(1.0) / j00;
            }
            // The forward branch is a single diode (kF = 1): its argument is v itself.
            id = diode.evaluate(v, gF, forwardSegment) - diode.evaluate(-kR * v, gR, reverseSegment);
        }
        const T r0 = s.r0Fixed + ic + gc * x[0];
        const SegmentOf<T> segments[4] = {lowSegment, highSegment, forwardSegment, reverseSegment};
        MaskOf<T> repeated;
        if constexpr (std::is_same<T, double>::value)
            repeated = s.n > 0 && std::isfinite(x[0] + x[2] + x[3]);
        else
            repeated = LaneMask(s.n > 0) & isFiniteValue(x[0] + x[2] + x[3]);
        for (int i = 0; i < 4; ++i)
        {
            repeated &= segments[i] == s.segments[i];
            s.segments[i] = segments[i];
        }
        ++s.n;
        [[maybe_unused]] MaskOf<T> moving = true;
        if constexpr (std::is_same<T, double>::value)
        {
            if (repeated)
            {
                s.converged = true;
                return;
            }
        }
        else
        {
            moving = andNot(update, repeated);
            if (moving.none())
            {
                s.converged = repeated;
                return;
            }
        }
        const T gd = gF + kR * gR;
        const T iEq = gd * v - id;
        // Remaining pattern: row 0 {0, 2}, row 2 {2, 3}, row 3 {0, 2, 3}.
        // Row 3 times j00 minus a30 times row 0 leaves a 2x2 block in x2, x3,
        // solved by Cramer's rule: one division on the way to the next iterate.
        const T j22 = j22Fixed + gd;
        const T j23 = a23 - gd;
        const T r2 = s.r2Fixed + iEq;
        const T m32 = j00 * (a32 - gd) - a30 * b02;
        const T m33 = j00 * (a33 + gd);
        const T q3 = j00 * (s.hr3 - iEq) - a30 * r0;
        const T inv = T(1.0) / (j22 * m33 - j23 * m32);
        const T x0Fixed = r0 * inv00; // x0 = x0Fixed - x0PerX2 x2, ready before x2
        const T x0PerX2 = b02 * inv00;
        T xn[4];
        xn[2] = (r2 * m33 - j23 * q3) * inv;
        xn[3] = (j22 * q3 - m32 * r2) * inv;
        xn[1] = s.c1 - k12 * xn[2];
        xn[0] = x0Fixed - x0PerX2 * xn[2];

        // All four within tolerance (a NaN step fails); evaluated without branches.
        MaskOf<T> converged = true;
        if constexpr (std::is_same<T, double>::value)
        {
            for (int i = 0; i < 4; ++i)
            {
                converged &= std::fabs(xn[i] - x[i]) <= tolerance;
                x[i] = xn[i];
            }
            s.converged = converged;
        }
        else
        {
            // Both lanes moving (the usual case) needs no blend on the way to
            // the next iterate.
            if (moving.bits() == 3)
            {
                for (int i = 0; i < 4; ++i)
                {
                    converged &= magnitude(xn[i] - x[i]) <= T(tolerance);
                    x[i] = xn[i];
                }
            }
            else
            {
                for (int i = 0; i < 4; ++i)
                {
                    const T moved = select(moving, xn[i], x[i]);
                    converged &= magnitude(moved - x[i]) <= T(tolerance);
                    x[i] = moved;
                }
            }
            s.converged = repeated | converged;
        }
    }

    DeviceLines linesAt(double x0, double v) const
    {
        DeviceLines l;
        l.x0 = x0;
        l.v = v;
        double gLo = 0.0, gHi = 0.0;
        // Between the rails both sit on the table's first segment, where the
        // pivot j00 and its reciprocal are fixed (formed at update time).
        if (x0 > railIdleLow && x0 < railIdleHigh) // false for NaN
        {
            l.ic = diode.evaluateFirst(vLo - x0, gLo) - diode.evaluateFirst(x0 - vHi, gHi);
            l.gc = railIdleSlope;
            l.j00 = railIdleJ00;
            l.inv00 = railIdleInvJ00;
        }
        else
        {
            l.ic =
                diode.evaluate(vLo - x0, gLo, l.segments[0]) - diode.evaluate(x0 - vHi, gHi, l.segments[1]);
            l.gc = gLo + gHi;
            l.j00 = Ared[0][0] + l.gc;
            l.inv00 = 1.0 / l.j00;
        }
        // The forward branch is a single diode (kF = 1): its argument is v itself.
        l.id = diode.evaluate(v, l.gF, l.segments[2]) - diode.evaluate(-kR * v, l.gR, l.segments[3]);
        return l;
    }

    // The sample's history from the previous node voltages and the input vin
    // (V) from the input follower, reduced onto nodes 0..3.
    Solve beginSample(T vin)
    {
        // fs*C x[n-1]; C couples node 0 and node 1 to the reference only and
        // nodes 2, 3, 4 among themselves.
        T h[5];
        h[0] = history[0][0] * x[0];
        h[1] = history[1][1] * x[1];
        h[2] = history[2][2] * x[2] + history[2][3] * x[3] + history[2][4] * x[4];
        h[3] = history[3][2] * x[2] + history[3][3] * x[3];
        h[4] = history[4][2] * x[2] + history[4][4] * x[4];
        h[1] += fsCin * (vin - vinPrev);
        vinPrev = vin;
        const bool moves = predicting(predictWeight);
        for (int i = 0; i < 4; ++i)
        {
            const T v = x[i];
            if (moves)
                x[i] = v + predictWeight * (v - prior[i]);
            prior[i] = v;
        }

        const T h4 = h[4] * invA44;
        const T hr[4] = {h[0] - a4[0] * h4, h[1] - a4[1] * h4, h[2] - a4[2] * h4, h[3] - a4[3] * h4};
        Solve s = beginSolve(hr);
        s.h4 = h[4];
        return s;
    }

    // After the iterations: node 4 from x2; returns the op-amp output x3 (V).
    T endSample(const Solve& s)
    {
        if constexpr (std::is_same<T, double>::value) // a pair's counts are kept by its caller
        {
            iterations = s.n < maxIterations ? s.n : maxIterations;
            fallbackSteps = stepsPastBudget(s.n) + s.fallback[0];
            solved = s.converged;
        }
        x[4] = (s.h4 - a42 * x[2]) * invA44;
        return x[3];
    }

    void keepCarry(const ClipperIdleSolve::Carry& c)
    {
        idleBase = c.base;
        idleV = c.v;
        idleHeld = c.held ? 1.0 : 0.0;
    }

    // A sample taken by the idle solve (ClipperIdleSolve): nodes xn, input vin.
    void takeIdle(double vin, const double (&xn)[5])
    {
        vinPrev = vin;
        for (int i = 0; i < 4; ++i)
            prior[i] = x[i];
        for (int i = 0; i < 5; ++i)
            x[i] = xn[i];
        iterations = 0;
        fallbackSteps = 0;
        solved = true;
    }

    // One sample: vin (V) from the input follower; returns the op-amp output x3 (V).
    // With a configured idle solve (the pedal's), that where it takes the
    // sample; otherwise, and without one, the Newton solve.
    T processSample(T vin, [[maybe_unused]] const ClipperIdleSolve* idle = nullptr)
    {
        if constexpr (std::is_same<T, double>::value)
        {
            double xn[5];
            ClipperIdleSolve::Carry carry{idleBase, idleV, idleHeld != 0.0};
            if (idle != nullptr && idle->configured() && idle->solve(x, vin - vinPrev, xn, carry))
            {
                takeIdle(vin, xn);
                keepCarry(carry);
                return x[3];
            }
            idleHeld = 0.0;
        }
        Solve s = beginSample(vin);
        while (s.running())
            iterate(s);
        finishUnconverged(s);
        return endSample(s);
    }
};

using ClipperStage = ClipperStageOf<double>;
