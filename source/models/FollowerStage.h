#pragma once

// A cathode follower as one chain section of two nodes: 0 grid (shared with
// the section before), 1 cathode (output, shared with the section after).
// The plate sits on the supply Vb, so it has no row: the grid current returns
// to the supply and the plate current enters the cathode. A 1 nS leak ties
// grid to cathode.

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

struct FollowerStage
{
    static constexpr int nodes = 2;

    explicit FollowerStage(const TriodeModel& triode)
        : model(&triode), gridLookup(curveLookup(*triode.gridCurve)),
          plateLookup(curveLookup(*triode.plateCurve)), invMu(triode.invMu)
    {
    }

    const TriodeModel* model;
    CurveLookup gridLookup; // the model's curves, as the iterations read them
    CurveLookup plateLookup;
    double invMu; // the model's
    double A[4] = {};
    double H[4] = {};
    NewtonBlock<2> newton{};
    double h[2] = {};
    double prev[2] = {};
    double v[2] = {}; // grid, cathode, V
    double Vb = 0.0;
    int segments[2] = {-1, -1}; // grid and plate segments of the last linearize()

    double output() const { return v[1]; }

    void beginSample()
    {
        h[0] = H[0] * v[0] + H[1] * v[1];
        h[1] = H[2] * v[0] + H[3] * v[1];
    }

    // Lines at the current iterate into the Newton system; returns whether
    // both segments are those of the previous call and the iterate is finite.
    bool linearize()
    {
        const double vg = v[0], vk = v[1];

        const double x = vg - vk;
        const CurveLine grid = curveLineAt(gridLookup, x);
        const double w = grid.slope;
        const double ig = grid.current;

        const double E = (Vb - vk) * invMu + x;
        const CurveLine plate = curveLineAt(plateLookup, E);
        const double t = plate.slope;
        const double ip = plate.current;

        // The supply is a constant, so the plate current's line has no plate
        // column: its Vb term stays on the right-hand side.
        const double tk = t * (1.0 + invMu);
        newton.M[0] = A[0] + w;
        newton.M[1] = A[1] - w;
        newton.M[2] = A[2] - t;
        newton.M[3] = A[3] + tk;

        newton.b[0] = w * x - ig - h[0];
        newton.b[1] = tk * vk - t * vg + ip - h[1];

        const bool repeated =
            grid.segment == segments[0] && plate.segment == segments[1] && std::isfinite(x + E);
        segments[0] = grid.segment;
        segments[1] = plate.segment;
        return repeated;
    }

    void eliminate(CarriedEquation& carry) { newton.eliminate(carry); }

    double substitute(double vLast)
    {
        newton.substitute(vLast, v);
        return v[0];
    }

    bool settle(double tolerance)
    {
        bool within = true;
        for (int i = 0; i < 2; ++i)
        {
            within &= std::abs(v[i] - prev[i]) <= tolerance;
            prev[i] = v[i];
        }
        return within;
    }

    void endSample() {}
};

// k = 0 gives the DC form; k = sample rate in Hz the backward-Euler form.
void buildFollower(const FollowerParams& params, double k, FollowerStage& stage);
