/*
 * Turns pitch readings into a held note and a needle offset. Each usable reading becomes cents
 * from the reference, passes through a short ring whose median feeds the smoother, and the
 * smoothed pitch then decides the held note. Changing the reference re-expresses that state rather
 * than clearing it.
 */
#include "TunerNeedle.h"

#include <algorithm>
#include <cmath>

TunerNeedle::TunerNeedle(double referenceA4)
{
    setReference(referenceA4);
}

void TunerNeedle::setReference(double referenceA4)
{
    const double clamped = std::clamp(referenceA4, NoteName::lowestReference, NoteName::highestReference);
    // Keep the needle's frequency: the pitch in cents moves with the reference.
    const double shift = NoteName::centsBetween(a4, clamped);
    pitch += shift;
    // Old readings must move too, or the next median would pull the needle back.
    for (double& r : recent)
        r += shift;
    a4 = clamped;
    if (shown)
        heldNote = static_cast<int>(std::floor(pitch / 100.0 + 0.5));
}

void TunerNeedle::reset()
{
    shown = false;
    pitch = 0.0;
    heldNote = 0;
    silentFor = 0.0;
    recentCount = 0;
    recentPos = 0;
}

void TunerNeedle::update(const std::optional<PitchReading>& reading, double seconds)
{
    // The negated comparison also rejects a NaN frequency.
    if (!reading.has_value() || !(reading->frequency > 0.0))
    {
        silentFor += seconds;
        if (silentFor > holdSeconds)
            shown = false;
        return;
    }
    silentFor = 0.0;
    const double p = NoteName::centsBetween(reading->frequency, a4);

    if (!shown || reading->attack != attack)
    {
        // A new note: no memory of the last one.
        attack = reading->attack;
        recentCount = 0;
        recentPos = 0;
        pitch = p;
        heldNote = static_cast<int>(std::floor(p / 100.0 + 0.5));
        shown = true;
    }

    recent[recentPos] = p;
    recentPos = (recentPos + 1) % medianLength;
    recentCount = std::min(recentCount + 1, medianLength);
    // Insertion sort of at most five values.
    double sorted[medianLength];
    // Both counters restart together, so the valid readings are exactly the first recentCount
    // slots.
    for (int i = 0; i < recentCount; ++i)
    {
        int j = i;
        for (; j > 0 && sorted[j - 1] > recent[i]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = recent[i];
    }
    const double median = recentCount % 2 == 1
                              ? sorted[recentCount / 2]
                              : 0.5 * (sorted[recentCount / 2 - 1] + sorted[recentCount / 2]);

    // For 10 ms steps the factor is about 0.064; a new note's first median equals pitch, so
    // nothing moves.
    pitch += (1.0 - std::exp(-seconds / smoothingSeconds)) * (median - pitch);
    // Held at 0, a pitch of 54 stays; 56 switches to 1, offset -44.
    if (std::abs(pitch - heldNote * 100.0) > switchCents)
        heldNote = static_cast<int>(std::floor(pitch / 100.0 + 0.5));
}

NoteName TunerNeedle::note() const
{
    // Looks up the held note's exact frequency, so nearest cannot pick the neighbour.
    NoteName n = NoteName::nearest(NoteName::frequencyOf(69 + heldNote, a4), a4);
    n.cents = cents();
    return n;
}

double TunerNeedle::frequency() const
{
    return a4 * std::exp2(pitch / 1200.0);
}
