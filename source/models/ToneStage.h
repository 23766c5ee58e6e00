#pragma once

// Tone stage of the drive pedal: non-inverting op-amp (gain 300000 behind
// 0.1 S) whose feedback network holds the tone pot, split at its wiper
// (node 3), and a series RC (nodes 3-4-ref) that sets the treble cut.
//
// Nodes: 0 op-amp non-inverting input, 1 inverting input, 2 op-amp output,
// 3 tone pot wiper, 4 middle of the tone leg. The input (clipper output) is an
// ideal source behind the input resistor gi into node 0, which also carries
// the shunt gs and Cs; those three are kept out of G and C and enter A[0][0]
// and the node-0 source directly. Linear: the 5x5 system is Crout-factored at
// update time and each sample is one forward and back substitution.
// Output x2 in volts; no latency.
struct ToneStage
{
    double x[5] = {};          // V, node voltages
    double lu[5][5] = {};      // Crout factors of A, reciprocal pivots on the diagonal
    double history[5][5] = {}; // fs * C
    double gi = 0.0;           // S, input resistor
    double fsCs = 0.0;         // S, fs * input shunt capacitor
    double clampLow = -2.6;    // V, op-amp swing
    double clampHigh = 2.4;    // V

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
    void solve(double (&rhs)[5])
    {
        for (int j = 0; j < 5; ++j)
        {
            double sum = rhs[j];
            for (int m = 0; m < j; ++m)
                sum -= lu[j][m] * rhs[m];
            rhs[j] = sum * lu[j][j];
        }
        x[4] = rhs[4];
        for (int j = 3; j >= 0; --j)
        {
            double sum = rhs[j];
            for (int m = j + 1; m < 5; ++m)
                sum -= lu[j][m] * x[m];
            x[j] = sum;
        }
    }

    // One sample: vin (V) from the clipper; returns the op-amp output x2 (V).
    double processSample(double vin)
    {
        double rhs[5];
        for (int i = 0; i < 5; ++i)
        {
            double sum = 0.0;
            for (int j = 0; j < 5; ++j)
                sum += history[i][j] * x[j];
            rhs[i] = sum;
        }
        rhs[0] += gi * vin + fsCs * x[0];
        solve(rhs);
        return x[2];
    }

    // The output as the next stage sees it: limited to the op-amp's swing.
    double clamped() const { return x[2] < clampLow ? clampLow : (x[2] < clampHigh ? x[2] : clampHigh); }
};
