// The power amp's network: the design's elements stamped into the
// conductance and capacitance matrices, the backward-Euler companion, its
// reduction onto the ports, the constants the Newton loop takes from it, and
// the quiescent operating point.

#include "PowerAmpNetwork.h"

#include "DeviceTables.h"
#include "LinearNetwork.h"
#include "Taper.h"
#include "TubeSet.h"

#include <algorithm>
#include <cmath>

namespace
{
using Matrix = std::array<double, PowerAmpStage::size * PowerAmpStage::size>;

// Rate of the quiescent solve: low enough that every capacitor is practically
// open and every winding practically a short, yet no diagonal is empty.
constexpr double quiescentRate = 0.01; // Hz
} // namespace

template <typename T> void PowerAmpStageOf<T>::loadDesign(const PowerAmpDesign& shared)
{
    design = widen(shared);
    workingDesign = design;
    speaker.computeValues(design.circuit.speakerImpedance * 0.125);
    revision = newCircuitRevision();
}

template <typename T>
void PowerAmpStageOf<T>::update(double master, double presence, double depth, double sampleRate, bool full)
{
    masterGain = applyTaper(design.masterTaper, master);
    const double presenceValue = applyTaper(design.presenceTaper, std::clamp(presence, 0.01, 0.99));
    const double depthValue = applyTaper(design.depthTaper, std::clamp(depth, 0.01, 0.99));

    if (full)
    {
        const TubeSet& tubes = tubeSetFor(design.tubeTypeCode);
        supplyVoltage = tubes.supplyVoltage;
        kneeCoefficient = tubes.kneeCoefficient;
        sideATable = tubes.sideA;
        sideACurve = FoldedTable(*sideATable);
        sideBCurve = FoldedTable(*tubes.sideB);
        kneeCurve = FoldedTable(KneeTable);
        diodeCurve = FoldedTable(DiodeTable);
        plateCeiling = ceilingFactor * supplyVoltage;
        biasA = findBiasOffset(*sideATable, tubes.biasCurrent);
        biasB = findBiasOffset(*tubes.sideB, tubes.biasCurrent);
        speaker.attachShunt(&SpeakerShuntTable);
    }

    const PowerAmpCircuitOf<double>& built = design.circuit;
    inputTrim = built.inputTrim;
    tubeCurrentScale = built.tubeCurrentScale;
    workingDesign = design;
    PowerAmpCircuitOf<double>& scaled = workingDesign.circuit;
    scaled.depthG = built.depthG / depthValue;
    scaled.presenceDepthG = built.presenceDepthG / (1.0 - depthValue);
    scaled.presenceG = built.presenceG / (1.0 - presenceValue);
    scaled.presenceSeriesG = built.presenceSeriesG / presenceValue;
    scaled.feedbackPresenceG = built.feedbackPresenceG / presenceValue;
    scaled.depthShuntG = built.depthShuntG / (1.0 - presenceValue);

    if (full)
    {
        // Operating point: one long backward-Euler step from rest with the input
        // grounded, the load in its DC form.
        buildInputElement(0.0);
        inSource = 0.0;
        inPrevNode = 0.0;
        buildNetwork(quiescentRate);
        speaker.configure(0.0);
        V.fill(0.0);
        speaker.reset();
        prepareNewton();
        reduceHistory();
        std::array<double, ports> p{};
        solvePorts(p, 100, 1e-4);
        recoverState(p);
    }

    buildInputElement(sampleRate);
    buildNetwork(sampleRate);
    prepareNewton();
    speaker.configure(sampleRate);
    if (full)
        inPrevInput = 0.0;
    revision = newCircuitRevision();
}

template <typename T> void PowerAmpStageOf<T>::buildInputElement(double fs)
{
    // The coupling capacitor c in series from the drive signal into node 0,
    // the grid leak g from node 0 to ground: current leaving node 0 =
    // inA0 v0 + inA1 v0' + inB0 d + inB1 d' (primes: last sample).
    const double c = workingDesign.circuit.inputCouplingC;
    const double g = workingDesign.circuit.gridLeakG;
    inB0 = -c * fs;
    inB1 = c * fs;
    inA0 = g + c * fs;
    inA1 = -c * fs;
}

