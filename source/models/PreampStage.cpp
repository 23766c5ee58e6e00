#include "PreampStage.h"

double solvePreampPassThrough(double x, PreampStage& stage, int, double)
{
    return x * stage.outputFactor;
}

void setupPreampPassThrough(uint8_t, double, double, double, double, const double*, const uint8_t*, double,
                            PreampStage& stage, bool)
{
    stage.solver = solvePreampPassThrough;
}

PreampSetup preampSetupForChannel(int)
{
    return setupPreampPassThrough;
}

void dispatchPreampSetup(const uint8_t* record, double sampleRate, PreampStage& stage, bool fullRebuild)
{
    const double extras[3] = {0.001, 0.001, 0.001};
    stage.setup(record[7], 0.5, 0.5, 0.5, 0.5, extras, record + 15, sampleRate, stage, fullRebuild);
}
