#include "TunerAnalyser.h"

#include "tuner/PitchDetector.h"
#include "tuner/TunerNeedle.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Below this the detector's band (fundamentals to 1.4 kHz and their first
// harmonics) does not fit under Nyquist.
constexpr double lowestRate = 8000.0;
} // namespace

TunerAnalyser::TunerAnalyser() : juce::Thread("Tarnwick tuner") {}

TunerAnalyser::~TunerAnalyser()
{
    listening.store(false);
    stopThread(2000);
}

void TunerAnalyser::prepare(double hostRate)
{
    rate.store(hostRate, std::memory_order_relaxed);
}

void TunerAnalyser::setListening(bool shouldListen)
{
    if (shouldListen == isThreadRunning() && shouldListen == isListening())
        return;
    if (shouldListen)
    {
        stopThread(2000); // a thread still ending from a close a moment ago
        listening.store(true);
        startThread();
    }
    else
    {
        listening.store(false);
        stopThread(2000);
        const std::lock_guard<std::mutex> lock(displayLock);
        shown = {};
    }
}

void TunerAnalyser::setReference(double hertz)
{
    a4.store(std::clamp(hertz, NoteName::lowestReference, NoteName::highestReference),
             std::memory_order_relaxed);
}

TunerDisplay TunerAnalyser::display() const
{
    const std::lock_guard<std::mutex> lock(displayLock);
    return shown;
}

// Feeds the detector one 10 ms hop at a time and moves the needle after each,
// as the detector analyses every 10 ms of audio. A new rate builds a new
// detector; samples lost to a full ring (the thread was held up) restart it,
// so no analysis spans a gap.
void TunerAnalyser::run()
{
    std::unique_ptr<PitchDetector> detector;
    double detectorRate = 0.0;
    TunerNeedle needle(reference());
    std::vector<float> hop;
    std::uint64_t dropped = ring.droppedSamples();
    std::uint32_t readings = 0;

    // What arrived before this opening belongs to an earlier one.
    for (std::vector<float> discard(4096); ring.pop(discard.data(), discard.size()) > 0;)
    {
    }

    while (!threadShouldExit())
    {
        const double r = rate.load(std::memory_order_relaxed);
        if (r != detectorRate)
        {
            detectorRate = r;
            detector = r >= lowestRate ? std::make_unique<PitchDetector>(r) : nullptr;
            hop.assign(static_cast<std::size_t>(std::max(1.0, std::round(r * PitchDetector::hopSeconds))),
                       0.0f);
            needle.reset();
        }
        if (const auto lost = ring.droppedSamples(); lost != dropped)
        {
            dropped = lost;
            if (detector != nullptr)
                detector->reset();
            needle.reset();
        }
        needle.setReference(reference());

        bool moved = false;
        while (!threadShouldExit() && ring.size() >= hop.size())
        {
            ring.pop(hop.data(), hop.size());
            if (detector == nullptr)
                continue;
            detector->push(hop.data(), static_cast<int>(hop.size()));
            needle.update(detector->reading(), static_cast<double>(hop.size()) / detectorRate);
            ++readings;
            moved = true;
        }
        if (moved)
        {
            TunerDisplay next;
            next.active = needle.active();
            if (next.active)
            {
                next.note = needle.note();
                next.frequency = needle.frequency();
            }
            next.reading = readings;
            const std::lock_guard<std::mutex> lock(displayLock);
            shown = next;
        }
        wait(5);
    }
}
