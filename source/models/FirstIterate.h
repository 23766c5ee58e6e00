#pragma once

// The first Newton iterate of a sample. Every solver starts a sample from the
// voltages the last one ended on; at high stage rates the nodes move
// smoothly from sample to sample, and the straight line through the last two
// samples lands within the tolerance of the new solution far more often (at
// 8x on a played riff: the drive from 2.13 to 1.59 iterations a sample, the
// preamp's "CH1" from 1.90 to 1.08, "CH4" at full Gain from 2.19 to 1.71).
//
// The drive's clipper iterates only on samples that drive its op-amp's node
// onto a rail (ClipperIdleSolve.h solves the others without iteration); the
// prediction serves those.
//
// Where it pays differs by circuit (measured on the riff, time per sample):
// the drive's clipper from 2x up (-14 % at 2x, -17 % at 4x, -24 % at 8x);
// the preamp's triodes and follower only from 8x up (-3 % at full Gain),
// because a sample that starts where the last one ended usually finds its
// devices on the segments of the last elimination and reuses it, which a
// predicted start gives up: at 2x and 4x that costs more than the iterations
// saved (+13 % and +8 % for "CH1"). Below its rate a circuit starts from the
// last sample's voltages, bit for bit.
//
// The power amp does not take it: from a predicted start its step test
// passes after a single iteration whose linearisation still misses the
// solution by up to six times the tolerance (the feedback loop's gain
// magnifies a tube segment's misfit), where two iterations from the last
// sample's voltages end within it.

#include "Lanes.h"

// Stage rates above which each circuit predicts its first iterate (Hz): the
// clipper from 2x at 44.1 and 48 kHz, the triodes from 8x (4x at 88.2 and
// 96 kHz).
constexpr double clipperPredictionRate = 80000.0;
constexpr double triodePredictionRate = 300000.0;

// The weight of the last step in the first iterate at a stage rate (Hz),
// for a circuit that predicts above fromRate (Hz): 1 or 0.
inline double firstIterateWeight(double sampleRate, double fromRate)
{
    return sampleRate > fromRate ? 1.0 : 0.0;
}

// Whether a weight moves the first iterate at all (in any lane). Where it
// does not, the start is left exactly as it was (not even a -0 made +0).
inline bool predicting(double weight)
{
    return weight != 0.0;
}
#if TARNWICK_LANES
inline bool predicting(Lanes weight)
{
    return !(weight > Lanes(0.0)).none();
}
#endif

// At a sample's start, with v the last sample's voltages: v moves on by the
// kept step times the weight (so that a step kept at another rate is not
// taken), start keeps where it was, and the previous iterate (what the first
// iteration's step is measured from) is the moved v.
template <typename T, int n>
void predictStart(T (&v)[n], T (&previous)[n], T (&start)[n], const T (&step)[n], T weight)
{
    const bool moves = predicting(weight);
    for (int i = 0; i < n; ++i)
    {
        start[i] = v[i];
        if (moves)
            v[i] = v[i] + weight * step[i];
        previous[i] = v[i];
    }
}

// At a sample's end: the step it took, weighted (none from a solve that does
// not predict, such as the operating point's), for the next sample's start.
template <typename T, int n> void keepStep(const T (&v)[n], const T (&start)[n], T (&step)[n], T weight)
{
    for (int i = 0; i < n; ++i)
        step[i] = weight * (v[i] - start[i]);
}
