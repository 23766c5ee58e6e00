#pragma once

#include "CircuitRevision.h"
#include "FoldedTable.h"
#include "KernelSet.h"
#include "Lanes.h"
#include "MatrixKernels.h"
#include "PowerAmpDesign.h"
#include "PwlTable.h"
#include "SpeakerLoad.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
//
// T is double for one channel; Lanes for the pair function's two channels side
// by side, whose lanes form runs only the per-sample steps.
template <typename T> class PowerAmpStageOf;

// The lanes form of two stages kept between runs of their pair function
// (defined below the stage).
struct PowerAmpPairForm;

template <typename T> class PowerAmpStageOf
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
    // place: what a.processBlock(xa, ...) and b.processBlock(xb, ...) give, bit
    // for bit in the baseline kernel set (the fused one may fuse the lanes
    // form differently). The Newton iterations of the two run side by side.
    // With kept, the lanes form lives there between calls and only the
    // circuit state is packed while neither stage has been updated since.
    static void processBlockPair(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb, int count,
                                 int32_t maxIterations, float tolerance, PowerAmpPairForm* kept = nullptr);

    // Whether the circuit state (node voltages, winding currents, input element
    // memory, speaker load) is finite; if not, the owner rebuilds the stage with
    // a full update. Cheap enough to ask once per block.
    bool stateIsFinite() const;

    T levelGain = 1.0; // set by the processor after every update

    // Inspection.
    double node(int index) const { return V[static_cast<size_t>(index)]; }
    double plateVoltageA() const { return V[2]; }
    double plateVoltageB() const { return V[3]; }
    double outputVoltage() const { return V[4]; }
    double primaryCurrentA() const { return V[9]; } // A, plate A toward the supply
    double primaryCurrentB() const { return V[10]; }
    int lastIterationCount() const { return lastIterations; }
    // Evaluations of the fallback (PowerAmpFallback) in the last sample; 0 where Newton converged.
    int lastFallbackEvaluations() const { return lastFallback; }
    // Whether the last sample's solve met its tolerance (Newton's, or the fallback's).
    bool lastSolveConverged() const { return lastSolved; }
    double biasOffsetA() const { return biasA; }
    double biasOffsetB() const { return biasB; }
    double masterGainValue() const { return masterGain; }
    const WidenedPowerAmpDesign& working() const { return workingDesign; }
    const SpeakerLoadOf<T>& load() const { return speaker; }
    const PortReduction<size, ports, T>& reduction() const { return networkReduction; }
    const std::array<T, size * size>& history() const { return historyMatrix; }

private:
    template <typename> friend class PowerAmpStageOf;

    // Row-major index of an entry of a size x size network matrix.
    static constexpr std::size_t at(int row, int column)
    {
        return static_cast<std::size_t>(row * size + column);
    }

    // One sample's Newton solve over the ports, a step at a time: the iterate,
    // the parts of the elimination fixed for the sample, and the count.
    struct PortSolve
    {
        std::array<T, ports> p{}; // V, current iterate
        T p0 = 0.0;               // V, drive node (row 0 holds inA0 alone)
        T c1 = 0.0;               // V, feedback node once the output is 0
        T y4Fixed = 0.0;          // A, row 4 with column 1 eliminated
        T dShift = 0.0;           // V, c1 - p0
        T eStart = 0.0;           // V, the load's shunt voltage before the first iteration
        T lastPivot = 0.0;        // the last iteration's sign of det J (times a positive number); NaN before
        int iteration = 0;
        int fallback[2] = {0, 0}; // fallback evaluations per lane (the first for one channel)
        MaskOf<T> converged = false;
    };

    // The block and pair kernels run samples until one that Newton leaves
    // unconverged, give that sample back (the state as before it) and return
    // how many they finished (count if none); the dispatcher runs it through
    // processSample and resumes. The kernels thus hold no call to the
    // fallback: one (every vector register is the caller's to save), or a
    // copy of the solve record on the way out, made the compiler keep their
    // loops' values in memory, 8 to 16 % slower with no fallback at all.
    int runBlock(double* x, int count, int32_t maxIterations, float tolerance);
    static int runBlockPair(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb, int count,
                            int32_t maxIterations, float tolerance, PowerAmpPairForm& form);
    // runBlock and runBlockPair built for each kernel set (the attributes of a
    // class template's member go on its declaration).
    TARNWICK_BASELINE_KERNEL int processBlockBaseline(double* x, int count, int32_t maxIterations,
                                                      float tolerance);
    TARNWICK_FUSED_KERNEL int processBlockFused(double* x, int count, int32_t maxIterations, float tolerance);
    TARNWICK_BASELINE_KERNEL static int processBlockPairBaseline(PowerAmpStageOf& a, PowerAmpStageOf& b,
                                                                 double* xa, double* xb, int count,
                                                                 int32_t maxIterations, float tolerance,
                                                                 PowerAmpPairForm& form);
    TARNWICK_FUSED_KERNEL static int processBlockPairFused(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa,
                                                           double* xb, int count, int32_t maxIterations,
                                                           float tolerance, PowerAmpPairForm& form);

    // The drive signal of an input sample: the trimmed and mastered input, 0 V if not finite.
    double driveOf(double input) const;
    PortSolve beginSample(double input);
    PortSolve beginDrive(T drive);
    T endSample(const PortSolve& solve);
    PortSolve beginPorts() const;
    // One Newton iteration; the iterate and the load change only in the lanes of update.
    template <typename Update> void iteratePorts(PortSolve& solve, double tolerance, Update update);
    // After maxIterations (> 0) unconverged iterations: the lanes still open
    // are solved by PowerAmpFallback, one channel at a time (a pair's lanes
    // give what each channel gives alone).
    void finishUnconverged(PortSolve& solve, int maxIterations, double tolerance);
    // Whether a lane of solve ended its maxIterations (> 0) unconverged.
    bool needsFallback(const PortSolve& solve, int maxIterations) const
    {
        if (maxIterations <= 0 || solve.iteration < maxIterations)
            return false;
        if constexpr (std::is_same<T, double>::value)
            return !solve.converged;
        else
            return solve.converged.bits() != 3;
    }
    void fallBack(PortSolve& solve, int lane, double tolerance);

