#pragma once

#include "DeviceTables.h"
#include "DiodePairMap.h"
#include "FoldedTable.h"
#include "Lanes.h"

#include <cmath>

template <typename T> struct ClipperStageOf;

// One sample of the drive's clipper while node 0 (the op-amp's internal node)
// stays between its rails, solved without iteration.
//
// With the rail diodes at node 0 taken as a line (their first table segment),
// the clipper's sample is linear in the last sample's node voltages x0..x4,
// the input step vin - vinPrev and the diode pair's voltage v, except for the
// pair's current, and reduces to the pair's equation alpha v + id(v) = p
// (ClipperStage.h derives it). So p, and each new node voltage before its
// share of v, are fixed linear maps of those six values, formed once per
// update (configure): per sample one 6 x 6 map, the pair solved by the
// DiodePairMap held here, then v added in.
//
// Where x0 lands within that first segment the result is exact. Elsewhere
// between the rails both diodes are reverse biased, with slopes within about
// 1e-12 S of the line's: the current they give at x0 replaces the line's (a
// shift of the line, which enters every map linearly) and the pair is solved
// again, a chord step of the node-0 equation that shrinks its misfit by about
// that slope ratio, until the misfit is within railMisfit. A sample left
// with a larger one after railPasses solves (a rail diode conducts), or
// landing on a NaN, is not taken: the caller solves it by Newton.
struct ClipperIdleSolve
{
    // Largest misfit (A) of the rail diodes' current that a taken sample
    // leaves: a node-0 current error of this size moves x0 by at most about
    // 4e-10 V (1 / Ared00 is 36 kOhm at 48 kHz, less at higher rates).
    static constexpr double railMisfit = 1e-14;
    static constexpr int railPasses = 3;

    // Row 0: p (A); rows 1..5: x0..x4 (V) before v. Per column the last
    // sample's x0..x4 and vin - vinPrev, then the constant (the rail line).
    alignas(16) double map[6][6] = {};
    alignas(16) double constant[6] = {};
    double perVolt[6] = {};               // per volt of v (row 0 unused)
    double perMisfit[6] = {};             // per ampere the rail line is shifted by
    double idleLow = 0.0, idleHigh = 0.0; // V, x0 range of the rail diodes' first segment
    double railSlope = 0.0;               // S, both rail diodes' slope there
    double vLo = 0.0, vHi = 0.0;          // V, the rails
    double constantCurrent = 0.0;         // A, the rail line at x0 = 0
    DiodePairMap pair;
    FoldedTable diode{DiodeTable};

    // Forms the maps from a clipper configured at a positive rate and builds
    // the pair's map; at rate 0 (the operating point, which Newton solves)
    // leaves the solve unconfigured.
    void configure(const ClipperStageOf<double>& clipper, double sampleRate);

    bool configured() const { return pair.configured(); }
    // Unconfigured: every sample goes to the Newton solve.
    void clear() { pair.clear(); }

    // What a sample taken at its first solve leaves for the next one's p:
    // p = base + pPerLastVolt v + map[5][0] (vin - vinPrev), the same sum as
    // the map's first row of the new nodes, with the share of v kept apart
    // so that the next sample's p needs one product after its v (the path
    // from sample to sample runs through v alone).
    struct Carry
    {
        double base = 0.0; // A
        double v = 0.0;    // V
        bool held = false;
    };
    double pPerLastVolt = 0.0; // S

    // From the last sample's nodes x[0..4] and input step dvin (V), and what
    // it carries: the new nodes in xn[0..4], true if taken (carry then
    // updated; otherwise cleared). Only when configured.
    bool solve(const double (&x)[5], double dvin, double (&xn)[5], Carry& carry) const
    {
        // Summed as a tree (the maps are on the path from one sample's nodes
        // to the next), two rows at a time where the lanes are built.
        alignas(16) double out[6];
#if TARNWICK_LANES
        const Lanes s0(x[0]), s1(x[1]), s2(x[2]), s3(x[3]), s4(x[4]), s5(dvin);
        for (int i = 0; i < 6; i += 2)
        {
            auto at = [i](const double* row) { return Lanes(_mm_load_pd(row + i)); };
            const Lanes sum = ((at(map[0]) * s0 + at(map[1]) * s1) + (at(map[2]) * s2 + at(map[3]) * s3)) +
                              ((at(map[4]) * s4 + at(map[5]) * s5) + at(constant));
            _mm_store_pd(out + i, sum.v);
        }
#else
        for (int i = 0; i < 6; ++i)
            out[i] = ((map[0][i] * x[0] + map[1][i] * x[1]) + (map[2][i] * x[2] + map[3][i] * x[3])) +
                     ((map[4][i] * x[4] + map[5][i] * dvin) + constant[i]);
#endif
        const double p = carry.held ? (carry.base + pPerLastVolt * carry.v) + map[5][0] * dvin : out[0];
        const double v0 = pair.solve(p);
        for (int i = 0; i < 5; ++i)
            xn[i] = out[1 + i] + perVolt[1 + i] * v0;
        if (xn[0] > idleLow && xn[0] < idleHigh)
        {
            carry.base =
                ((map[0][0] * out[1] + map[1][0] * out[2]) + (map[2][0] * out[3] + map[3][0] * out[4])) +
                (map[4][0] * out[5] + constant[0]);
            carry.v = v0;
            carry.held = true;
            return true;
        }
        carry.held = false;
        double shift = 0.0; // A, of the rail line
        for (int pass = 0; pass < railPasses; ++pass)
        {
            if (pass > 0)
            {
                const double v = pair.solve(out[0] + perMisfit[0] * shift);
                for (int i = 0; i < 5; ++i)
                    xn[i] = out[1 + i] + perMisfit[1 + i] * shift + perVolt[1 + i] * v;
            }
            const double x0 = xn[0];
            double gLo, gHi;
            const double ic = diode.evaluate(vLo - x0, gLo) - diode.evaluate(x0 - vHi, gHi);
            // The line the solve took: its first-segment current at x0 (the
            // constant column holds it at x0 = 0) plus the shift.
            const double first = constantCurrent - railSlope * x0 + shift;
            const double misfit = ic - first;
            if (std::fabs(misfit) <= railMisfit) // false for NaN
                return true;
            shift += misfit;
        }
        return false;
    }
};
