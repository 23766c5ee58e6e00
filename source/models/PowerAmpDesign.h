#pragma once

#include <array>
#include <cstdint>

// Circuit constants of the push-pull power amp, shared by both stage sets.
// Node numbers: 0 drive node, 1 feedback node, 2/3 plates A/B, 4 transformer
// secondary (output), 5..8 the Depth/Presence feedback network; gnd is ground.
// Default construction gives the amplifier as built; only tubeTypeCode changes.
struct PowerAmpDesign
{
    // Index of each constant in k, with its unit and the element it describes.
    enum Constant : int
    {
        inputCouplingC = 0,        // F, drive signal to node 0
        gridLeakG = 1,             // S, node 0 to gnd
        primaryImpedance = 2,      // ohm, nominal plate-to-plate impedance
        speakerImpedance = 3,      // ohm, nominal secondary impedance
        primaryInductance = 4,     // H, whole primary
        plateC = 5,                // F, each plate to gnd
        plateSupplyG = 6,          // S, each plate to the supply
        leakageInductance = 7,     // H, sets the primary/secondary coupling
        primaryExtraR = 8,         // ohm, added to the primary resistance
        secondaryR = 9,            // ohm, secondary winding
        plateToPlateC = 10,        // F, node 2 to node 3
        plateASecondaryC = 11,     // F, node 2 to node 4
        plateBSecondaryC = 12,     // F, node 3 to node 4
        tubeCurrentScale = 13,     // multiplier of each side's tube current
        depthG = 14,               // S, Depth rheostat node 4 to node 5, / depth'
        depthC = 15,               // F, node 4 to node 5
        feedbackShuntG = 16,       // S, node 1 to gnd
        feedbackShuntC = 17,       // F, node 1 to gnd (rolls the feedback off, see below)
        presenceG = 18,            // S, Presence rheostat node 8 to gnd, / (1 - presence')
        presenceSeriesG = 19,      // S, node 1 to node 8, / presence'
        presenceC = 20,            // F, node 1 to node 8
        feedbackPresenceC = 21,    // F, node 7 to node 8
        feedbackG1 = 22,           // S, node 5 to node 6
        feedbackC1 = 23,           // F, node 5 to node 6
        feedbackG2 = 24,           // S, node 6 to node 7
        feedbackC2 = 25,           // F, node 6 to node 7
        feedbackCouplingG = 26,    // S, node 7 to node 1
        feedbackCouplingC = 27,    // F, node 7 to node 1
        presenceSeriesFixedG = 28, // S, node 1 to node 8
        presenceShuntFixedG = 29,  // S, node 8 to gnd
        depthFixedG = 30,          // S, node 4 to node 5
        feedbackPresenceG = 31,    // S, node 5 to node 6, / presence'
        depthShuntG = 32,          // S, node 5 to gnd, / (1 - presence')
        presenceDepthG = 33,       // S, node 8 to gnd, / (1 - depth')
        inputTrim = 34,            // fixed factor on the drive signal
        constantCount = 35
    };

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
    int32_t masterTaper = 2;   // TaperCode of Master (audio)
    int32_t presenceTaper = 0; // TaperCode of Presence (linear)
    int32_t depthTaper = 2;    // TaperCode of Depth (audio)
    std::array<float, constantCount> k = {
        2.2e-8f, 4.545454e-6f, 2000.0f,  8.0f,     15.91f, 5e-11f, 2e-5f,        0.0155f,       0.0f,
        0.0f,    2.5e-10f,     2.5e-10f, 2.5e-10f, 2.0f,   1e-6f,  4.7e-9f,      2.1276595e-4f, 2.2e-10f,
        4e-5f,   0.0f,         1e-7f,    0.0f,     5e-5f,  0.0f,   5.263158e-5f, 0.0f,          0.0f,
        1e-7f,   0.0f,         0.0f,     0.0f,     0.0f,   0.0f,   0.0f,         1.0f};
    int32_t tubeTypeCode = 4; // 1 = EL34 set, 4 = 6L6 set
};

// The same design with its constants widened to double, as a stage holds it.
struct WidenedPowerAmpDesign
{
    int32_t masterTaper = 0;
    int32_t presenceTaper = 0;
    int32_t depthTaper = 0;
    std::array<double, PowerAmpDesign::constantCount> k = {};
    int32_t tubeTypeCode = 0;
};

WidenedPowerAmpDesign widen(const PowerAmpDesign& design);
