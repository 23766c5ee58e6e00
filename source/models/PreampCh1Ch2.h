#pragma once

// Preamp channels "CH1" and "CH2": three triode gain stages (V1, V2, V3) with
// an interstage gain control, a three-knob tone stack, a volume control and
// an output coupling network. "CH2" (topology 1) has its own component
// values, a three-node interstage network, its own tone stack and a cathode
// follower between V2 and the tone stack.
//
// Chain, input to output (shared nodes in brackets):
//   input network -> [V1 grid] V1 [V1 plate] -> interstage -> [V2 grid] V2
//   [V2 plate] -> (CH2: follower [cathode]) -> tone stack t0..t5 -> [t5]
//   volume -> [V3 grid] V3 [V3 plate] -> output o0..o1.
// The result is the voltage of o1 (1 MOhm to ground behind 0.1 uF), in volts.

#include "FollowerStage.h"
#include "InputNetwork.h"
#include "LinearSection.h"
#include "PreampChannels.h"
#include "PreampStage.h"
#include "TriodeStage.h"

// Component values of one setting of the channel, SI units (resistances in ohms).
struct PreampComponentsCh1Ch2
{
    bool ch2;
    InputParams input;
    TriodeParams v1, v2, v3;
    FollowerParams follower; // "CH2" only
    double gainUpper;        // gain pot, top to wiper
    double gainLower;        // gain pot, wiper to ground
    double trebleUpper;      // treble pot, t1 to the wiper t5
    double trebleLower;      // treble pot, t5 to t3
    double bassLeg;          // t3 to t4: "CH1" bass plus upper middle leg, "CH2" bass
    double lowerLeg;         // t4 to ground: "CH1" lower middle leg, "CH2" rest of the bass pot
    double volumeUpper;      // volume pot, u0 to the wiper u1
    double volumeLower;      // volume pot, u1 to ground
};

// Knob positions 0.001..0.999; middle is not read for "CH2".
PreampComponentsCh1Ch2 preampComponentsCh1Ch2(bool ch2, double gain, double bass, double middle,
                                              double treble, double volume);

struct PreampLayoutCh1Ch2
{
    static constexpr int32_t layoutId = 1;

    explicit PreampLayoutCh1Ch2(const TriodeModel& model) : v1(model), v2(model), follower(model), v3(model)
    {
    }

    InputNetwork input;
    TriodeStage v1;
    ReducedSection<5> interstageCh1;
    ReducedSection<3> interstageCh2;
    TriodeStage v2;
    FollowerStage follower;
    ReducedSection<6> toneStack;
    TwoNodeSection volume;
    TriodeStage v3;
    TwoNodeSection output;
};

// Calls f(input, sections...) with the chain of the layout's topology, in
// signal order.
template <typename Layout, typename F> decltype(auto) visitChainCh1Ch2(Layout& l, int32_t topologyMode, F&& f)
{
    if (topologyMode == 1)
        return f(l.input, l.v1, l.interstageCh2, l.v2, l.follower, l.toneStack, l.volume, l.v3, l.output);
    return f(l.input, l.v1, l.interstageCh1, l.v2, l.toneStack, l.volume, l.v3, l.output);
}

// The PreampSetup of the channels this circuit builds (PreampChannels.h).
void setupPreampCh1Ch2(const PreampChannel& channel, const PreampKnobPositions& knobs, double sampleRate,
                       PreampStage& stage, bool fullRebuild);
