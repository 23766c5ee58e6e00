#pragma once

// Preamp channel "CH3": four cascaded triode stages (V1..V4) with the gain
// control after V1, fixed interstage networks after V2 and V3, and a
// three-knob tone stack coupled from V4's plate. No volume control: the
// Volume knob of "CH3" does not reach the circuit.
//
// Chain, input to output (shared nodes in brackets):
//   input network -> [i0] grid stopper -> [V1 grid] V1 [V1 plate]
//   -> interstage 1 c0..c4 (gain) -> [V2 grid] V2 [V2 plate]
//   -> interstage 2 d0..d4 -> [V3 grid] V3 [V3 plate]
//   -> interstage 3 e0..e3 -> [V4 grid] V4 [V4 plate]
//   -> tone coupling -> [t0] tone stack t0..t6.
// The result is the voltage of t6 (tied to ground through resistors only,
// behind the 47 nF tone coupling capacitor), in volts.

#include "InputNetwork.h"
#include "LinearSection.h"
#include "PreampChannels.h"
#include "PreampStage.h"
#include "ToneStack7.h"
#include "TriodeStage.h"

// Knob-dependent values of the channel, SI units (resistances in ohms).
struct PreampComponentsCh3
{
    double gainUpper; // gain pot (500 kOhm), c2 to the wiper c3
    double gainLower; // gain pot, c3 to ground
    double bass;      // LevelTaper(bass): fraction of the 1 MOhm bass pot in circuit
    double middle;    // middle wiper position (linear pot)
    double treble;    // treble wiper position (linear pot)
};

// Knob positions 0.001..0.999.
PreampComponentsCh3 preampComponentsCh3(double gain, double bass, double middle, double treble);

extern const ToneStack7Params toneStackParamsCh3;

struct PreampLayoutCh3
{
    static constexpr int32_t layoutId = 2;

    explicit PreampLayoutCh3(const TriodeModel& model) : v1(model), v2(model), v3(model), v4(model) {}

    InputNetwork input;
    TwoNodeSection gridStopper;
    TriodeStage v1;
    ReducedSection<5> interstage1;
    TriodeStage v2;
    ReducedSection<5> interstage2;
    TriodeStage v3;
    ReducedSection<4> interstage3;
    TriodeStage v4;
    TwoNodeSection toneCoupling;
    ReducedSection<7> toneStack;
};

// Calls f(input, sections...) with the chain in signal order.
template <typename Layout, typename F> decltype(auto) visitChainCh3(Layout& l, F&& f)
{
    return f(l.input, l.gridStopper, l.v1, l.interstage1, l.v2, l.interstage2, l.v3, l.interstage3, l.v4,
             l.toneCoupling, l.toneStack);
}

// The PreampSetup of the channels this circuit builds (PreampChannels.h).
void setupPreampCh3(const PreampChannel& channel, const PreampKnobPositions& knobs, double sampleRate,
                    PreampStage& stage, bool fullRebuild);
