#pragma once

#include "MatrixKernels.h"
#include "PwlTable.h"

#include <array>

// Loudspeaker load on the output transformer's secondary.
//
// Seven variables: voltages of load nodes 0, 2, 4, 6 and the currents of the
// three inductive branches 1 (node 0 to 2), 3 (node 2 to 4) and 5 (node 4 to 6).
// At 8 ohm: node 0 -(0.15 mH || 100 ohm)- node 2 -(8 mH || 300 uF || 100 ohm)-
// node 4 -(0.35 mH || 10 ohm)- node 6, which goes to ground through 6.37 ohm and
// the nonlinear SpeakerShuntTable (the cone's suspension limiting above ~8 V).
// Node 0 is the power amp's output node; the linear network is reduced onto
// ports 0 and 6, and per Newton iteration of the amplifier solveOutput() solves
// the output node and the shunt voltage together.
class SpeakerLoad
{
public:
    static constexpr int size = 7;
    static constexpr int valueCount = 14;

    // Element values for an impedance scale m (1 for the 8 ohm design).
    void computeValues(double m);

    // Nonlinear shunt across node 6; none before the first full update.
    void attachShunt(const PwlTable* table) { shuntTable = table; }

    // Companion matrices for rate fs in Hz (0: DC form) and their port reduction.
    void configure(double fs);

    // Clears the load's state: node values, branch currents, shunt voltage.
    void reset();

    // Once per sample before the amplifier's Newton loop: history terms.
    void beginSample();

    // Once per Newton iteration: u44 and y4 are the pivot and right side that the
    // amplifier's forward elimination leaves for its output node. Advances the
    // shunt voltage, re-linearised at its newest value; returns the output node volts.
    double solveOutput(double u44, double y4);

    // Once per sample after the Newton loop: the inner variables from the two ports.
    void finishSample();

    const std::array<double, valueCount>& values() const { return loadValues; }
    const std::array<double, size * size>& companionMatrix() const { return Al; }
    const std::array<double, size>& nodes() const { return W; }
    double shuntVoltage() const { return e; }
    bool hasShunt() const { return shuntTable != nullptr; }

private:
    // Load network.
    PortReduction<size, 2> loadReduction{};
    std::array<double, size * size> Al{};
    std::array<double, size * size> loadHistoryMatrix{};
    std::array<double, size> h{};      // work: -loadHistoryMatrix * W
    std::array<double, size> W{};      // state
    double r0 = 0.0, r6 = 0.0;         // port right sides of this sample
    double b0 = 0.0;                   // work: output node with e = 0
    std::array<double, size - 2> wl{}; // inner response to the history alone

    // Shunt at node 6.
    const PwlTable* shuntTable = nullptr;
    double shuntHistory = 0.0;
    double e = 0.0; // V, node 6
    double shuntA0 = 0.0, shuntA1 = 0.0;

    std::array<double, valueCount> loadValues{};
};
