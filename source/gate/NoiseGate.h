#pragma once

#include <cstdint>

// A noise gate for a high-gain amp: it listens to the guitar before the amp
// (where a note's decay is still far above the pickup's hum and hiss) and
// gives the gain to apply after the amp, so the amp's own noise between notes
// is gated too.
//
// Detector: a peak follower on the input level (instant rise, 25 ms decay,
// smooth enough that a low E's 12 ms period does not ripple across the
// hysteresis). It opens when the level rises above the threshold; it closes
// only after the level has stayed 6 dB below the threshold for the 50 ms hold,
// so a decaying note does not chatter. The gain rises to 1 within 1 ms of the
// opening (the pick attack passes) and falls by 60 dB over the release time,
// exponentially, then shuts. All times are in seconds of audio: the gate acts
// alike at every sample rate and, running sample by sample, whatever the
// block cuts.
class NoiseGate
{
public:
    static constexpr double attackSeconds = 0.001;
    static constexpr double holdSeconds = 0.050;
    static constexpr double detectorDecaySeconds = 0.025;
    static constexpr double hysteresisDb = 6.0;

    void prepare(double sampleRate);
    void setThreshold(double decibels);
    void setRelease(double seconds);
    // Opens the gate at once (gain 1), forgetting the level.
    void reset();

    // One sample: level is the detector's input magnitude (the largest of the
    // channels' |x| for one gain over both sides); returns the gain to apply.
    double next(double level)
    {
        envelope = level > envelope ? level : envelope * decay;
        if (!(envelope < 1.0e30))
            envelope = 0.0; // a non-finite level does not stick
        if (envelope > openLevel)
        {
            open = true;
            holdLeft = holdSamples;
        }
        else if (open && envelope < closeLevel && --holdLeft <= 0)
            open = false;
        else if (open && envelope >= closeLevel)
            holdLeft = holdSamples;

        if (open)
            gain = gain + attackStep < 1.0 ? gain + attackStep : 1.0;
        else if (gain > 0.0)
            gain = gain * releaseFactor > shutGain ? gain * releaseFactor : 0.0;
        return gain;
    }

    bool isOpen() const { return open; }
    double currentGain() const { return gain; }

private:
    void updateRelease();

    double rate = 48000.0;
    double thresholdDb = -60.0;
    double releaseSeconds = 0.1;

    double openLevel = 1.0e-3;
    double closeLevel = 5.0e-4;
    double decay = 0.999;
    double attackStep = 0.02;
    double releaseFactor = 0.999;
    int32_t holdSamples = 2400;

    double envelope = 0.0;
    double gain = 1.0;
    int32_t holdLeft = 0;
    bool open = true;

    static constexpr double shutGain = 1.0e-3; // -60 dB: the release is over
};
