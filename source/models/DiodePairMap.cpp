#include "DiodePairMap.h"

#include "DeviceTables.h"
#include "FoldedTable.h"

#include <algorithm>
#include <limits>

namespace
{
// Merges the two branches' grid points into intervals of constant segments.
void build(DiodePairIntervals& out, double reverseScale)
{
    const FoldedTable diode{DiodeTable};
    const int segments = static_cast<int>(diode.lastSegment) + 1;
    // Segment s of the table starts at origin + s / scale: the forward branch
    // turns there in v, the reverse branch (argument -kR v) at the negated
    // point over kR. Points closer than a picovolt are one.
    double points[2 * DiodePairMap::maxIntervals];
    int n = 0;
    for (int s = 1; s < segments; ++s)
    {
        const double x = diode.origin + s / diode.scale;
        points[n++] = x;
        points[n++] = -x / reverseScale;
    }
    std::sort(points, points + n);
    int unique = 0;
    for (int i = 0; i < n; ++i)
        if (unique == 0 || points[i] - points[unique - 1] > 1e-12)
            points[unique++] = points[i];
    const int count = std::min(unique + 1, DiodePairMap::maxIntervals);
    out.count = count;
    for (int j = 0; j < count; ++j)
    {
        // The segments of each branch inside the interval, taken at its middle
        // by the table's own rule.
        const double lo = j == 0 ? -std::numeric_limits<double>::infinity() : points[j - 1];
        const double mid = j == 0 ? points[0] - 1.0 : (j == count - 1 ? lo + 1.0 : 0.5 * (lo + points[j]));
        const double* forward = diode.lines + 2 * diode.segmentOf(mid);
        const double* reverse = diode.lines + 2 * diode.segmentOf(-reverseScale * mid);
        out.lower[j] = lo;
        out.intercept[j] = forward[0] - reverse[0];
        out.slope[j] = forward[1] + reverseScale * reverse[1];
        out.atLower[j] = j == 0 ? 0.0 : out.slope[j] * lo + out.intercept[j];
    }
}

struct SharedIntervals
{
    DiodePairIntervals single, series; // reverse scale 1, 0.5 (two diodes in series)
    SharedIntervals()
    {
        build(single, 1.0);
        build(series, 0.5);
    }
};
} // namespace

const DiodePairIntervals* DiodePairIntervals::of(double reverseScale)
{
    static const SharedIntervals shared;
    if (reverseScale == 1.0)
        return &shared.single;
    if (reverseScale == 0.5)
        return &shared.series;
    return nullptr;
}

bool DiodePairMap::configure(double reverseScale, double alphaValue)
{
    intervals = 0;
    const DiodePairIntervals* in = DiodePairIntervals::of(reverseScale);
    if (in == nullptr || !(alphaValue > 0.0) || !std::isfinite(alphaValue))
        return false;
    alpha = alphaValue;
    const int count = in->count;
    level[0] = -std::numeric_limits<double>::infinity();
    for (int j = 0; j < count; ++j)
    {
        if (j > 0) // never below the last (rounding of the stored lines at a boundary)
            level[j] = std::max(level[j - 1], alpha * in->lower[j] + in->atLower[j]);
        line[j][0] = in->intercept[j];
        line[j][1] = 1.0 / (alpha + in->slope[j]);
    }
    level[count] = level[count + 1] = std::numeric_limits<double>::quiet_NaN();
    line[count][0] = line[count][1] = 0.0;

    // Near 0 the levels are alpha times about 1.5 mV apart; the offset makes
    // the cells there about as wide.
    offset = std::ldexp(alpha * 1.5e-3, cellBits);
    std::memcpy(&offsetBits, &offset, sizeof offsetBits);
    // Where cell c starts in |p| (A).
    auto edge = [this](int c)
    {
        const std::uint64_t bits = offsetBits + (static_cast<std::uint64_t>(c) << (52 - cellBits));
        double f;
        std::memcpy(&f, &bits, sizeof f);
        return f - offset;
    };
    // p >= 0: the last interval starting at or below the cell's lower edge.
    int j = 0;
    for (int c = 0; c < cellsPerSide; ++c)
    {
        const double e = edge(c);
        while (j + 1 < count && level[j + 1] <= e)
            ++j;
        cells[0][c] = static_cast<std::uint16_t>(j);
    }
    // p < 0: cell c holds -edge(c + 1) < p <= -edge(c); the last interval at
    // or below its lower end (the top cell reaches -infinity: interval 0).
    j = count - 1;
    for (int c = 0; c < cellsPerSide; ++c)
    {
        const double e = c + 1 < cellsPerSide ? -edge(c + 1) : -std::numeric_limits<double>::infinity();
        while (j > 0 && level[j] > e)
            --j;
        cells[1][c] = static_cast<std::uint16_t>(j);
    }
    intervals = count;
    return true;
}
