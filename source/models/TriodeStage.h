#pragma once

// A preamp triode with its plate load to the supply and its cathode resistor,
// as one chain section of three nodes: 0 grid, 1 cathode, 2 plate (output).
// The grid node is shared with the section before, the plate node with the
// section after. Interelectrode capacitances and a 1 nS leak grid-cathode and
// cathode-plate keep every node tied; the device currents come from the
// shared TriodeModel, one table segment per Newton iteration.

#include "FirstIterate.h"
#include "Lanes.h"
#include "NewtonBlock.h"
#include "TriodeLines.h"
#include "TriodeModel.h"

#include <cmath>

// Component values in SI units, in this order.
struct TriodeParams
{
    double Vb;  // supply feeding the plate load, V
    double Gp;  // plate load conductance to Vb, S
    double Cp;  // plate capacitance to ground, F
    double Gk;  // cathode resistor conductance to ground, S
    double Ck;  // cathode bypass capacitance to ground, F
    double Cgk; // grid-cathode capacitance, F
    double Cgp; // grid-plate capacitance, F
    double Cpk; // plate-cathode capacitance, F
};

// T is double for one channel or Lanes for two channels side by side.
template <typename T> struct TriodeStageOf
{
    static constexpr int nodes = 3;

    TriodeStageOf() = default; // no model yet: a lanes form before packing
    explicit TriodeStageOf(const TriodeModel& triode)
        : model(&triode), gridLookup(curveLookup(*triode.gridCurve)),
          plateLookup(curveLookup(*triode.plateCurve)), invMu(triode.invMu)
    {
    }

    const TriodeModel* model = nullptr;
    CurveLookup gridLookup; // the model's curves, as the iterations read them
    CurveLookup plateLookup;
    double invMu = 0.0;                  // the model's
    T A[9] = {};                         // companion matrix, S
    T H[9] = {};                         // history matrix, S
    NewtonBlock<3, T> newton{};          // the eliminated form of this iteration
    T h[3] = {};                         // H * v(previous sample) + supply current, A
    T prev[3] = {};                      // previous Newton iterate, V
    T v[3] = {};                         // grid, cathode, plate, V
    T start[3] = {};                     // v at the sample's start (the last sample's), V
    T step[3] = {};                      // the last sample's step of v times predictWeight, V
    T predictWeight = 0.0;               // 1: a sample's first iterate extrapolates the last step
    T supplyCurrent = 0.0;               // -Gp * Vb into the plate row, A
    T gridArgument = 0.0;                // Vgk of the lines, V
    T plateArgument = 0.0;               // E of the lines, V
    CurveLineOf<T> grid{};               // grid current line at gridArgument
    CurveLineOf<T> plate{};              // plate current line at plateArgument
    SegmentOf<T> segments[2] = {-1, -1}; // grid and plate segments of the last linearize()

    T output() const { return v[2]; }

    // Once per sample, before the iterations.
    void beginSample()
    {
        for (int i = 0; i < 3; ++i)
            h[i] = H[i * 3] * v[0] + H[i * 3 + 1] * v[1] + H[i * 3 + 2] * v[2];
        h[2] += supplyCurrent;
        predictStart(v, prev, start, step, predictWeight);
    }

    // Takes the device lines at the current iterate: grid and plate current
    // by the lines of their table segments. Returns whether both segments are
    // those of the previous call and the iterate is finite: the linearised
    // system is then the previous one again (slopes and intercepts alike).
    MaskOf<T> linearize()
    {
        const T vg = v[0], vk = v[1], vp = v[2];
        // Grid current leaves the grid and returns through the plate row.
        gridArgument = vg - vk;
        grid = curveLineAt(gridLookup, gridArgument);
        // Plate current leaves the plate and enters the cathode.
        plateArgument = (vp - vk) * invMu + gridArgument;
        plate = curveLineAt(plateLookup, plateArgument);

        const MaskOf<T> repeated = (grid.segment == segments[0]) & (plate.segment == segments[1]) &
                                   isFiniteValue(gridArgument + plateArgument);
        segments[0] = grid.segment;
        segments[1] = plate.segment;
        return repeated;
    }

    // The lines of the last linearize() stand (the voltages have not moved
    // since); the right-hand side is formed at the elimination.
    void keepLines() {}

    // The Newton matrix M (A plus the device lines, S) and right-hand side b
    // (A) of the lines taken by linearize().
    void newtonSystem(T* M, T* b) const
    {
        const T w = grid.slope;
        const T t = plate.slope;
        const T u = t * invMu;

        M[0] = A[0] + w;
        M[1] = A[1] - w;
        M[2] = A[2];
        M[3] = A[3] - t;
        M[4] = A[4] + t + u;
        M[5] = A[5] - u;
        M[6] = A[6] + t - w;
        M[7] = A[7] + w - t - u;
        M[8] = A[8] + u;

        rightHandSide(b);
    }

    // b of newtonSystem alone.
    void rightHandSide(T* b) const
    {
        const T x = gridArgument;
        const T w = grid.slope;
        const T ig = grid.current;
        const T E = plateArgument;
        const T t = plate.slope;
        const T ip = plate.current;

        b[0] = w * x - ig - h[0];
        b[1] = -t * E + ip - h[1];
        b[2] = t * E - w * x - ip + ig - h[2];
    }

    void eliminate(CarriedEquationOf<T>& carry)
    {
        T M[9], b[3];
        newtonSystem(M, b);
        newton.eliminate(M, b, carry);
    }

    // The same from the plate's end: takes the carry at the plate and passes
    // on the grid's equation.
    void eliminateReverse(CarriedEquationOf<T>& carry)
    {
        T M[9], b[3], reversedM[9], reversedB[3];
        newtonSystem(M, b);
        NewtonBlock<3, T>::reverseSystem(M, b, reversedM, reversedB);
        newton.eliminate(reversedM, reversedB, carry);
    }

    // eliminate and eliminateReverse on the segments of the last
    // elimination (the same M), for the right-hand side of the current lines.
    void eliminateAgain(CarriedEquationOf<T>& carry)
    {
        T b[3];
        rightHandSide(b);
        newton.eliminateAgain(b, carry);
    }

    void eliminateReverseAgain(CarriedEquationOf<T>& carry)
    {
        T b[3];
        rightHandSide(b);
        const T reversedB[3] = {b[2], b[1], b[0]};
        newton.eliminateAgain(reversedB, carry);
    }

    // Node voltages from the plate's, in the lanes of update.
    template <typename Update = AllLanes> T substitute(T vLast, Update update = {})
    {
        newton.substitute(vLast, v, update);
        return v[0];
    }

    // After eliminateReverse: node voltages from the grid's; returns the plate's.
    template <typename Update = AllLanes> T substituteReverse(T vFirst, Update update = {})
    {
        newton.substituteReverse(vFirst, v, update);
        return v[2];
    }

    // Whether every node moved by at most tolerance since the previous
    // iterate; the new values become the previous iterate.
    MaskOf<T> settle(T tolerance)
    {
        MaskOf<T> within = true;
        for (int i = 0; i < 3; ++i)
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
        for (int i = 0; i < 3; ++i)
            within &= magnitude(v[i] - prev[i]) <= tolerance;
        return within;
    }

    // Past the Newton budget: in the lanes of damp the iterate takes half its
    // step from the previous one; in every lane it becomes the previous one.
    void settleDamped(MaskOf<T> damp)
    {
        for (int i = 0; i < 3; ++i)
        {
            v[i] = select(damp, v[i] - T(0.5) * (v[i] - prev[i]), v[i]);
            prev[i] = v[i];
        }
    }

    void endSample() { keepStep(v, start, step, predictWeight); }
};

using TriodeStage = TriodeStageOf<double>;

// k = 0 gives the DC form (capacitors open, H = 0); k = sample rate in Hz the
// backward-Euler form.
void buildTriode(const TriodeParams& params, double k, TriodeStage& stage);
