#pragma once

// A cathode follower as one chain section of two nodes: 0 grid (shared with
// the section before), 1 cathode (output, shared with the section after).
// The plate sits on the supply Vb, so it has no row: the grid current returns
// to the supply and the plate current enters the cathode. A 1 nS leak ties
// grid to cathode.

#include "FirstIterate.h"
#include "Lanes.h"
#include "NewtonBlock.h"
#include "TriodeLines.h"
#include "TriodeModel.h"

#include <cmath>

// Component values in SI units, in this order.
struct FollowerParams
{
    double Vb;  // plate supply, V
    double Gk;  // cathode load conductance to ground, S
    double Ck;  // cathode capacitance to ground, F
    double Cgk; // grid-cathode capacitance, F
    double Cg;  // grid capacitance to ground (grid-plate, plate on the supply), F
    double Cpk; // cathode-plate capacitance (to the supply), F
};

// T is double for one channel or Lanes for two channels side by side.
template <typename T> struct FollowerStageOf
{
    static constexpr int nodes = 2;

    FollowerStageOf() = default; // no model yet: a lanes form before packing
    explicit FollowerStageOf(const TriodeModel& triode)
        : model(&triode), gridLookup(curveLookup(*triode.gridCurve)),
          plateLookup(curveLookup(*triode.plateCurve)), invMu(triode.invMu)
    {
    }

    const TriodeModel* model = nullptr;
    CurveLookup gridLookup; // the model's curves, as the iterations read them
    CurveLookup plateLookup;
    double invMu = 0.0; // the model's
    T A[4] = {};
    T H[4] = {};
    NewtonBlock<2, T> newton{};
    T h[2] = {};
    T prev[2] = {};
    T v[2] = {};           // grid, cathode, V
    T start[2] = {};       // v at the sample's start (the last sample's), V
    T step[2] = {};        // the last sample's step of v times predictWeight, V
    T predictWeight = 0.0; // 1: a sample's first iterate extrapolates the last step
    T Vb = 0.0;
    SegmentOf<T> segments[2] = {-1, -1}; // grid and plate segments of the last linearize()
    T lineRhs[2] = {};                   // the lines' share of the right-hand side, A

    T output() const { return v[1]; }

    void beginSample()
    {
        h[0] = H[0] * v[0] + H[1] * v[1];
        h[1] = H[2] * v[0] + H[3] * v[1];
        predictStart(v, prev, start, step, predictWeight);
    }

    // Lines at the current iterate into the Newton system; returns whether
    // both segments are those of the previous call and the iterate is finite.
    MaskOf<T> linearize()
    {
        const T vg = v[0], vk = v[1];

        const T x = vg - vk;
        const CurveLineOf<T> grid = curveLineAt(gridLookup, x);
        const T w = grid.slope;
        const T ig = grid.current;

        const T E = (Vb - vk) * invMu + x;
        const CurveLineOf<T> plate = curveLineAt(plateLookup, E);
        const T t = plate.slope;
        const T ip = plate.current;

        // The supply is a constant, so the plate current's line has no plate
        // column: its Vb term stays on the right-hand side.
        const T tk = t * (1.0 + invMu);
        newton.M[0] = A[0] + w;
        newton.M[1] = A[1] - w;
        newton.M[2] = A[2] - t;
        newton.M[3] = A[3] + tk;

        lineRhs[0] = w * x - ig;
        lineRhs[1] = tk * vk - t * vg + ip;
        keepLines();

        const MaskOf<T> repeated =
            (grid.segment == segments[0]) & (plate.segment == segments[1]) & isFiniteValue(x + E);
        segments[0] = grid.segment;
        segments[1] = plate.segment;
        return repeated;
    }

    // The lines of the last linearize() stand (the voltages have not moved
    // since): the Newton system for this sample's history.
    void keepLines()
    {
        newton.b[0] = lineRhs[0] - h[0];
        newton.b[1] = lineRhs[1] - h[1];
    }

    void eliminate(CarriedEquationOf<T>& carry) { newton.eliminate(carry); }
    void eliminateReverse(CarriedEquationOf<T>& carry) { newton.eliminateReverse(carry); }
    void eliminateAgain(CarriedEquationOf<T>& carry) { newton.eliminateAgain(carry); }
    void eliminateReverseAgain(CarriedEquationOf<T>& carry) { newton.eliminateReverseAgain(carry); }

    template <typename Update = AllLanes> T substitute(T vLast, Update update = {})
    {
        newton.substitute(vLast, v, update);
        return v[0];
    }

    template <typename Update = AllLanes> T substituteReverse(T vFirst, Update update = {})
    {
        newton.substituteReverse(vFirst, v, update);
        return v[1];
    }

    MaskOf<T> settle(T tolerance)
    {
        MaskOf<T> within = true;
        for (int i = 0; i < 2; ++i)
        {
            within &= magnitude(v[i] - prev[i]) <= tolerance;
            prev[i] = v[i];
        }
        return within;
    }

    // Past the Newton budget: whether every node's step since the previous
    // iterate is within tolerance, the previous iterate left as it is.
    MaskOf<T> stepWithin(T tolerance) const
    {
        MaskOf<T> within = true;
        for (int i = 0; i < 2; ++i)
            within &= magnitude(v[i] - prev[i]) <= tolerance;
        return within;
    }

    // Past the Newton budget: in the lanes of damp the iterate takes half its
    // step from the previous one; in every lane it becomes the previous one.
    void settleDamped(MaskOf<T> damp)
    {
        for (int i = 0; i < 2; ++i)
        {
            v[i] = select(damp, v[i] - T(0.5) * (v[i] - prev[i]), v[i]);
            prev[i] = v[i];
        }
    }

    void endSample() { keepStep(v, start, step, predictWeight); }
};

using FollowerStage = FollowerStageOf<double>;

// k = 0 gives the DC form; k = sample rate in Hz the backward-Euler form.
void buildFollower(const FollowerParams& params, double k, FollowerStage& stage);
