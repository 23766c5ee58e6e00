#pragma once

#include <cmath>
#include <limits>

// Root of a continuous function of one variable that rises through it: it is
// negative far below the root and positive far above (not necessarily
// monotonic in between). The stages use it where their Newton iteration has
// run out of budget without converging: a piecewise-linear device law in a
// loop of high gain can send Newton creeping along a steep segment line, or
// round a cycle of iterates, however many iterations it is given.
//
// Safeguarded Newton. Every evaluation's sign says on which side of a root it
// lies; once values of both signs are in hand they bracket a root. Inside a
// bracket a Newton step is taken only if it stays inside and is at most half
// the step before last, else the bracket is bisected, so the search ends at
// the latest when bisection would. Before a bracket exists the search moves
// toward the sign change: by Newton steps while they point that way and
// shrink, by doubling steps while they creep (or point the wrong way, where
// the function folds back). On a piecewise-linear function the Newton step
// from the root's own segment lands on the root, so the search usually ends
// exactly.
struct RootSearch
{
    double x = 0.0;         // the root found (the last argument tried plus its step), else the last tried
    double evaluated = 0.0; // the last argument tried: within the tolerance of x when found
    int evaluations = 0;    // calls of the function
    bool found = false;     // whether the last step was within tolerance
};

// f(x, slope, scale) returns the function's value at x and sets slope to its
// derivative there and scale (>= 1) to how far the caller's unknowns move per
// unit of x: the search ends when scale times the last step is within
// tolerance. reach is the first outward step where Newton gives none.
template <typename F>
RootSearch findRisingRoot(F&& f, double x, double tolerance, double reach, int maxEvaluations)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    double negative = nan, positive = nan; // arguments with f < 0 and f > 0
    double lastStep = inf, stepBeforeLast = inf;
    RootSearch r;
    r.x = x;
    while (r.evaluations < maxEvaluations)
    {
        double slope = 0.0, scale = 1.0;
        const double value = f(x, slope, scale);
        ++r.evaluations;
        r.x = x;
        r.evaluated = x;
        if (!std::isfinite(value) || !std::isfinite(x))
            return r;
        if (value == 0.0)
        {
            r.found = true;
            return r;
        }
        (value < 0.0 ? negative : positive) = x;
        const double newton = -value / slope;       // not finite where the slope is 0
        if (std::fabs(newton) * scale <= tolerance) // false for NaN
        {
            // Also where x + newton rounds to x, an end of the bracket.
            r.x = x + newton;
            r.found = true;
            return r;
        }
        double step;
        if (!std::isnan(negative) && !std::isnan(positive))
        {
            const double low = std::fmin(negative, positive), high = std::fmax(negative, positive);
            const double target = x + newton;
            const bool inside = target > low && target < high; // false for NaN
            step = inside && std::fabs(newton) <= 0.5 * stepBeforeLast ? newton : 0.5 * (low + high) - x;
            if (0.5 * (high - low) * scale <= tolerance)
                step = 0.5 * (low + high) - x; // the bracket itself is narrow enough
        }
        else
        {
            const double toward = value < 0.0 ? 1.0 : -1.0;
            const bool pointsToward = newton * toward > 0.0; // false for NaN
            if (pointsToward && std::fabs(newton) <= 0.5 * lastStep)
                step = newton;
            else if (pointsToward && lastStep == inf)
                step = newton; // the first step
            else
                step = toward * (lastStep == inf ? reach : 2.0 * lastStep);
        }
        if (std::fabs(step) * scale <= tolerance)
        {
            r.x = x + step;
            r.found = true;
            return r;
        }
        stepBeforeLast = lastStep;
        lastStep = std::fabs(step);
        x += step;
    }
    return r;
}
