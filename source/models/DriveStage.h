#pragma once

// Overdrive pedal: input follower, op-amp clipper, tone stage, output follower.
// PLACEHOLDER: passes the signal through until the circuit lands.

enum class DriveType : int
{
    TS = 0,
    SD = 1
};

class DriveStage
{
public:
    // Recompute every coefficient for the pedal type and knob positions (0.001..0.999)
    // at sampleRate (Hz); with fullReset also move the state to the quiescent point.
    void update(DriveType type, double gain, double tone, double sampleRate, bool fullReset)
    {
        (void)type, (void)gain, (void)tone, (void)sampleRate, (void)fullReset;
    }

    // One sample in volts through the pedal; the make-up gain is included.
    double processSample(double input) { return input; }
};
