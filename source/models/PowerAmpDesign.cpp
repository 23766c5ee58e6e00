/*
 * Turns the float32 power amp design into the double form a stage holds, one member at a time. The
 * design overload copies the integer codes and hands the circuit constants to the other overload;
 * both return new values and leave their argument untouched.
 */
#include "PowerAmpDesign.h"

// Float to double is exact, so each result keeps its float32 rounding: feedbackShuntG stays the
// float nearest 1/4700, not the closer double.
PowerAmpCircuitOf<double> widen(const PowerAmpCircuitOf<float>& circuit)
{
    // Every member starts at zero, so a constant added to the struct but not copied here compiles
    // and silently reads 0.0, as if that element were absent.
    PowerAmpCircuitOf<double> out;
    out.inputCouplingC = circuit.inputCouplingC;
    out.gridLeakG = circuit.gridLeakG;
    out.primaryImpedance = circuit.primaryImpedance;
    out.speakerImpedance = circuit.speakerImpedance;
    out.primaryInductance = circuit.primaryInductance;
    out.plateC = circuit.plateC;
    out.plateSupplyG = circuit.plateSupplyG;
    out.leakageInductance = circuit.leakageInductance;
    out.primaryExtraR = circuit.primaryExtraR;
    out.secondaryR = circuit.secondaryR;
    out.plateToPlateC = circuit.plateToPlateC;
    out.plateASecondaryC = circuit.plateASecondaryC;
    out.plateBSecondaryC = circuit.plateBSecondaryC;
    out.tubeCurrentScale = circuit.tubeCurrentScale;
    out.depthG = circuit.depthG;
    out.depthC = circuit.depthC;
    out.feedbackShuntG = circuit.feedbackShuntG;
    out.feedbackShuntC = circuit.feedbackShuntC;
    out.presenceG = circuit.presenceG;
    out.presenceSeriesG = circuit.presenceSeriesG;
    out.presenceC = circuit.presenceC;
    out.feedbackPresenceC = circuit.feedbackPresenceC;
    out.feedbackG1 = circuit.feedbackG1;
    out.feedbackC1 = circuit.feedbackC1;
    out.feedbackG2 = circuit.feedbackG2;
    out.feedbackC2 = circuit.feedbackC2;
    out.feedbackCouplingG = circuit.feedbackCouplingG;
    out.feedbackCouplingC = circuit.feedbackCouplingC;
    out.presenceSeriesFixedG = circuit.presenceSeriesFixedG;
    out.presenceShuntFixedG = circuit.presenceShuntFixedG;
    out.depthFixedG = circuit.depthFixedG;
    out.feedbackPresenceG = circuit.feedbackPresenceG;
    out.depthShuntG = circuit.depthShuntG;
    out.presenceDepthG = circuit.presenceDepthG;
    out.inputTrim = circuit.inputTrim;
    return out;
}

WidenedPowerAmpDesign widen(const PowerAmpDesign& design)
{
    WidenedPowerAmpDesign out;
    out.masterTaper = design.masterTaper;
    out.presenceTaper = design.presenceTaper;
    out.depthTaper = design.depthTaper;
    // The argument type selects the circuit overload, so this is no recursion.
    out.circuit = widen(design.circuit);
    // Codes pass through unchecked.
    out.tubeTypeCode = design.tubeTypeCode;
    return out;
}
