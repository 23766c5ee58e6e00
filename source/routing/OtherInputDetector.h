#pragma once

#include <atomic>
#include <cstdint>

// Notices a guitar plugged into the input a mono processing mode leaves
// unused: the processed input has been silent for a second while the other
// one carried signal within that second.
//
// The inputs are judged over windows of windowSeconds of host samples,
// counted across blocks, so the answer does not depend on how the host cuts
// its blocks. "Silent" is below any pickup's own noise (a humbucker's hum and
// hiss peak near -64 dBFS), what an input with nothing plugged in reads;
// "signal" is a played note, far above an idle pickup. So a quiet passage of
// a guitar on the processed input (its noise is there) and a second input
// carrying the same signal never raise it. The result is an atomic any
// thread reads; the audio thread's work is a peak per input and window.
class OtherInputDetector
{
public:
    static constexpr double windowSeconds = 0.05;
    static constexpr double silentSeconds = 1.0;
    static constexpr float silentPeak = 1.0e-4f;  // -80 dBFS
    static constexpr float signalPeak = 3.16e-3f; // -50 dBFS

    // Not real-time: window length for a host rate; forgets what it heard.
    void prepare(double hostRate);

    // Audio thread: count samples of the processed input and of the other
    // one, which is host input channel otherChannel (0 left, 1 right), as the
    // host gave them.
    void process(const float* processed, const float* other, int count, int otherChannel);

    // Audio thread: there is no other input (a mono bus, or both processed).
    void reset();

    // Any thread: the host input channel that carries the guitar while the
    // processed one is silent (0 left, 1 right), or -1.
    int signalOnlyOn() const { return published.load(std::memory_order_relaxed); }

private:
    void endWindow();

    int windowLength = 2400;
    int windowsForSilence = 20;
    int left = 2400; // samples left in the current window
    float processedPeak = 0.0f;
    float otherPeak = 0.0f;
    int channel = -1;          // the other input's channel in the current window
    int silentWindows = 0;     // consecutive windows with the processed input silent
    int sinceSignal = 1 << 30; // windows since the other input last carried signal
    int shown = -1;
    std::atomic<int> published{-1};
};
