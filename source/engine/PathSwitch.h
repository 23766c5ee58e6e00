#pragma once

#include "LinearRamp.h"

// The change from one processing path to another (a new oversampling
// factor, host rate or "Processing Mode"), in host samples:
//   steady   one path plays;
//   warming  the new path runs unheard from rest (its coupling capacitors
//            charge) while the old one plays; a longer new delay is reached
//            meanwhile by the old path gliding to it (oldShift);
//   fading   the two crossfade, aligned (mix);
//   settling the new path plays alone; a shorter delay than it was faded in
//            at glides to its own (settleShift over settleDelay samples).
// The phase moves at control ticks; the ramps run per sample.
struct PathSwitch
{
    enum class Phase
    {
        steady,
        warming,
        fading,
        settling
    };

    Phase phase = Phase::steady;
    LinearRamp mix;          // weight of the incoming path
    bool oldDelayed = false; // the running path is delayed to the incoming one's latency
    LinearRamp oldShift;     // that extra delay, 0..1 of the difference, as it glides
    LinearRamp settleShift;  // after the takeover: the new path's extra delay, 1..0 of settleDelay
    int settleDelay = 0;

    void reset()
    {
        phase = Phase::steady;
        mix.jumpTo(0.0);
        oldDelayed = false;
        oldShift.jumpTo(0.0);
        settleShift.jumpTo(0.0);
        settleDelay = 0;
    }
};
