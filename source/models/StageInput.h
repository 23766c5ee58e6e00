#pragma once

#include <cmath>

// What the drive and the preamp make of their input sample (volts).
//
// A non-finite sample counts as 0 V: it would otherwise enter the circuit
// state and stay there. A finite one is limited to +-stageInputLimit: the
// chain hands a stage at most about 32 V at full scale (input gain +30 dB),
// but an absurd sample of, say, 1e6 V charges the coupling capacitors
// through grid current or a follower's extended line so far that draining
// them takes seconds; from 100 V every stage is back within half a second.
constexpr double stageInputLimit = 100.0; // V

inline double guardedStageInput(double x)
{
    // In range (the usual case): one compare and a branch that is always predicted,
    // so the sample reaches the circuit without a min/max on its way.
    // NaN fails the compare too.
    if (std::fabs(x) <= stageInputLimit)
        return x;
    return std::isfinite(x) ? std::copysign(stageInputLimit, x) : 0.0;
}
