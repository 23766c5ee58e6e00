/*
 * Gives a stage without a channel circuit its solvers, which just scale samples by outputFactor,
 * and runs two stages together where they share a pair solver.
 */
#include "PreampStage.h"

double solvePreampPassThrough(double x, PreampStage& stage, int, double)
{
    return x * stage.outputFactor;
}

void solvePreampBlockPassThrough(double* x, int count, PreampStage& stage, int maxIterations,
                                 double tolerance)
{
    for (int i = 0; i < count; ++i)
        x[i] = solvePreampPassThrough(x[i], stage, maxIterations, tolerance);
}

void solvePreampPairPassThrough(PreampStage& a, PreampStage& b, double* xa, double* xb, int count,
                                int maxIterations, double tolerance, PreampPairForm*)
{
    solvePreampBlockPassThrough(xa, count, a, maxIterations, tolerance);
    solvePreampBlockPassThrough(xb, count, b, maxIterations, tolerance);
}

void solvePreampBlockPair(PreampStage& a, PreampStage& b, double* xa, double* xb, int count,
                          int maxIterations, double tolerance, PreampPairForm* kept)
{
    // Two stages still on their construction defaults also compare equal and reach
    // solvePreampPairPassThrough, which ignores the form.
    if (a.pairSolver == b.pairSolver)
    {
        if (kept == nullptr)
        {
            // Takes over 16 KiB of stack (2 * 8192 bytes) and ends with this call, so no packed
            // coefficients carry over to the next.
            PreampPairForm packedHere;
            a.pairSolver(a, b, xa, xb, count, maxIterations, tolerance, &packedHere);
            return;
        }
        a.pairSolver(a, b, xa, xb, count, maxIterations, tolerance, kept);
        return;
    }
    // The circuits differ, so each stage runs its own block solver and kept stays untouched.
    a.blockSolver(xa, count, a, maxIterations, tolerance);
    b.blockSolver(xb, count, b, maxIterations, tolerance);
}

bool passThroughStateIsFinite(const PreampStage&)
{
    return true; // no circuit, no state
}
