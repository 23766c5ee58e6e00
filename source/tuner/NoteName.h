#pragma once

// The equal-tempered note nearest a frequency, for the tuner's display.
// Scientific pitch notation: A4 is the reference (440 Hz unless the player
// sets 430-450 Hz), C4 is middle C, E2 the low string of a guitar
// (82.41 Hz), B0 the low string of a five-string bass (30.87 Hz).
struct NoteName
{
    int midiNote = 69;      // MIDI numbering: 69 is A4, one a semitone
    const char* name = "A"; // "C", "C#", "D", ... "B" (sharps, as tuners show)
    int octave = 4;
    double cents = 0.0; // from the named note to the frequency, in [-50, +50)

    static constexpr double lowestReference = 430.0;
    static constexpr double highestReference = 450.0;

    // referenceA4 is clamped to 430..450 Hz; frequency must be positive.
    static NoteName nearest(double frequency, double referenceA4 = 440.0);

    // Frequency of a note (midi numbering) at a reference.
    static double frequencyOf(int midiNote, double referenceA4 = 440.0);

    // 1200 log2(frequency / reference).
    static double centsBetween(double frequency, double reference);
};
