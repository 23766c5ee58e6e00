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
    speaker.computeValues(design.k[PowerAmpDesign::speakerImpedance] * 0.125);
    revision = newCircuitRevision();
}

template <typename T>
void PowerAmpStageOf<T>::update(double master, double presence, double depth, double sampleRate, bool full)
{
    using D = PowerAmpDesign;
    masterGain = applyTaper(design.masterTaper, master);
    const double presenceValue = applyTaper(design.presenceTaper, std::clamp(presence, 0.01, 0.99));
    const double depthValue = applyTaper(design.depthTaper, std::clamp(depth, 0.01, 0.99));

    if (full)
    {
        const TubeSet& tubes = tubeSetFor(design.tubeTypeCode);
        supplyVoltage = tubes.supplyVoltage;
        kneeCoefficient = tubes.kneeCoefficient;
        sideATable = tubes.sideA;
        sideBTable = tubes.sideB;
        kneeTable = &KneeTable;
        sideACurve = FoldedTable(*sideATable);
        sideBCurve = FoldedTable(*sideBTable);
        kneeCurve = FoldedTable(KneeTable);
        diodeCurve = FoldedTable(DiodeTable);
        plateCeiling = ceilingFactor * supplyVoltage;
        biasA = findBiasOffset(*sideATable, tubes.biasCurrent);
        biasB = findBiasOffset(*sideBTable, tubes.biasCurrent);
        speaker.attachShunt(&SpeakerShuntTable);
    }

    inputTrim = design.k[D::inputTrim];
    tubeCurrentScale = design.k[D::tubeCurrentScale];
    workingDesign = design;
    workingDesign.k[D::depthG] = design.k[D::depthG] / depthValue;
    workingDesign.k[D::presenceDepthG] = design.k[D::presenceDepthG] / (1.0 - depthValue);
    workingDesign.k[D::presenceG] = design.k[D::presenceG] / (1.0 - presenceValue);
    workingDesign.k[D::presenceSeriesG] = design.k[D::presenceSeriesG] / presenceValue;
    workingDesign.k[D::feedbackPresenceG] = design.k[D::feedbackPresenceG] / presenceValue;
    workingDesign.k[D::depthShuntG] = design.k[D::depthShuntG] / (1.0 - presenceValue);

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
        previousIterate.fill(0.0);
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
    // Series k0 from the drive signal into node 0, k1 from node 0 to ground:
    // current leaving node 0 = inA0 v0 + inA1 v0' + inB0 d + inB1 d' (primes: last sample).
    const double k0 = workingDesign.k[PowerAmpDesign::inputCouplingC];
    const double k1 = workingDesign.k[PowerAmpDesign::gridLeakG];
    inB0 = -k0 * fs;
    inB1 = k0 * fs;
    inA0 = k1 + k0 * fs;
    inA1 = -k0 * fs;
}

template <typename T> void PowerAmpStageOf<T>::buildNetwork(double fs)
{
    using D = PowerAmpDesign;
    const auto& k = workingDesign.k;
    LinearNetwork<size> network;
    auto& G = network.G;
    auto& C = network.C;

    network.capacitor(2, ground, k[D::plateC]);
    network.capacitor(3, ground, k[D::plateC]);
    network.conductance(2, ground, k[D::plateSupplyG]); // supply end enters as a source
    network.conductance(3, ground, k[D::plateSupplyG]);
    network.capacitor(2, 3, k[D::plateToPlateC]);
    network.capacitor(2, 4, k[D::plateASecondaryC]);
    network.capacitor(3, 4, k[D::plateBSecondaryC]);
    network.conductance(4, 5, k[D::depthG]);
    network.capacitor(4, 5, k[D::depthC]);
    network.conductance(1, ground, k[D::feedbackShuntG]);
    network.capacitor(1, ground, k[D::feedbackShuntC]);
    network.conductance(8, ground, k[D::presenceG]);
    network.conductance(1, 8, k[D::presenceSeriesG]);
    network.capacitor(1, 8, k[D::presenceC]);
    network.capacitor(7, 8, k[D::feedbackPresenceC]);
    network.conductance(5, 6, k[D::feedbackG1]);
    network.capacitor(5, 6, k[D::feedbackC1]);
    network.conductance(6, 7, k[D::feedbackG2]);
    network.capacitor(6, 7, k[D::feedbackC2]);
    network.conductance(7, 1, k[D::feedbackCouplingG]);
    network.capacitor(7, 1, k[D::feedbackCouplingC]);
    network.conductance(1, 8, k[D::presenceSeriesFixedG]);
    network.conductance(8, ground, k[D::presenceShuntFixedG]);
    network.conductance(4, 5, k[D::depthFixedG]);
    network.conductance(5, 6, k[D::feedbackPresenceG]);
    network.conductance(5, ground, k[D::depthShuntG]);
    network.conductance(8, ground, k[D::presenceDepthG]);

    // Output transformer: the two primary halves perfectly coupled in opposite
    // sense, the secondary coupled to them through the leakage inductance.
    // Rows 9..11: winding voltage = R i + inductance terms.
    const double halfPrimary = k[D::primaryInductance] / 4.0;
    const double secondary = k[D::primaryInductance] * k[D::speakerImpedance] / k[D::primaryImpedance];
    const double coupling =
        std::sqrt(k[D::primaryInductance] / (k[D::primaryInductance] + k[D::leakageInductance]));
    const double mutual = coupling * std::sqrt(halfPrimary * secondary);
    const double halfResistance = (k[D::primaryImpedance] + k[D::primaryExtraR]) / 2.0;
    G[at(2, 9)] = G[at(9, 2)] = 1.0;
    G[at(3, 10)] = G[at(10, 3)] = 1.0;
    G[at(4, 11)] = G[at(11, 4)] = 1.0;
    G[at(9, 9)] = G[at(10, 10)] = -halfResistance;
    G[at(11, 11)] = -k[D::secondaryR];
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
    plateSupplySource = -k[D::plateSupplyG] * supplyVoltage;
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
