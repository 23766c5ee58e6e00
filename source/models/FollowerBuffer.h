#pragma once

#include "DeviceTables.h"
#include "FoldedTable.h"
#include "Lanes.h"

// Emitter follower of the drive pedal, biased at 6.4 V, feeding a series
// coupling capacitor C into a load G to the signal reference.
//
// The follower's deviation from its quiescent output, u = T_F(v + bias) -
// T_F(bias), drives the C-G high-pass, discretised by backward Euler:
// y[n] = cs*(u[n] - u[n-1] + y[n-1]) / (G + cs) with cs = fs*C. With G = 0
// the output tracks u. Input and output in volts from the signal reference;
// inputs beyond the table's [-4, 10) V continue its end segments. No latency.
//
// T is double for one channel, or Lanes for two side by side (per-sample steps only).
template <typename T> struct FollowerBufferOf
{
    T bias = 6.4;             // V, follower input operating point
    T biasOut = 0.0;          // V, T_F(bias)
    double capacitance = 0.0; // F, coupling capacitor
    double conductance = 0.0; // S, load to the reference
    T cs = 0.0;               // S, fs * C
    T invDen = 0.0;           // 1 / (G + cs)
    T uPrev = 0.0;            // V, follower deviation of the previous sample
    T y = 0.0;                // V, output of the previous sample
    FoldedTable curve{FollowerTable};

    // Coefficients for C (F), G (S) at sampleRate (Hz); reset clears the history.
    void configure(double C, double G, double sampleRate, bool reset);

    // Follower deviation from its quiescent output for input v (V).
    T deviation(T v) const { return curve.evaluate(v + bias) - biasOut; }

    T processSample(T v)
    {
        const T u = deviation(v);
        y = (cs * (u - uPrev) + cs * y) * invDen;
        uPrev = u;
        return y;
    }
};

using FollowerBuffer = FollowerBufferOf<double>;
