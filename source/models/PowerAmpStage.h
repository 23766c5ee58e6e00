#pragma once

#include "FoldedTable.h"
#include "MatrixKernels.h"
#include "PowerAmpDesign.h"
#include "PwlTable.h"
#include "SpeakerLoad.h"

#include <array>
#include <cstdint>

// Push-pull power amp with output transformer, global negative feedback and
// loudspeaker load.
//
// Twelve variables: node voltages 0 (drive node behind the input coupling
// capacitor), 1 (feedback node, subtracted from node 0 to drive both sides),
// 2 and 3 (plates A and B), 4 (transformer secondary = output = load node 0),
// 5..8 (Depth and Presence feedback network), and the winding currents 9 and 10
// (primary halves, plate toward the centre tap at the supply) and 11 (node 4
// into the secondary). Backward Euler at the stage rate; the linear network is
// reduced onto ports 0..4 once per update and each sample runs a Newton loop
// over the ports with the side currents, plate knees and plate clamp diodes
// linearised on their table segments, the speaker load solved with node 4.
// Input: the preamp's output in volts; output: node 4 in volts times levelGain.
// No latency.
//
// The per-sample path works on the network's structural zero pattern: node 0
// carries no network element (row and column 0 of H, S and portRows vanish),
// the inner block splits into the feedback network {5..8} and the windings
// {9..11}, so innerInverse is block-diagonal, S row 1 has columns 1 and 4 only,
// rows 2 and 3 columns 2..4 and row 4 columns 1..4. The skipped entries are
// exactly zero for every element value, so the sums equal the dense products.
class PowerAmpStage
{
public:
    static constexpr int size = 12;
    static constexpr int ports = 5;
    static constexpr int inner = size - ports;

    // Copies the shared design (constants widened) and sets the speaker load's
    // element values for the design's speaker impedance.
    void loadDesign(const PowerAmpDesign& shared);

    // Rebuilds every matrix from the knob positions (0.001..0.999) at sampleRate
    // (Hz). With full it also loads the tube set and replaces the circuit state by
    // the quiescent operating point; otherwise the state is kept.
    void update(double master, double presence, double depth, double sampleRate, bool full);

    // Advances the circuit by one sample of input (V); returns node 4 times levelGain.
    // A non-finite input sample counts as 0 V. Before the first full update
    // (no tube set yet) the stage is silent: it returns 0.
    double processSample(double input, int32_t maxIterations, float tolerance);

    // count samples in place, each replaced by what processSample returns for
    // it: bit for bit in the baseline kernel set, up to rounding in the fused
    // one (KernelSet.h).
    void processBlock(double* x, int count, int32_t maxIterations, float tolerance);

    // Two independent stages (a and b distinct) over count samples each, in
    // place: bit for bit what a.processBlock(xa, ...) and b.processBlock(xb,
    // ...) give. The Newton iterations of the two run side by side.
    static void processBlockPair(PowerAmpStage& a, PowerAmpStage& b, double* xa, double* xb, int count,
                                 int32_t maxIterations, float tolerance);

    // Whether the circuit state (node voltages, winding currents, input element
    // memory, speaker load) is finite; if not, the owner rebuilds the stage with
    // a full update. Cheap enough to ask once per block.
    bool stateIsFinite() const;

    double levelGain = 1.0; // set by the processor after every update

    // Inspection.
    double node(int index) const { return V[static_cast<size_t>(index)]; }
    double plateVoltageA() const { return V[2]; }
    double plateVoltageB() const { return V[3]; }
    double outputVoltage() const { return V[4]; }
    double primaryCurrentA() const { return V[9]; } // A, plate A toward the supply
    double primaryCurrentB() const { return V[10]; }
    int lastIterationCount() const { return lastIterations; }
    double biasOffsetA() const { return biasA; }
    double biasOffsetB() const { return biasB; }
    double masterGainValue() const { return masterGain; }
    double supply() const { return supplyVoltage; }
    const WidenedPowerAmpDesign& working() const { return workingDesign; }
    const SpeakerLoad& load() const { return speaker; }
    const PortReduction<size, ports>& reduction() const { return networkReduction; }
    const std::array<double, size * size>& history() const { return historyMatrix; }

private:
    // One sample's Newton solve over the ports, a step at a time: the iterate,
    // the parts of the elimination fixed for the sample, and the count.
    struct PortSolve
    {
        std::array<double, ports> p{}; // V, current iterate
        double p0 = 0.0;               // V, drive node (row 0 holds inA0 alone)
        double c1 = 0.0;               // V, feedback node once the output is 0
        double y4Fixed = 0.0;          // A, row 4 with column 1 eliminated
        double dShift = 0.0;           // V, c1 - p0
        int iteration = 0;
        bool converged = false;
    };

