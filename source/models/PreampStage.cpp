#include "PreampStage.h"

#include "PreampSolverA.h"

#include <algorithm>

namespace
{
// The section lists of the largest channel circuits that share the block:
// four triodes with three reduced interstage networks, a seven-node tone stack
// and two two-node links; four triodes with a follower and three reduced
// networks before the same tone stack.
struct FourTriodeChain
{
    InputNetwork input;
    TwoNodeSection link1;
    TriodeStage t1, t2, t3, t4;
    ReducedSection<5> n1, n2;
    ReducedSection<4> n3;
    TwoNodeSection link2;
    ReducedSection<7> toneStack;
};

struct FourTriodeFollowerChain
{
    InputNetwork input;
    TriodeStage t1, t2, t3, t4;
    ReducedSection<5> n1;
    ReducedSection<3> n2, n3;
    FollowerStage follower;
    ReducedSection<7> toneStack;
};

static_assert(sizeof(PreampLayoutA) <= preampStateBytes);
static_assert(sizeof(FourTriodeChain) <= preampStateBytes);
static_assert(sizeof(FourTriodeFollowerChain) <= preampStateBytes);
} // namespace

double solvePreampPassThrough(double x, PreampStage& stage, int, double)
{
    return x * stage.outputFactor;
}

void setupPreampPassThrough(uint8_t, double, double, double, double, const double*, const uint8_t*, double,
                            PreampStage& stage, bool)
{
    stage.solver = solvePreampPassThrough;
}

void setupPreampStandIn(uint8_t variant, double gain, double bass, double middle, double treble,
                        const double*, const uint8_t*, double sampleRate, PreampStage& stage,
                        bool fullRebuild)
{
    static constexpr uint8_t firstChannel = 0;
    const double extras[3] = {0.5, 0.001, 0.001};
    setupPreampA(variant, gain, bass, middle, treble, extras, &firstChannel, sampleRate, stage, fullRebuild);
}

PreampSetup preampSetupForChannel(int channel)
{
    return channel >= 2 ? setupPreampStandIn : setupPreampA;
}

void dispatchPreampSetup(const uint8_t* record, double sampleRate, PreampStage& stage, bool fullRebuild)
{
    const auto position = [](uint8_t byte) { return std::clamp(byte * 0.01, 0.001, 0.999); };
    const double extras[3] = {position(record[12]), position(record[13]), position(record[14])};
    stage.setup(record[7], position(record[8]), position(record[9]), position(record[10]),
                position(record[11]), extras, record + 15, sampleRate, stage, fullRebuild);
    stage.outputFactor = 1.0;
}
