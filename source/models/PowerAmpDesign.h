#pragma once

#include "Taper.h"
#include "TubeSet.h"

#include <cstdint>

// The circuit constants of the push-pull power amp by element, in SI units.
// Node numbers: 0 drive node, 1 feedback node, 2/3 plates A/B, 4 transformer
// secondary (output), 5..8 the Depth/Presence feedback network; gnd is ground.
// The knob-scaled conductances are divided by the mapped knob value named
// (presence', depth') when the stage builds its network. Value is float as
// the design stores it, double as a stage holds it.
template <typename Value> struct PowerAmpCircuitOf
{
    Value inputCouplingC{};       // F, drive signal to node 0
    Value gridLeakG{};            // S, node 0 to gnd
    Value primaryImpedance{};     // ohm, nominal plate-to-plate impedance
    Value speakerImpedance{};     // ohm, nominal secondary impedance
    Value primaryInductance{};    // H, whole primary
    Value plateC{};               // F, each plate to gnd
    Value plateSupplyG{};         // S, each plate to the supply
    Value leakageInductance{};    // H, sets the primary/secondary coupling
    Value primaryExtraR{};        // ohm, added to the primary resistance
    Value secondaryR{};           // ohm, secondary winding
    Value plateToPlateC{};        // F, node 2 to node 3
    Value plateASecondaryC{};     // F, node 2 to node 4
    Value plateBSecondaryC{};     // F, node 3 to node 4
    Value tubeCurrentScale{};     // multiplier of each side's tube current
    Value depthG{};               // S, Depth rheostat node 4 to node 5, / depth'
    Value depthC{};               // F, node 4 to node 5
    Value feedbackShuntG{};       // S, node 1 to gnd
    Value feedbackShuntC{};       // F, node 1 to gnd (rolls the feedback off, see powerAmpAsBuilt)
    Value presenceG{};            // S, Presence rheostat node 8 to gnd, / (1 - presence')
    Value presenceSeriesG{};      // S, node 1 to node 8, / presence'
    Value presenceC{};            // F, node 1 to node 8
    Value feedbackPresenceC{};    // F, node 7 to node 8
    Value feedbackG1{};           // S, node 5 to node 6
    Value feedbackC1{};           // F, node 5 to node 6
    Value feedbackG2{};           // S, node 6 to node 7
    Value feedbackC2{};           // F, node 6 to node 7
    Value feedbackCouplingG{};    // S, node 7 to node 1
    Value feedbackCouplingC{};    // F, node 7 to node 1
    Value presenceSeriesFixedG{}; // S, node 1 to node 8
    Value presenceShuntFixedG{};  // S, node 8 to gnd
    Value depthFixedG{};          // S, node 4 to node 5
    Value feedbackPresenceG{};    // S, node 5 to node 6, / presence'
    Value depthShuntG{};          // S, node 5 to gnd, / (1 - presence')
    Value presenceDepthG{};       // S, node 8 to gnd, / (1 - depth')
    Value inputTrim{};            // fixed factor on the drive signal
};

// The amplifier as built, as float32 constants (2.1276595e-4 and 5.263158e-5
// are the floats nearest 1/4700 and 1/19000). The zero-valued elements belong
// to the topology and contribute nothing with these values.
constexpr PowerAmpCircuitOf<float> powerAmpAsBuilt()
{
    PowerAmpCircuitOf<float> c;
    c.inputCouplingC = 2.2e-8f;
    c.gridLeakG = 4.545454e-6f; // 220 kohm
    c.primaryImpedance = 2000.0f;
    c.speakerImpedance = 8.0f;
    c.primaryInductance = 15.91f;
    c.plateC = 5e-11f;
    c.plateSupplyG = 2e-5f;
    c.leakageInductance = 0.0155f;
    c.primaryExtraR = 0.0f;
    c.secondaryR = 0.0f;
    c.plateToPlateC = 2.5e-10f;
    c.plateASecondaryC = 2.5e-10f;
    c.plateBSecondaryC = 2.5e-10f;
    c.tubeCurrentScale = 2.0f;
    c.depthG = 1e-6f; // 1 Mohm rheostat
    c.depthC = 4.7e-9f;
    c.feedbackShuntG = 2.1276595e-4f; // 4.7 kohm
    // The 220 pF across the feedback shunt stands for the phase inverter's
    // bandwidth, which the ideal drive (node 0 - node 1) lacks: it rolls the
    // feedback off above about 200 kHz (node 1 sees 3 to 4 kohm there).
    // Without it the loop is unstable at the megahertz: above about 3 MHz the
    // plates reach the secondary more through their 250 pF than through the
    // transformer, so that with one tube at full transconductance the
    // feedback turns positive, and the circuit breaks into a relaxation
    // oscillation near 1 MHz (either tube set, hard drive, Presence below
    // 99). Backward Euler damps it away at stage rates up to about 3 MHz;
    // above, it plays. 100 pF is about the least that keeps the circuit quiet
    // at 98 MHz; 220 pF moves the 1 kHz level by 0.08 %, and the audio band
    // of an 8 kHz band-limited square by at most 2.5 % of its peak, less than
    // a 48 kHz stage rate's own discretisation error (3 to 4 %).
    c.feedbackShuntC = 2.2e-10f;
    c.presenceG = 4e-5f; // 25 kohm rheostat
    c.presenceSeriesG = 0.0f;
    c.presenceC = 1e-7f;
    c.feedbackPresenceC = 0.0f;
    c.feedbackG1 = 5e-5f; // 20 kohm
    c.feedbackC1 = 0.0f;
    c.feedbackG2 = 5.263158e-5f; // 19 kohm
    c.feedbackC2 = 0.0f;
    c.feedbackCouplingG = 0.0f;
    c.feedbackCouplingC = 1e-7f;
    c.presenceSeriesFixedG = 0.0f;
    c.presenceShuntFixedG = 0.0f;
    c.depthFixedG = 0.0f;
    c.feedbackPresenceG = 0.0f;
    c.depthShuntG = 0.0f;
    c.presenceDepthG = 0.0f;
    c.inputTrim = 1.0f;
    return c;
}

// The power amp's design, shared by both stage sets: the knob tapers, the
// circuit and the tube set. Default construction gives the amplifier as
// built with the 6L6 set; only tubeTypeCode changes.
struct PowerAmpDesign
{
    int32_t masterTaper = taperAudio;    // TaperCode of Master
    int32_t presenceTaper = taperLinear; // TaperCode of Presence
    int32_t depthTaper = taperAudio;     // TaperCode of Depth
    PowerAmpCircuitOf<float> circuit = powerAmpAsBuilt();
    int32_t tubeTypeCode = sixL6TubeCode;
};

// The same design with its constants widened to double, as a stage holds it.
struct WidenedPowerAmpDesign
{
    int32_t masterTaper = 0;
    int32_t presenceTaper = 0;
    int32_t depthTaper = 0;
    PowerAmpCircuitOf<double> circuit{};
    int32_t tubeTypeCode = 0;
};

PowerAmpCircuitOf<double> widen(const PowerAmpCircuitOf<float>& circuit);
WidenedPowerAmpDesign widen(const PowerAmpDesign& design);
