#pragma once

#include <atomic>

// The live gain and level targets as the parameter listener records them
// (linear factors, written on any thread); the audio thread reads them at
// each control tick and the chains glide to them.
struct ChainControls
{
    std::atomic<float> inputGain{1.0f};
    std::atomic<float> outputGain{1.0f};
    std::atomic<float> driveLevel{1.0f};
    std::atomic<float> preampLevel{1.0f};
};
