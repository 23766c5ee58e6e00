#pragma once

#include "Lanes.h"

#include <type_traits>

// Tone stage of the drive pedal: non-inverting op-amp (gain 300000 behind
// 0.1 S) whose feedback network holds the tone pot, split at its wiper
// (node 3), and a series RC (nodes 3-4-ref) that sets the treble cut.
//
// Nodes: 0 op-amp non-inverting input, 1 inverting input, 2 op-amp output,
// 3 tone pot wiper, 4 middle of the tone leg. The input (clipper output) is an
// ideal source behind the input resistor gi into node 0, which also carries
// the shunt gs and Cs; those three are kept out of G and C and enter A[0][0]
// and the node-0 source directly. Linear: the 5x5 system is Crout-factored at
// update time; from the factors the update also forms the one-step map
// x[n] = A^-1 (fs C x[n-1] + fs Cs x0[n-1] e0 + gi vin e0). C holds only the
// feedback capacitor (nodes 1-2) and the tone capacitor (3-4), so the history
// enters through x0, x1 - x2 and x3 - x4 alone and each sample is four
// scaled columns. Output x2 in volts; no latency.
//
// T is double for one channel, or Lanes for two side by side (per-sample steps only).
template <typename T> struct ToneStageOf
{
    T x[5] = {};          // V, node voltages
    T lu[5][5] = {};      // Crout factors of A, reciprocal pivots on the diagonal
    T history[5][5] = {}; // fs * C
    // One-step map: x[n] per volt of vin, x0[n-1], x1[n-1] - x2[n-1] and
    // x3[n-1] - x4[n-1], in that order (padded to 6 for pairwise arithmetic).
    T step[4][6] = {};
    T gi = 0.0;        // S, input resistor
    T fsCs = 0.0;      // S, fs * input shunt capacitor
    T clampLow = -2.6; // V, op-amp swing
    T clampHigh = 2.4; // V

    struct Elements
    {
        double inputConductance;
        double shuntConductance;
        double shuntCapacitance;
        double feedbackConductance;
        double feedbackCapacitance;
        double toneCapacitance;
        double toneConductance;
    };

    // Rebuild and factor A for the element set, tone (0..1) and sampleRate (Hz).
    void configure(const Elements& e, double tone, double sampleRate);

    // x = A^-1 * rhs with the stored factors.
    void solve(T (&rhs)[5]) { substitute(rhs, x); }

    // One sample: vin (V) from the clipper; returns the op-amp output x2 (V).
    T processSample(T vin)
    {
        const T s[4] = {vin, x[0], x[1] - x[2], x[3] - x[4]};
        T xn[6];
        for (int i = 0; i < 6; ++i)
            xn[i] = step[0][i] * s[0] + step[1][i] * s[1] + step[2][i] * s[2] + step[3][i] * s[3];
        for (int i = 0; i < 5; ++i)
            x[i] = xn[i];
        return x[2];
    }

    // The output as the next stage sees it: limited to the op-amp's swing.
    T clamped() const
    {
        if constexpr (std::is_same<T, double>::value)
            return x[2] < clampLow ? clampLow : (x[2] < clampHigh ? x[2] : clampHigh);
        else
            return select(x[2] < clampLow, clampLow, select(x[2] < clampHigh, x[2], clampHigh));
    }

private:
    // Forward and back substitution with the stored factors; rhs is overwritten.
    template <int M> void substitute(T (&rhs)[5], T (&out)[M]) const
    {
        for (int j = 0; j < 5; ++j)
        {
            T sum = rhs[j];
            for (int m = 0; m < j; ++m)
                sum -= lu[j][m] * rhs[m];
            rhs[j] = sum * lu[j][j];
        }
        out[4] = rhs[4];
        for (int j = 3; j >= 0; --j)
        {
            T sum = rhs[j];
            for (int m = j + 1; m < 5; ++m)
                sum -= lu[j][m] * out[m];
            out[j] = sum;
        }
    }
};

using ToneStage = ToneStageOf<double>;