#if TARNWICK_LANES
    // The lanes form: what the per-sample steps read of two stages, and back
    // what they carry to the next sample.
    template <typename Scalar> void pack(const PowerAmpStageOf<Scalar>& a, const PowerAmpStageOf<Scalar>& b);
    template <typename Scalar> void unpack(PowerAmpStageOf<Scalar>& a, PowerAmpStageOf<Scalar>& b) const;
    // What pack takes of the per-sample state alone (the rest is fixed by update).
    template <typename Scalar>
    void packState(const PowerAmpStageOf<Scalar>& a, const PowerAmpStageOf<Scalar>& b);
#endif

    void buildInputElement(double fs);
    void buildNetwork(double fs);
    void prepareNewton();
    void reduceHistory();
    int solvePorts(std::array<T, ports>& p, int maxIterations, double tolerance);
    void recoverState(const std::array<T, ports>& p);

    // Input element: the coupling capacitor in series from the drive signal, the
    // grid leak from node 0 to ground.
    T inB0 = 0.0, inB1 = 0.0, inA0 = 0.0, inA1 = 0.0;
    T inSource = 0.0;
    T inPrevNode = 0.0;
    T inPrevInput = 0.0;

    // Network.
    std::array<T, size * size> historyMatrix{};
    PortReduction<size, ports, T> networkReduction{};
    std::array<T, size> V{};   // state
    std::array<T, inner> w{};  // work: inner response to R alone
    std::array<T, ports> r{};  // work: port right sides
    T supplySource = 0.0;      // rows 9, 10: -Vb
    T plateSupplySource = 0.0; // rows 2, 3: -plateSupplyG Vb

    // Newton constants of the current matrices: row 1 of S (feedback node)
    // carries no device, so its elimination is fixed per update.
    T invInA0 = 0.0;  // 1 / (inA0 + S00), S00 = 0
    T invS11 = 0.0;   // 1 / S11
    T k14 = 0.0;      // S14 / S11: feedback node per volt of output
    T f41 = 0.0;      // S41 / S11
    T u44Fixed = 0.0; // S44 - f41 S14

    // Tubes.
    T tubeCurrentScale = 0.0;
    static constexpr double ceilingFactor = 2.0; // plate ceiling per volt of supply
    T plateCeiling = 0.0;                        // V
    T plateFloor = 0.0;                          // V
    double supplyVoltage = 0.0;
    T biasA = 0.0, biasB = 0.0;
    T kneeCoefficient = 0.0;
    const PwlTable* sideATable = nullptr; // null before the first full update: the stage is silent
    // The same tables, header folded (the side tables one per lane).
    typename FoldedTableFor<T>::type sideACurve{}, sideBCurve{};
    FoldedTable kneeCurve{}, diodeCurve{};
    int lastIterations = 0;
    int lastFallback = 0;
    bool lastSolved = true;

    WidenedPowerAmpDesign workingDesign{};
    SpeakerLoadOf<T> speaker{};

    std::uint64_t revision = 0; // of the coefficients (CircuitRevision.h); 0 before the first update

    double inputTrim = 0.0;
    double masterGain = 0.0;

    WidenedPowerAmpDesign design{};
};

using PowerAmpStage = PowerAmpStageOf<double>;

struct PowerAmpPairForm
{
#if TARNWICK_LANES
    PowerAmpStageOf<Lanes> lanes;
    PackedRevisions packed; // of the two stages packed into it
#endif
};
