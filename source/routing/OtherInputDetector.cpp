/*
 * Keeps a running peak of both inputs until a window is full, then turns the two peaks into window
 * counters and decides from those alone what to publish. Counters and peaks carry over between
 * calls; a change of the other input's channel discards them.
 */
#include "OtherInputDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
float peakOf(const float* x, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}
} // namespace

void OtherInputDetector::prepare(double hostRate)
{
    // At least one sample, since with zero left the loop in process would never advance.
    windowLength = std::max(1, static_cast<int>(std::lround(windowSeconds * hostRate)));
    windowsForSilence = static_cast<int>(std::lround(silentSeconds / windowSeconds));
    reset();
}

void OtherInputDetector::process(const float* processed, const float* other, int count, int otherChannel)
{
    if (otherChannel != channel)
    {
        // Must precede the assignment, because reset sets channel to -1.
        reset();
        channel = otherChannel;
    }
    for (int done = 0; done < count;)
    {
        // With 2400 left, a block of 3000 closes one window and puts 600 samples into the next.
        const int n = std::min(left, count - done);
        processedPeak = std::max(processedPeak, peakOf(processed + done, n));
        otherPeak = std::max(otherPeak, peakOf(other + done, n));
        done += n;
        left -= n;
        if (left == 0)
            endWindow();
    }
}

void OtherInputDetector::endWindow()
{
    silentWindows = processedPeak < silentPeak ? silentWindows + 1 : 0;
    // The cap keeps a long silence from overflowing the counter.
    sinceSignal = otherPeak >= signalPeak ? 0 : std::min(sinceSignal + 1, 1 << 30);
    processedPeak = 0.0f;
    otherPeak = 0.0f;
    left = windowLength;

    // Raised once the processed input has been silent for a second with
    // signal on the other within it; it stays until the processed input
    // hears anything (a rest in the playing does not hide it).
    int now = shown;
    // If the other input last had signal in the 5th silent window, sinceSignal is 15 at the 20th,
    // so its channel is shown.
    if (silentWindows == 0)
        now = -1;
    else if (silentWindows >= windowsForSilence && sinceSignal < windowsForSilence)
        now = channel;
    if (now != shown)
    {
        shown = now;
        published.store(now, std::memory_order_relaxed);
    }
}

void OtherInputDetector::reset()
{
    left = windowLength;
    processedPeak = 0.0f;
    otherPeak = 0.0f;
    channel = -1;
    silentWindows = 0;
    sinceSignal = 1 << 30;
    if (shown != -1)
    {
        shown = -1;
        published.store(-1, std::memory_order_relaxed);
    }
}
