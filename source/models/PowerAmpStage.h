#pragma once

#include <cstdint>

// Push-pull power amp with output transformer and loudspeaker load.
// PLACEHOLDER: passes the signal through until the circuit lands.

// Circuit constants shared by both stage sets.
struct PowerAmpDesign
{
    int32_t masterTaper = 2;
    int32_t presenceTaper = 0;
    int32_t depthTaper = 2;
    float k[35] = {};
    int32_t tubeTypeCode = 4; // 1 = EL34 set, 4 = 6L6 set
};

class PowerAmpStage
{
public:
    // Copy the shared design into the stage and configure the speaker load for it.
    void loadDesign(const PowerAmpDesign& design) { (void)design; }

    // Recompute all matrices from the knob positions (0.001..0.999) at sampleRate (Hz);
    // with full also load the tube set and install the quiescent operating point.
    void update(double master, double presence, double depth, double sampleRate, bool full)
    {
        (void)master, (void)presence, (void)depth, (void)sampleRate, (void)full;
    }

    // One sample from the preamp in, output volts times levelGain out.
    double processSample(double input, int32_t maxIterations, float tolerance)
    {
        (void)maxIterations, (void)tolerance;
        return input;
    }

    double levelGain = 1.0;
};
