#pragma once

#include <array>
#include <cmath>

// Knob positions (0.001..0.999) as a section's circuit sees them. When a knob
// moves, the applied positions follow it in steps of at most maxStep per
// control tick, each step a refresh of the circuit's elements with its state
// kept, so turning a pot quickly sweeps it instead of jumping. Settled, the
// applied positions are exactly the knobs'.
template <int N> struct KnobGlide
{
    std::array<double, N> applied{};
    std::array<double, N> target{};

    bool settled() const { return applied == target; }
    void settle() { applied = target; }

    // One tick; true when anything moved (the circuit must be refreshed).
    bool advance(double maxStep)
    {
        bool moved = false;
        for (int i = 0; i < N; ++i)
        {
            const double d = target[static_cast<size_t>(i)] - applied[static_cast<size_t>(i)];
            if (d == 0.0)
                continue;
            moved = true;
            applied[static_cast<size_t>(i)] =
                std::abs(d) <= maxStep ? target[static_cast<size_t>(i)]
                                       : applied[static_cast<size_t>(i)] + std::copysign(maxStep, d);
        }
        return moved;
    }
};
