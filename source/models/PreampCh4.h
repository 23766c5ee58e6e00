#pragma once

// Preamp channel "CH4": four triode stages in cascade (T1..T4) with the gain
// control after T1, a cathode follower driven directly from T4's plate and a
// passive three-knob tone stack. No volume control: the Volume knob of "CH4"
// does not reach the circuit.
//
// Chain, input to output (shared nodes in brackets):
//   68 kOhm input resistor -> [T1 grid] T1 [T1 plate] -> gain network 0..4
//   -> [T2 grid] T2 [T2 plate] -> coupling 2-3 -> [T3 grid] T3 [T3 plate]
//   -> coupling 3-4 -> [T4 grid] T4 [T4 plate = follower grid] follower
//   [cathode = t0] -> tone stack t0..t6.
// The result is the voltage of t6 (tied to ground through resistors only,
// behind the tone stack's capacitors), in volts.

#include "FollowerStage.h"
#include "InputNetwork.h"
#include "LinearSection.h"
#include "PreampChannels.h"
#include "PreampStage.h"
#include "ToneStack7.h"
#include "TriodeStage.h"

// Knob-dependent values of the channel, SI units (resistances in ohms).
struct PreampComponentsCh4
{
    double gainUpper; // gain pot (1 MOhm), top (node 2) to the wiper (node 3)
    double gainLower; // gain pot, wiper to ground
    double bass;      // AudioTaper(bass): fraction of the 1 MOhm bass pot in circuit
    double middle;    // middle wiper position (linear pot)
    double treble;    // treble wiper position (linear pot)
};

// Knob positions 0.001..0.999.
PreampComponentsCh4 preampComponentsCh4(double gain, double bass, double middle, double treble);

extern const ToneStack7Params toneStackParamsCh4;

struct PreampLayoutCh4
{
    static constexpr int32_t layoutId = 3;

    explicit PreampLayoutCh4(const TriodeModel& model)
        : t1(model), t2(model), t3(model), t4(model), follower(model)
    {
    }

    InputNetwork input;
    TriodeStage t1;
    ReducedSection<5> gainNetwork;
    TriodeStage t2;
    ReducedSection<3> coupling23;
    TriodeStage t3;
    ReducedSection<3> coupling34;
    TriodeStage t4;
    FollowerStage follower;
    ReducedSection<7> toneStack;
};

// Calls f(input, sections...) with the chain in signal order.
template <typename Layout, typename F> decltype(auto) visitChainCh4(Layout& l, F&& f)
{
    return f(l.input, l.t1, l.gainNetwork, l.t2, l.coupling23, l.t3, l.coupling34, l.t4, l.follower,
             l.toneStack);
}

// The PreampSetup of the channels this circuit builds (PreampChannels.h).
void setupPreampCh4(const PreampChannel& channel, const PreampKnobPositions& knobs, double sampleRate,
                    PreampStage& stage, bool fullRebuild);
