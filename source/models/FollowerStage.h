#pragma once

// A cathode follower as one chain section of two nodes: 0 grid (shared with
// the section before), 1 cathode (output, shared with the section after).
// The plate sits on the supply Vb, so it has no row: the grid current returns
// to the supply and the plate current enters the cathode. A 1 nS leak ties
// grid to cathode.

#include "NewtonBlock.h"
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

    explicit FollowerStage(const TriodeModel& triode) : model(&triode) {}

    const TriodeModel* model;
    double A[4] = {};
    double H[4] = {};
    NewtonBlock<2> newton{};
    double h[2] = {};
    double prev[2] = {};
    double v[2] = {}; // grid, cathode, V
    double Vb = 0.0;

    double output() const { return v[1]; }

    void beginSample()
    {
        h[0] = H[0] * v[0] + H[1] * v[1];
        h[1] = H[2] * v[0] + H[3] * v[1];
    }

    void linearize();

    void eliminate(double& carryDiag, double& carryRhs) { newton.eliminate(carryDiag, carryRhs); }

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
