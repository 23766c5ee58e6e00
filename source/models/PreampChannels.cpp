/*
 * Keeps the constant channel table, turns knob percentages into pot positions, and builds a stage
 * by calling through the setup pointer of the table entry it is given.
 */
#include "PreampChannels.h"

#include "PreampCh1Ch2.h"
#include "PreampCh3.h"
#include "PreampCh4.h"

#include <algorithm>

namespace
{
constexpr std::array<PreampChannel, 4> channels{{
    {"CH1", setupPreampCh1Ch2, true, 0},
    {"CH2", setupPreampCh1Ch2, true, 1},
    {"CH3", setupPreampCh3, false, 0},
    {"CH4", setupPreampCh4, false, 0},
}};

double position(std::uint8_t percent)
{
    // 0 gives 0.001, 50 gives 0.5, and 100 or more, up to 255, gives 0.999.
    return std::clamp(percent * 0.01, 0.001, 0.999);
}
} // namespace

const std::array<PreampChannel, 4>& preampChannels()
{
    return channels;
}

PreampKnobPositions preampKnobPositions(const PreampKnobs& knobs, const PreampChannel& channel)
{
    return {position(knobs.gain), position(knobs.bass), position(knobs.middle), position(knobs.treble),
            position(channel.hasVolume ? knobs.volume : 0)};
}

void setupPreamp(const PreampChannel& channel, const PreampKnobPositions& knobs, double sampleRate,
                 PreampStage& stage, bool fullRebuild)
{
    channel.circuit(channel, knobs, sampleRate, stage, fullRebuild);
    // Set after the circuit's setup, so it replaces whatever factor that left in the stage.
    stage.outputFactor = 1.0;
}
