#include "PreampStage.h"

#include "PreampSolverA.h"
#include "PreampSolverB.h"
#include "PreampSolverC.h"

#include <algorithm>

double solvePreampPassThrough(double x, PreampStage& stage, int, double)
{
    return x * stage.outputFactor;
}

bool passThroughStateIsFinite(const PreampStage&)
{
    return true; // no circuit, no state
}

void setupPreampPassThrough(uint8_t, double, double, double, double, const double*, const uint8_t*, double,
                            PreampStage& stage, bool)
{
    stage.solver = solvePreampPassThrough;
    stage.stateCheck = passThroughStateIsFinite;
}

PreampSetup preampSetupForChannel(int channel)
{
    switch (channel)
    {
    case 2:
        return setupPreampB;
    case 3:
        return setupPreampC;
    default:
        return setupPreampA;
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
