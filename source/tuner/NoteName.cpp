#include "NoteName.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

double clampReference(double a4)
{
    return std::clamp(a4, NoteName::lowestReference, NoteName::highestReference);
}
} // namespace

double NoteName::centsBetween(double frequency, double reference)
{
    return 1200.0 * std::log2(frequency / reference);
}

double NoteName::frequencyOf(int midiNote, double referenceA4)
{
    return clampReference(referenceA4) * std::exp2((midiNote - 69) / 12.0);
}

NoteName NoteName::nearest(double frequency, double referenceA4)
{
    // Semitones from A4; the nearest whole one names the note, ties going up
    // (exactly +50 cents reads as -50 of the note above).
    const double semitones = centsBetween(frequency, clampReference(referenceA4)) / 100.0;
    const double nearestSemitone = std::floor(semitones + 0.5);
    NoteName n;
    n.midiNote = 69 + static_cast<int>(nearestSemitone);
    n.cents = 100.0 * (semitones - nearestSemitone);
    const int pitchClass = ((n.midiNote % 12) + 12) % 12;
    n.name = names[pitchClass];
    // MIDI 60 is C4: octaves change at C.
    n.octave = (n.midiNote - pitchClass) / 12 - 1;
    return n;
}
