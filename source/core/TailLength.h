#pragma once

#include <algorithm>
#include <atomic>

// The tail the host is told: how long the output goes on sounding after the
// input stops (until it stays below -90 dBFS), so that a host that suspends
// silent plug-ins or bounces to the end of an item keeps the ring-out.
//
// It is the declared delay plus the longer of the amp's own ring-out and the
// cabinet's response: the cabinet's tail lies 80 dB and more below its peak
// (a built-in one is cut there, a user's where it falls 100 dB), so the
// amp's ring-out is over in it long before the response ends, and the amp's
// loud last notes reach past the response's end only by the amp's fast
// decay (cabinetOverhangSeconds). The audio thread follows what plays
// whenever it may have changed; the host reads the result from any thread.
class TailLength
{
public:
    // The amp's own ring-out after a hot DI (-10 dBFS peaks) stops: the
    // coupling and cathode capacitors discharging through the gain after
    // them, measured 0.08 s (clean) to 0.23 s (lead presets) to -90 dBFS.
    // Settings far past any preset (every gain at its end and "Output" at
    // +30 dB, the output clipped at its limit) ring longer.
    static constexpr double ampRingSeconds = 0.25;
    // How far the ring-out reaches past the end of the cabinet's response
    // (measured up to 0.02 s with a lead preset).
    static constexpr double cabinetOverhangSeconds = 0.05;

    // Audio thread (or while it is stopped): cabinetTaps, the length of the
    // cabinet's response at the host rate (0 when the cabinet is off).
    void follow(int cabinetTaps, int latencySamples, double hostRate)
    {
        if (cabinetTaps == taps && latencySamples == latency && hostRate == rate)
            return;
        taps = cabinetTaps;
        latency = latencySamples;
        rate = hostRate;
        const double cabinet = taps > 0 ? taps / rate + cabinetOverhangSeconds : 0.0;
        total.store(latency / rate + std::max(ampRingSeconds, cabinet), std::memory_order_relaxed);
    }

    // Any thread.
    double seconds() const { return total.load(std::memory_order_relaxed); }

private:
    int taps = -1;
    int latency = -1;
    double rate = 0.0;
    // Before the first prepare the built-in cabinet is not designed yet; the
    // longest one is 0.2 s, shorter than the amp's ring-out.
    std::atomic<double> total{ampRingSeconds};
};
