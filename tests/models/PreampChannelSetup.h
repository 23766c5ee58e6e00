#pragma once

// The preamp stage as the engine sets up one of its channels ("CH1".."CH4",
// 0..3), at the rate and solver settings the channels' reference values
// were taken at.

#include "models/PreampChannels.h"
#include "models/PreampStage.h"

#include <cstddef>

namespace preampsetup
{
constexpr double rate = 48000.0;
constexpr int iterations = 20;
constexpr double tolerance = 0.01;

inline const TriodeModel& triodeModel()
{
    static const TriodeModel model;
    return model;
}

// The stage as `channel` at the knobs, through the engine's path.
inline void configure(PreampStage& stage, int channel, const PreampKnobs& knobs, bool full)
{
    const PreampChannel& c = preampChannels()[static_cast<std::size_t>(channel)];
    setupPreamp(c, preampKnobPositions(knobs, c), rate, stage, full);
}

// Every knob at 50, from rest.
inline PreampStage freshStage(int channel)
{
    PreampStage stage(triodeModel());
    configure(stage, channel, PreampKnobs{}, true);
    return stage;
}
} // namespace preampsetup