template <typename T> void PowerAmpStageOf<T>::buildNetwork(double fs)
{
    const PowerAmpCircuitOf<double>& c = workingDesign.circuit;
    LinearNetwork<size> network;
    auto& G = network.G;
    auto& C = network.C;

    network.capacitor(2, ground, c.plateC);
    network.capacitor(3, ground, c.plateC);
    network.conductance(2, ground, c.plateSupplyG); // supply end enters as a source
    network.conductance(3, ground, c.plateSupplyG);
    network.capacitor(2, 3, c.plateToPlateC);
    network.capacitor(2, 4, c.plateASecondaryC);
    network.capacitor(3, 4, c.plateBSecondaryC);
    network.conductance(4, 5, c.depthG);
    network.capacitor(4, 5, c.depthC);
    network.conductance(1, ground, c.feedbackShuntG);
    network.capacitor(1, ground, c.feedbackShuntC);
    network.conductance(8, ground, c.presenceG);
    network.conductance(1, 8, c.presenceSeriesG);
    network.capacitor(1, 8, c.presenceC);
    network.capacitor(7, 8, c.feedbackPresenceC);
    network.conductance(5, 6, c.feedbackG1);
    network.capacitor(5, 6, c.feedbackC1);
    network.conductance(6, 7, c.feedbackG2);
    network.capacitor(6, 7, c.feedbackC2);
    network.conductance(7, 1, c.feedbackCouplingG);
    network.capacitor(7, 1, c.feedbackCouplingC);
    network.conductance(1, 8, c.presenceSeriesFixedG);
    network.conductance(8, ground, c.presenceShuntFixedG);
    network.conductance(4, 5, c.depthFixedG);
    network.conductance(5, 6, c.feedbackPresenceG);
    network.conductance(5, ground, c.depthShuntG);
    network.conductance(8, ground, c.presenceDepthG);

    // Output transformer: the two primary halves perfectly coupled in opposite
    // sense, the secondary coupled to them through the leakage inductance.
    // Rows 9..11: winding voltage = R i + inductance terms.
    const double halfPrimary = c.primaryInductance / 4.0;
    const double secondary = c.primaryInductance * c.speakerImpedance / c.primaryImpedance;
    const double coupling = std::sqrt(c.primaryInductance / (c.primaryInductance + c.leakageInductance));
    const double mutual = coupling * std::sqrt(halfPrimary * secondary);
    const double halfResistance = (c.primaryImpedance + c.primaryExtraR) / 2.0;
    G[at(2, 9)] = G[at(9, 2)] = 1.0;
    G[at(3, 10)] = G[at(10, 3)] = 1.0;
    G[at(4, 11)] = G[at(11, 4)] = 1.0;
    G[at(9, 9)] = G[at(10, 10)] = -halfResistance;
    G[at(11, 11)] = -c.secondaryR;
    C[at(9, 9)] = C[at(10, 10)] = -halfPrimary;
    C[at(9, 10)] = C[at(10, 9)] = halfPrimary;
    C[at(9, 11)] = C[at(11, 9)] = mutual;
    C[at(10, 11)] = C[at(11, 10)] = -mutual;
    C[at(11, 11)] = -secondary;

    Matrix A{};
    for (size_t i = 0; i < A.size(); ++i)
    {
        A[i] = G[i] + fs * C[i];
        historyMatrix[i] = -fs * C[i];
    }
    const int portNodes[ports] = {0, 1, 2, 3, 4};
    reduceToPorts(A.data(), portNodes, networkReduction);

    supplySource = -supplyVoltage;
    plateSupplySource = -c.plateSupplyG * supplyVoltage;
}

template <typename T> void PowerAmpStageOf<T>::prepareNewton()
{
    // Row 0 of S is empty, so the drive node's pivot is inA0 alone; row 1 (the
    // feedback node) has S11 and S14 only and no device current.
    const double* S = networkReduction.S;
    invInA0 = 1.0 / inA0;
    invS11 = 1.0 / S[1 * ports + 1];
    k14 = S[1 * ports + 4] * invS11;
    f41 = S[4 * ports + 1] * invS11;
    u44Fixed = S[4 * ports + 4] - f41 * S[1 * ports + 4];
}

template void PowerAmpStageOf<double>::loadDesign(const PowerAmpDesign&);
template void PowerAmpStageOf<double>::update(double, double, double, double, bool);
