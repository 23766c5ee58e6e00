#include "PreampStage.h"

#include "PreampCh1Ch2.h"
#include "PreampCh3.h"
#include "PreampCh4.h"

#include <algorithm>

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
    if (a.pairSolver == b.pairSolver)
    {
        if (kept == nullptr)
        {
            PreampPairForm packedHere;
            a.pairSolver(a, b, xa, xb, count, maxIterations, tolerance, &packedHere);
            return;
        }
        a.pairSolver(a, b, xa, xb, count, maxIterations, tolerance, kept);
        return;
    }
    a.blockSolver(xa, count, a, maxIterations, tolerance);
    b.blockSolver(xb, count, b, maxIterations, tolerance);
}

bool passThroughStateIsFinite(const PreampStage&)
{
    return true; // no circuit, no state
}

void setupPreampPassThrough(uint8_t, double, double, double, double, const double*, const uint8_t*, double,
                            PreampStage& stage, bool)
{
    stage.solver = solvePreampPassThrough;
    stage.blockSolver = solvePreampBlockPassThrough;
    stage.pairSolver = solvePreampPairPassThrough;
    stage.stateCheck = passThroughStateIsFinite;
}

PreampSetup preampSetupForChannel(int channel)
{
    switch (channel)
    {
    case 2:
        return setupPreampCh3;
    case 3:
        return setupPreampCh4;
    default:
        return setupPreampCh1Ch2;
    }
}

void dispatchPreampSetup(const uint8_t* record, double sampleRate, PreampStage& stage, bool fullRebuild)
{
    const auto position = [](uint8_t byte) { return std::clamp(byte * 0.01, 0.001, 0.999); };
    const double extras[3] = {position(record[12]), position(record[13]), position(record[14])};
    stage.setup(record[7], position(record[8]), position(record[9]), position(record[10]),
                position(record[11]), extras, record + 15, sampleRate, stage, fullRebuild);
    stage.outputFactor = 1.0;
}
