#pragma once

// The network between the preamp input x and the chain's first node: a series
// conductance Gs with a coupling capacitor Cc across it, a leak Gl and a
// capacitance Cg from the node to ground. It adds no node of its own: it
// adds diag to the first node's diagonal and a source current to its row.

#include "Lanes.h"

// Component values in SI units, in this order.
struct InputParams
{
    double Gs; // series conductance input -> node, S
    double Cc; // series coupling capacitance, parallel to Gs, F
    double Gl; // leak conductance node -> ground, S
    double Cg; // capacitance node -> ground, F
};

// T is double for one channel or Lanes for two channels side by side.
template <typename T> struct InputNetworkOf
{
    T cx = 0.0;     // coefficient of x(n), S
    T cxPrev = 0.0; // coefficient of x(n-1), S
    T diag = 0.0;   // added to the first node's diagonal, S
    T cvPrev = 0.0; // coefficient of the node's previous voltage, S
    T xPrev = 0.0;  // input of the previous sample, V
    T vPrev = 0.0;  // first node's voltage at the end of the previous sample, V
    T source = 0.0; // current leaving the node through the network beyond diag*v, A

    // Forms the sample's source term from x and the stored previous values.
    void beginSample(T x)
    {
        source = cx * x + cxPrev * xPrev + cvPrev * vPrev;
        xPrev = x;
    }

    void endSample(T firstNodeVoltage) { vPrev = firstNodeVoltage; }
};

using InputNetwork = InputNetworkOf<double>;

// k = 0 gives the DC form; returns diag.
double buildInputNetwork(const InputParams& params, double k, InputNetwork& network);
