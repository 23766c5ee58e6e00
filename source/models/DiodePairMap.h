#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// The clipper's diode pair solved without iteration.
//
// Both branches are lines of the same piecewise-linear table (DiodeTable): the
// pair's current id(v) = T_D(v) - T_D(-kR v) is itself piecewise linear in
// its voltage v, on the intervals between the forward branch's grid points
// and the reverse branch's (about 2000). While the op-amp's rail diodes idle,
// the clipper's sample reduces to one equation in v,
//   alpha v + id(v) = p,
// with alpha (S) the linear network's conductance across the pair (fixed by
// the drive resistor and the rate) and p (A) formed from the sample's history
// (ClipperStage.h). Its left side rises monotonically through the interval
// boundaries, so v is found exactly: the interval whose starting value is the
// last at or below p, then that interval's line solved for v. The solution
// is the one a Newton iteration on the same lines converges to; only the
// rounding differs.
//
// The interval is located through cells over |p|: the bit pattern of
// |p| + offset, which rises with |p| and is roughly its
// logarithm, cut into 2^cellBits cells per octave. Cells near 0 are about one
// interval wide (the offset scales with alpha), and above they grow with |p|
// as the diode's exponential spreads the intervals, so that each cell starts
// within a few intervals of the answer and a short walk ends the search.
//
// Configured per drive resistor and rate off the hot path (about 10 us); the
// intervals themselves are shared by every map of the same reverse scale. A
// map is plain data: copies solve alike.
struct DiodePairMap
{
    static constexpr int maxIntervals = 2000;
    static constexpr int cellBits = 7; // cells per octave of |p| + offset: 2^cellBits
    static constexpr int cellsPerSide = 4096;

    int intervals = 0;            // 0: not configured (solve() must not be called)
    double alpha = 0.0;           // S
    double offset = 0.0;          // A, added to |p| before the cell is taken
    std::uint64_t offsetBits = 0; // of offset
    // level[j]: alpha v + id(v) where interval j starts (level[0] = -inf,
    // level[intervals] and after NaN, which stop the walk).
    double level[maxIntervals + 2] = {};
    // Per interval: the pair's current line id = slope v + intercept, as
    // intercept (A) and 1 / (alpha + slope) (Ohm); one more, unused, so that
    // the last interval's next can be read.
    double line[maxIntervals + 1][2] = {};
    // First interval to try per cell: [0] for p >= 0, [1] for p < 0.
    std::uint16_t cells[2][cellsPerSide] = {};

    // Builds the map for the reverse branch's voltage scale (1 or 0.5, the
    // pedals' two) and alpha (S, > 0). Returns false (and leaves the map
    // unconfigured) for any other scale or a non-positive alpha.
    bool configure(double reverseScale, double alpha);

    bool configured() const { return intervals > 0; }
    void clear() { intervals = 0; }

    // v (V) with alpha v + id(v) = p (A).
    //
    // The interval is the last whose level is at or below p (for NaN some
    // interval, whose line then gives NaN). Its cell's first interval or the
    // next is the usual answer: both lines are solved at once and one is
    // chosen without a branch; a p beyond them walks.
    double solve(double p) const
    {
        const double m = std::fabs(p) + offset;
        std::uint64_t bits;
        std::memcpy(&bits, &m, sizeof bits);
        std::uint64_t cell = (bits - offsetBits) >> (52 - cellBits);
        cell = cell < cellsPerSide - 1 ? cell : cellsPerSide - 1;
        int j = cells[p < 0.0 ? 1 : 0][cell];
        if (!(level[j] <= p && level[j + 2] > p)) // false at the NaN ending the levels: walk
        {
            while (level[j] > p)
                --j;
            while (level[j + 1] <= p)
                ++j;
            return (p - line[j][0]) * line[j][1];
        }
        const double here = (p - line[j][0]) * line[j][1];
        const double next = (p - line[j + 1][0]) * line[j + 1][1];
        std::uint64_t a, b;
        std::memcpy(&a, &here, sizeof a);
        std::memcpy(&b, &next, sizeof b);
        const std::uint64_t takeNext = 0 - static_cast<std::uint64_t>(level[j + 1] <= p);
        const std::uint64_t chosen = (b & takeNext) | (a & ~takeNext);
        double v;
        std::memcpy(&v, &chosen, sizeof v);
        return v;
    }
};

// The pair's intervals for one reverse scale, shared (built on first use;
// DriveStage builds both at construction, off the audio thread).
struct DiodePairIntervals
{
    int count = 0;
    double lower[DiodePairMap::maxIntervals] = {};     // V, where interval j starts (lower[0] unused: -inf)
    double atLower[DiodePairMap::maxIntervals] = {};   // A, id on interval j's line at lower[j]
    double intercept[DiodePairMap::maxIntervals] = {}; // A
    double slope[DiodePairMap::maxIntervals] = {};     // S

    // The shared intervals for reverse scale 1 or 0.5, else nullptr.
    static const DiodePairIntervals* of(double reverseScale);
};
