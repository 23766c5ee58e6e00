#pragma once

#include "Lanes.h"
#include "PwlTable.h"

// A PwlTable with its header and its lines widened to double once, for the
// per-sample Newton loops: the same clamping rule and the same double
// arithmetic as PwlTable::evaluate (so bit-identical results, floats widen
// exactly), without re-reading and converting floats at every lookup and
// without branches.
//
// The widened lines are shared per table and built once: the device tables at
// first use, any other table on its first FoldedTable (which then allocates
// and takes a lock, so fold foreign tables off the audio thread). Folding a
// device table never allocates.
struct FoldedTable
{
    double origin = 0.0;            // x0
    double scale = 1.0;             // segments per unit of x
    double lastSegment = 0.0;       // N - 1
    double firstSegmentBelow = 0.0; // arguments below this surely take segment 0 (half a segment of margin)
    const double* lines = nullptr;  // (intercept, slope) per segment

    FoldedTable() = default;
    explicit FoldedTable(const PwlTable& table)
        : origin(static_cast<double>(table.data[0])), scale(static_cast<double>(table.data[2])),
          lastSegment(static_cast<double>(static_cast<int>(table.data[1]) - 1)),
          firstSegmentBelow(origin + 0.5 / scale), lines(widenedLines(table))
    {
    }

    // Segment under the PwlTable rule: NaN or u < 0 gives 0, u >= N - 1 gives N - 1.
    int segmentOf(double x) const
    {
        double u = (x - origin) * scale;
        u = u > 0.0 ? u : 0.0; // also maps NaN to 0
        u = u < lastSegment ? u : lastSegment;
        return static_cast<int>(u);
    }

    double evaluate(double x, double& slopeOut) const
    {
        const double* line = lines + 2 * segmentOf(x);
        slopeOut = line[1];
        return slopeOut * x + line[0];
    }

    // The same, also handing back the segment taken.
    double evaluate(double x, double& slopeOut, int& segmentOut) const
    {
        segmentOut = segmentOf(x);
        const double* line = lines + 2 * segmentOut;
        slopeOut = line[1];
        return slopeOut * x + line[0];
    }

    // Segment 0's line, bit-identical to evaluate() for any x below firstSegmentBelow.
    double evaluateFirst(double x, double& slopeOut) const
    {
        slopeOut = lines[1];
        return slopeOut * x + lines[0];
    }

    double evaluate(double x) const
    {
        const double* line = lines + 2 * segmentOf(x);
        return line[1] * x + line[0];
    }

#if TARNWICK_LANES
    // The same lookups for two arguments, one per lane.
    LaneSegments segmentOf(Lanes x) const
    {
        const Lanes u = (x - origin) * scale;
        return truncatedSegments(atMost(atLeastZero(u), lastSegment));
    }

    Lanes evaluate(Lanes x, Lanes& slopeOut) const
    {
        Lanes intercept;
        loadLines(lines, segmentOf(x), intercept, slopeOut);
        return slopeOut * x + intercept;
    }

    Lanes evaluate(Lanes x, Lanes& slopeOut, LaneSegments& segmentOut) const
    {
        segmentOut = segmentOf(x);
        Lanes intercept;
        loadLines(lines, segmentOut, intercept, slopeOut);
        return slopeOut * x + intercept;
    }

    Lanes evaluateFirst(Lanes x, Lanes& slopeOut) const
    {
        slopeOut = lines[1];
        return slopeOut * x + Lanes(lines[0]);
    }

    Lanes evaluate(Lanes x) const
    {
        Lanes intercept, slope;
        loadLines(lines, segmentOf(x), intercept, slope);
        return slope * x + intercept;
    }
#endif

    // The table's (intercept, slope) pairs in double, shared and never freed.
    static const double* widenedLines(const PwlTable& table);
};

inline const FoldedTable& laneTable(const FoldedTable& t, int)
{
    return t;
}

#if TARNWICK_LANES
// Two tables side by side, one per lane (the lanes form of two stages whose
// tables may differ): each lane looks up its own.
struct FoldedTableLanes
{
    Lanes origin = 0.0;
    Lanes scale = 1.0;
    Lanes lastSegment = 0.0;
    const double* lines[2] = {};

    FoldedTableLanes() = default;
    FoldedTableLanes(const FoldedTable& first, const FoldedTable& second)
        : origin(Lanes::of(first.origin, second.origin)), scale(Lanes::of(first.scale, second.scale)),
          lastSegment(Lanes::of(first.lastSegment, second.lastSegment)), lines{first.lines, second.lines}
    {
    }

    Lanes evaluate(Lanes x, Lanes& slopeOut) const
    {
        const Lanes u = (x - origin) * scale;
        Lanes intercept;
        loadLines(lines[0], lines[1], truncatedSegments(atMost(atLeastZero(u), lastSegment)), intercept,
                  slopeOut);
        return slopeOut * x + intercept;
    }

    // One lane's table (the same lookups as the table it was packed from).
    FoldedTable lane(int k) const
    {
        FoldedTable t;
        t.origin = laneOf(origin, k);
        t.scale = laneOf(scale, k);
        t.lastSegment = laneOf(lastSegment, k);
        t.firstSegmentBelow = t.origin + 0.5 / t.scale;
        t.lines = lines[k];
        return t;
    }
};

inline FoldedTable laneTable(const FoldedTableLanes& t, int k)
{
    return t.lane(k);
}
#endif

// The table type of a T argument: one table, or one per lane.
template <typename T> struct FoldedTableFor
{
    using type = FoldedTable;
};
#if TARNWICK_LANES
template <> struct FoldedTableFor<Lanes>
{
    using type = FoldedTableLanes;
};
#endif
