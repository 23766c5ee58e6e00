#pragma once

// A preamp triode with its plate load to the supply and its cathode resistor,
// as one chain section of three nodes: 0 grid, 1 cathode, 2 plate (output).
// The grid node is shared with the section before, the plate node with the
// section after. Interelectrode capacitances and a 1 nS leak grid-cathode and
// cathode-plate keep every node tied; the device currents come from the
// shared TriodeModel, one table segment per Newton iteration.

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

struct TriodeStage
{
    static constexpr int nodes = 3;

    explicit TriodeStage(const TriodeModel& triode)
        : model(&triode), gridLookup(curveLookup(*triode.gridCurve)),
          plateLookup(curveLookup(*triode.plateCurve)), invMu(triode.invMu)
    {
    }

    const TriodeModel* model;
    CurveLookup gridLookup; // the model's curves, as the iterations read them
    CurveLookup plateLookup;
    double invMu;               // the model's
    double A[9] = {};           // companion matrix, S
    double H[9] = {};           // history matrix, S
    NewtonBlock<3> newton{};    // the eliminated form of this iteration
    double h[3] = {};           // H * v(previous sample) + supply current, A
    double prev[3] = {};        // previous Newton iterate, V
    double v[3] = {};           // grid, cathode, plate, V
    double supplyCurrent = 0.0; // -Gp * Vb into the plate row, A
    double gridArgument = 0.0;  // Vgk of the lines, V
    double plateArgument = 0.0; // E of the lines, V
    CurveLine grid{};           // grid current line at gridArgument
    CurveLine plate{};          // plate current line at plateArgument
    int segments[2] = {-1, -1}; // grid and plate segments of the last linearize()

    double output() const { return v[2]; }

    // Once per sample, before the iterations.
    void beginSample()
    {
        for (int i = 0; i < 3; ++i)
            h[i] = H[i * 3] * v[0] + H[i * 3 + 1] * v[1] + H[i * 3 + 2] * v[2];
        h[2] += supplyCurrent;
    }

    // Takes the device lines at the current iterate: grid and plate current
    // by the lines of their table segments. Returns whether both segments are
    // those of the previous call and the iterate is finite: the linearised
    // system is then the previous one again (slopes and intercepts alike).
    bool linearize()
    {
        const double vg = v[0], vk = v[1], vp = v[2];
        // Grid current leaves the grid and returns through the plate row.
        gridArgument = vg - vk;
        grid = curveLineAt(gridLookup, gridArgument);
        // Plate current leaves the plate and enters the cathode.
        plateArgument = (vp - vk) * invMu + gridArgument;
        plate = curveLineAt(plateLookup, plateArgument);

        const bool repeated = grid.segment == segments[0] && plate.segment == segments[1] &&
                              std::isfinite(gridArgument + plateArgument);
        segments[0] = grid.segment;
        segments[1] = plate.segment;
        return repeated;
    }

    // The Newton matrix M (A plus the device lines, S) and right-hand side b
    // (A) of the lines taken by linearize().
    void newtonSystem(double* M, double* b) const
    {
        const double x = gridArgument;
        const double w = grid.slope;
        const double ig = grid.current;
        const double E = plateArgument;
        const double t = plate.slope;
        const double ip = plate.current;
        const double u = t * invMu;

        M[0] = A[0] + w;
        M[1] = A[1] - w;
        M[2] = A[2];
        M[3] = A[3] - t;
        M[4] = A[4] + t + u;
        M[5] = A[5] - u;
        M[6] = A[6] + t - w;
        M[7] = A[7] + w - t - u;
        M[8] = A[8] + u;

        b[0] = w * x - ig - h[0];
        b[1] = -t * E + ip - h[1];
        b[2] = t * E - w * x - ip + ig - h[2];
    }

    void eliminate(CarriedEquation& carry)
    {
        double M[9], b[3];
        newtonSystem(M, b);
        newton.eliminate(M, b, carry);
    }

    double substitute(double vLast)
    {
        newton.substitute(vLast, v);
        return v[0];
    }

    // Whether every node moved by at most tolerance since the previous
    // iterate; the new values become the previous iterate.
    bool settle(double tolerance)
    {
        bool within = true;
        for (int i = 0; i < 3; ++i)
        {
            within &= std::abs(v[i] - prev[i]) <= tolerance;
            prev[i] = v[i];
        }
        return within;
    }

    void endSample() {}
};

// k = 0 gives the DC form (capacitors open, H = 0); k = sample rate in Hz the
// backward-Euler form.
void buildTriode(const TriodeParams& params, double k, TriodeStage& stage);
