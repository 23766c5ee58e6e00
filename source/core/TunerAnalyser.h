#pragma once

#include "tuner/NoteName.h"
#include "tuner/SampleRing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

// What the tuner shows: the held note and the needle's offset from it.
struct TunerDisplay
{
    bool active = false; // a note is read (blank for silence and noise)
    NoteName note;       // name, octave; its cents field is the needle's offset
    double frequency = 0.0;
    std::uint32_t reading = 0; // counts analyses, so a window sees that it moves
};

// The tuner of the input, before the amp. The audio thread only copies the
// processed input into a lock-free ring while the tuner listens; a thread of
// its own drains the ring every 10 ms of audio, runs the pitch detector and
// the needle, and publishes what the window shows. The thread runs only
// while the tuner listens (the window's tuner is open).
class TunerAnalyser : private juce::Thread
{
public:
    TunerAnalyser();
    ~TunerAnalyser() override;

    // Any thread but the audio thread: the host rate the input arrives at.
    void prepare(double hostRate);

    // Message thread.
    void setListening(bool shouldListen);
    bool isListening() const { return listening.load(std::memory_order_relaxed); }
    // A4 in hertz, clamped to 430..450; takes effect at the next analysis.
    void setReference(double hertz);
    double reference() const { return a4.load(std::memory_order_relaxed); }
    // Mutes the amp's output while the tuner listens.
    void setMuting(bool shouldMute) { muting.store(shouldMute, std::memory_order_relaxed); }
    bool isMuting() const { return muting.load(std::memory_order_relaxed); }
    TunerDisplay display() const;

    // Audio thread: the input samples of a block (dropped unless listening).
    void push(const float* x, int n) noexcept
    {
        if (listening.load(std::memory_order_relaxed) && n > 0)
            ring.push(x, static_cast<std::size_t>(n));
    }
    // Audio thread: whether the output is muted now.
    bool mutesOutput() const noexcept
    {
        return listening.load(std::memory_order_relaxed) && muting.load(std::memory_order_relaxed);
    }

private:
    void run() override;

    // About 0.34 s at 768 kHz and 5.5 s at 48 kHz: the thread wakes every
    // 10 ms, so a slow wake-up loses nothing.
    SampleRing ring{1u << 18};
    std::atomic<double> rate{44100.0};
    std::atomic<double> a4{440.0};
    std::atomic<bool> listening{false};
    std::atomic<bool> muting{false};

    mutable std::mutex displayLock; // between the analysis thread and the window, never the audio thread
    TunerDisplay shown;
};
