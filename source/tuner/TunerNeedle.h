#pragma once

#include "NoteName.h"
#include "PitchDetector.h"

#include <cstdint>
#include <optional>

// What the tuner's needle shows, from the detector's readings (one update per
// analysis, every 10 ms).
//
// Pitches are handled in cents (log frequency). The median of the last five
// readings of the same attack drops a stray reading (a frame caught in a
// pick scrape, an octave slip) before it reaches the needle; an exponential
// smoother (150 ms time constant) then steadies it. The note shown is held
// while the pitch stays within 55 cents of it, so a string tuned near a
// quarter-tone between notes does not flicker between names. A new attack
// (the detector's attack count changes) starts afresh: the needle jumps to
// the new note at once instead of gliding from the last one. When readings
// stop the needle stays where it was for a second, then goes blank.
class TunerNeedle
{
public:
    static constexpr int medianLength = 5;
    static constexpr double smoothingSeconds = 0.150;
    static constexpr double holdSeconds = 1.0;
    static constexpr double switchCents = 55.0;

    explicit TunerNeedle(double referenceA4 = 440.0);

    // Reference pitch of A4, clamped to 430..450 Hz; takes effect at once.
    void setReference(double referenceA4);
    double reference() const { return a4; }

    // One analysis: its reading (or none), elapsed seconds since the previous.
    void update(const std::optional<PitchReading>& reading, double seconds);

    // Forgets everything: blank.
    void reset();

    bool active() const { return shown; }
    // The held note (its cents field is the needle's offset).
    NoteName note() const;
    // Needle offset from the held note in cents, within +-switchCents.
    double cents() const { return pitch - heldNote * 100.0; }
    // The smoothed frequency, Hz.
    double frequency() const;

private:
    double a4 = 440.0;
    bool shown = false;
    double pitch = 0.0; // smoothed, cents from A4
    int heldNote = 0;   // semitones from A4
    double silentFor = 0.0;
    std::uint32_t attack = 0;
    double recent[medianLength] = {};
    int recentCount = 0;
    int recentPos = 0;
};
