#pragma once

#include "models/DriveStage.h"
#include "models/PowerAmpStage.h"
#include "models/PreampStage.h"

#include <atomic>
#include <cstdint>

// What the chain reads from the processor: live factors written by the
// parameter listener, the solver settings, and the section switches (the
// parameter tree's atomic values; anything but 0 means on).
struct ChainControls
{
    std::atomic<float> inputGain{1.0f};
    std::atomic<float> outputGain{1.0f};
    std::atomic<float> driveLevel{1.0f};
    std::atomic<float> preampLevel{1.0f};
    int32_t maxIterations = 20;
    float tolerance = 0.01f;
    double outputLimit = 6.0;
    double preampOnlyScale = 0.05;
    const std::atomic<float>* driveOn = nullptr;
    const std::atomic<float>* preampOn = nullptr;
    const std::atomic<float>* powerAmpOn = nullptr;
};

// One stage set: the circuit state one processed channel runs through.
struct StageSet
{
    DriveStage& drive;
    PreampStage& preamp;
    PowerAmpStage& powerAmp;
};

// The per-sample path of one channel: input gain, drive x Level, preamp x
// Level, power amp, output gain, clamp to +-outputLimit. Sections switched off
// are skipped and keep their state. Two variants: float in place on the host
// buffer (rounding to float between sections) and double on oversampled
// buffers. A non-finite result is replaced by 0 and reported through the
// return value (true when the stage set produced one), so the caller can
// rebuild that stage set before it plays on.
class ChannelChain
{
public:
    static bool process(const ChainControls& controls, float* samples, int count, StageSet stages);
    static bool process(const ChainControls& controls, double* samples, int count, StageSet stages);
};
