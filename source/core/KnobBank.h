#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

// Every knob as a whole percentage (0..100), kept per drive type, per preamp
// channel and per power tube type, so a selection change finds the knobs of
// the newly selected circuit ready. Written by the parameter listener (any
// thread), read by the section updates on the audio thread: atomics, relaxed.
struct KnobBank
{
    static constexpr int driveKnobs = 3;    // Gain, Tone, Level
    static constexpr int preampKnobs = 6;   // Gain, Bass, Middle, Treble, Volume, Level
    static constexpr int powerAmpKnobs = 4; // Master, Level, Presence, Depth

    std::array<std::atomic<uint8_t>, 2 * driveKnobs> drive{};
    std::array<std::atomic<uint8_t>, 4 * preampKnobs> preamp{};
    std::array<std::atomic<uint8_t>, 2 * powerAmpKnobs> powerAmp{};

    KnobBank()
    {
        for (auto& b : preamp)
            b.store(50, std::memory_order_relaxed);
    }
};

// A knob byte as it reaches a circuit: byte * 0.01 formed in double, rounded to
// float and kept strictly inside the unit interval, so no pot ever reaches a
// zero or infinite resistance.
inline float knobToUnit(uint8_t byte)
{
    const float u = static_cast<float>(byte * 0.01);
    return std::clamp(u, 0.001f, 0.999f);
}
