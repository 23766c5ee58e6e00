/*
 * Converts the gate's times and decibel settings into the per-sample constants next() reads;
 * prepare() recomputes them all from the stored settings, then reopens the gate.
 */
#include "NoiseGate.h"

#include <algorithm>
#include <cmath>

void NoiseGate::prepare(double sampleRate)
{
    rate = std::max(1.0, sampleRate);
    decay = std::exp(-1.0 / (detectorDecaySeconds * rate));
    attackStep = 1.0 / std::max(1.0, attackSeconds * rate);
    holdSamples = std::max<int32_t>(1, static_cast<int32_t>(std::lround(holdSeconds * rate)));
    setThreshold(thresholdDb);
    updateRelease();
    reset();
}

void NoiseGate::setThreshold(double decibels)
{
    // A NaN threshold would make both level comparisons in next() false, freezing the gate open or
    // shut.
    thresholdDb = std::isfinite(decibels) ? decibels : -60.0;
    openLevel = std::pow(10.0, thresholdDb / 20.0);
    closeLevel = std::pow(10.0, (thresholdDb - hysteresisDb) / 20.0);
}

void NoiseGate::setRelease(double seconds)
{
    releaseSeconds = std::isfinite(seconds) ? std::clamp(seconds, 0.001, 10.0) : 0.1;
    updateRelease();
}

// -60 dB over the release time: a constant fall in decibels per sample.
void NoiseGate::updateRelease()
{
    // For 0.1 s at 48 kHz, 0.001^(1/4800) is about 0.99856.
    releaseFactor = std::pow(shutGain, 1.0 / std::max(1.0, releaseSeconds * rate));
}

void NoiseGate::reset()
{
    envelope = 0.0;
    gain = 1.0;
    open = true;
    holdLeft = holdSamples;
}
