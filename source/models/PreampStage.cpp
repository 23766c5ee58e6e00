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
