#pragma once

#include "PwlTable.h"

// A PwlTable with its header widened to double once, for the per-sample
// Newton loops: the same clamping rule and the same double arithmetic as
// PwlTable::evaluate (so bit-identical results), without re-reading and
// converting the header floats at every lookup and without branches.
struct FoldedTable
{
    double origin = 0.0;          // x0
    double scale = 1.0;           // segments per unit of x
    double lastSegment = 0.0;     // N - 1
    const float* lines = nullptr; // (intercept, slope) per segment

    FoldedTable() = default;
    explicit FoldedTable(const PwlTable& table)
        : origin(static_cast<double>(table.data[0])), scale(static_cast<double>(table.data[2])),
          lastSegment(static_cast<double>(static_cast<int>(table.data[1]) - 1)), lines(table.data + 3)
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
        const float* line = lines + 2 * segmentOf(x);
        slopeOut = static_cast<double>(line[1]);
        return slopeOut * x + static_cast<double>(line[0]);
    }

    double evaluate(double x) const
    {
        const float* line = lines + 2 * segmentOf(x);
        return static_cast<double>(line[1]) * x + static_cast<double>(line[0]);
    }
};
