#pragma once

#include "KnobRecords.h"

#include <array>
#include <cstdint>

// Everything the engine plays by, as one typed record: what the host's
// parameters say now. The adapter fills it from lock-free values (the
// parameters' atomics) whenever the engine asks (ControlSource), on the audio
// thread; the engine acts on it at its control ticks.
struct ControlSnapshot
{
    // A section: which pedal ("TS" 0, "SD" 1), channel ("CH1".."CH4": 0..3)
    // or tube ("6L6" 0, "EL34" 1) plays, and its "On" switch.
    struct Section
    {
        int member = 0;
        bool on = true;
    };

    float inputGain = 1.0f; // linear
    float outputGain = 1.0f;
    Section drive, preamp, powerAmp;
    std::array<DriveKnobs, 2> driveKnobs{};
    std::array<PreampKnobs, 4> preampKnobs{};
    std::array<PowerAmpKnobs, 2> powerAmpKnobs{};

    int oversampling = 1;        // the live factor, 1..16
    int offlineFactor = 0;       // 32, 64 or 128 while rendering offline; 0 plays the live factor
    bool offline = false;        // the host renders offline
    bool renderStarting = false; // set once, when a render starts (taken at the next tick)
    int mode = 0;                // "Processing Mode": 0 "Mono - Left", 1 "Mono - Right", 2 "Auto"

    struct Cabinet
    {
        bool on = true;
        int source = 0; // built-in index, or the user's response
        float lowCutHz = 20.0f;
        float highCutHz = 20000.0f;
        std::uint32_t userRevision = 0;
        // The microphone in front of a built-in cabinet, moved by the knobs
        // (MicMoves, in %) from the cabinet's own place ("As Built") or from
        // one place for every cabinet ("Custom").
        bool customMic = false;
        float micPositionPercent = 0.0f; // 0..100: towards the cone's edge
        float micDistancePercent = 0.0f; // -100..100: towards the grille or away from it
        float micAnglePercent = 0.0f;    // -100..100: turned towards the cabinet's middle or its edge
        int microphone = 0;              // "Dynamic" 0, "Ribbon" 1, "Condenser" 2
    } cabinet;

    struct Gate
    {
        bool on = false;
        float thresholdDb = -60.0f;
        float releaseMs = 100.0f;
    } gate;

    bool mute = false;     // the tuner silences the output
    bool restored = false; // set once after a state restore: gate and cabinet switch at once
};

// Where the engine reads its controls (audio thread, wait-free).
class ControlSource
{
public:
    virtual void readControls(ControlSnapshot& snapshot) noexcept = 0;

protected:
    ~ControlSource() = default;
};

// What the engine hands out per piece for the window: the processed input
// (before the amp, for the tuner), its peak after "Input" and the output's
// peak. Audio thread; must not block.
class EngineTaps
{
public:
    virtual void input(const float* samples, int count, float peakAfterInput) noexcept = 0;
    virtual void output(float peak) noexcept = 0;

protected:
    ~EngineTaps() = default;
};
