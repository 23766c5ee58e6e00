#pragma once

// The four preamp channels and how a stage becomes one of them: the channel
// table (each channel's name, the circuit that builds it, whether its Volume
// knob is in circuit, and the circuit's topology for it) and the one setup
// call that the engine, the tests and the benchmarks use.

#include "PreampKnobs.h"
#include "PreampStage.h"

#include <array>
#include <cstdint>

struct PreampChannel;

// Configures stage as the channel's circuit at the knob positions, sampleRate
// in Hz: from a cleared state and its DC operating point on fullRebuild (or
// when the stage holds another circuit or topology), otherwise with new
// coefficients on the running state. Installs the circuit's kernels.
using PreampSetup = void (*)(const PreampChannel& channel, const PreampKnobPositions& knobs,
                             double sampleRate, PreampStage& stage, bool fullRebuild);

struct PreampChannel
{
    const char* name;    // "CH1".."CH4"
    PreampSetup circuit; // the setup of the circuit that builds the channel
    bool hasVolume;      // whether the Volume knob is in circuit ("CH3" and "CH4" have none)
    int32_t topology;    // the circuit's topology: "CH2" is the "CH1" circuit in topology 1
};

// "CH1".."CH4" at indices 0..3. Constant-initialised: safe on any thread.
const std::array<PreampChannel, 4>& preampChannels();

// The positions of knobs on channel: clamp(percent * 0.01, 0.001, 0.999) in
// double precision; a channel without a Volume in circuit gets the pot's end
// stop (0.001).
PreampKnobPositions preampKnobPositions(const PreampKnobs& knobs, const PreampChannel& channel);

// Builds stage as channel at the knob positions (PreampSetup) and leaves its
// outputFactor at 1.0.
void setupPreamp(const PreampChannel& channel, const PreampKnobPositions& knobs, double sampleRate,
                 PreampStage& stage, bool fullRebuild);