    void runBlock(double* x, int count, int32_t maxIterations, float tolerance);
    static void runBlockPair(PowerAmpStage& a, PowerAmpStage& b, double* xa, double* xb, int count,
                             int32_t maxIterations, float tolerance);
    // runBlock and runBlockPair built for each kernel set.
    void processBlockBaseline(double* x, int count, int32_t maxIterations, float tolerance);
    void processBlockFused(double* x, int count, int32_t maxIterations, float tolerance);
    static void processBlockPairBaseline(PowerAmpStage& a, PowerAmpStage& b, double* xa, double* xb,
                                         int count, int32_t maxIterations, float tolerance);
    static void processBlockPairFused(PowerAmpStage& a, PowerAmpStage& b, double* xa, double* xb, int count,
                                      int32_t maxIterations, float tolerance);

    PortSolve beginSample(double input);
    double endSample(const PortSolve& solve);
    PortSolve beginPorts() const;
    void iteratePorts(PortSolve& solve, double tolerance);

    void buildInputElement(double fs);
    void buildNetwork(double fs);
    void prepareNewton();
    void reduceHistory();
    int solvePorts(std::array<double, ports>& p, int maxIterations, double tolerance);
    void recoverState(const std::array<double, ports>& p);

    // Input element: k0 in series from the drive signal, k1 from node 0 to ground.
    double inB0 = 0.0, inB1 = 0.0, inA0 = 0.0, inA1 = 0.0;
    double inSource = 0.0;
    double inPrevNode = 0.0;
    double inPrevInput = 0.0;

    // Network.
    std::array<double, size * size> historyMatrix{};
    PortReduction<size, ports> networkReduction{};
    std::array<double, size> R{}; // work: H V + sources
    std::array<double, ports> previousIterate{};
    std::array<double, size> V{};   // state
    std::array<double, inner> w{};  // work: inner response to R alone
    std::array<double, ports> r{};  // work: port right sides
    double supplySource = 0.0;      // rows 9, 10: -Vb
    double plateSupplySource = 0.0; // rows 2, 3: -k6 Vb

    // Newton constants of the current matrices: row 1 of S (feedback node)
    // carries no device, so its elimination is fixed per update.
    double invInA0 = 0.0;  // 1 / (inA0 + S00), S00 = 0
    double invS11 = 0.0;   // 1 / S11
    double k14 = 0.0;      // S14 / S11: feedback node per volt of output
    double f41 = 0.0;      // S41 / S11
    double u44Fixed = 0.0; // S44 - f41 S14

    // Tubes.
    double tubeCurrentScale = 0.0;
    double ceilingFactor = 2.0;
    double plateCeiling = 0.0; // V
    double plateFloor = 0.0;   // V
    double supplyVoltage = 0.0;
    double biasA = 0.0, biasB = 0.0;
    double kneeCoefficient = 0.0;
    const PwlTable* sideATable = nullptr;
    const PwlTable* sideBTable = nullptr;
    const PwlTable* kneeTable = nullptr;
    FoldedTable sideACurve{}, sideBCurve{}, kneeCurve{}, diodeCurve{}; // the same tables, header folded
    int lastIterations = 0;

    WidenedPowerAmpDesign workingDesign{};
    SpeakerLoad speaker{};

    double inputTrim = 0.0;
    double masterGain = 0.0;

    WidenedPowerAmpDesign design{};
};
