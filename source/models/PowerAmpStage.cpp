#include "PowerAmpStage.h"

#include "DeviceTables.h"
#include "KernelSet.h"
#include "Taper.h"
#include "TubeSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
using Matrix = std::array<double, PowerAmpStage::size * PowerAmpStage::size>;

constexpr size_t at(int row, int column)
{
    return static_cast<size_t>(row * PowerAmpStage::size + column);
}

// Two-terminal element between nodes a and b; b < 0 is ground.
void stamp(Matrix& m, int a, int b, double y)
{
    m[at(a, a)] += y;
    if (b < 0)
        return;
    m[at(b, b)] += y;
    m[at(a, b)] -= y;
    m[at(b, a)] -= y;
}

constexpr int gnd = -1;

// The structurally non-zero entries the per-sample steps read (the patterns
// of reduceHistory, iteratePorts and recoverState), row-major indices.
constexpr int historyEntries[] = {
    1 * 12 + 1,  1 * 12 + 7,  1 * 12 + 8,   2 * 12 + 2,   2 * 12 + 3,  2 * 12 + 4,   3 * 12 + 2,
    3 * 12 + 3,  3 * 12 + 4,  4 * 12 + 2,   4 * 12 + 3,   4 * 12 + 4,  4 * 12 + 5,   5 * 12 + 4,
    5 * 12 + 5,  5 * 12 + 6,  6 * 12 + 5,   6 * 12 + 6,   6 * 12 + 7,  7 * 12 + 1,   7 * 12 + 6,
    7 * 12 + 7,  7 * 12 + 8,  8 * 12 + 1,   8 * 12 + 7,   8 * 12 + 8,  9 * 12 + 9,   9 * 12 + 10,
    9 * 12 + 11, 10 * 12 + 9, 10 * 12 + 10, 10 * 12 + 11, 11 * 12 + 9, 11 * 12 + 10, 11 * 12 + 11};
constexpr int innerInverseEntries[] = {
    0 * 7 + 0, 0 * 7 + 1, 0 * 7 + 2, 0 * 7 + 3, 1 * 7 + 0, 1 * 7 + 1, 1 * 7 + 2, 1 * 7 + 3, 2 * 7 + 0,
    2 * 7 + 1, 2 * 7 + 2, 2 * 7 + 3, 3 * 7 + 0, 3 * 7 + 1, 3 * 7 + 2, 3 * 7 + 3, 4 * 7 + 4, 4 * 7 + 5,
    4 * 7 + 6, 5 * 7 + 4, 5 * 7 + 5, 5 * 7 + 6, 6 * 7 + 4, 6 * 7 + 5, 6 * 7 + 6};
constexpr int portRowEntries[] = {1 * 7 + 2, 1 * 7 + 3, 2 * 7 + 4, 3 * 7 + 5, 4 * 7 + 0, 4 * 7 + 6};
constexpr int portMatrixEntries[] = {2 * 5 + 2, 2 * 5 + 3, 2 * 5 + 4, 3 * 5 + 2,
                                     3 * 5 + 3, 3 * 5 + 4, 4 * 5 + 2, 4 * 5 + 3};
constexpr int recoveryEntries[] = {0 * 5 + 1, 0 * 5 + 4, 1 * 5 + 1, 1 * 5 + 4, 2 * 5 + 1, 2 * 5 + 4,
                                   3 * 5 + 1, 3 * 5 + 4, 4 * 5 + 2, 4 * 5 + 3, 4 * 5 + 4, 5 * 5 + 2,
                                   5 * 5 + 3, 5 * 5 + 4, 6 * 5 + 2, 6 * 5 + 3, 6 * 5 + 4};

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
    Matrix G{}, C{};

    stamp(C, 2, gnd, k[D::plateC]);
    stamp(C, 3, gnd, k[D::plateC]);
    stamp(G, 2, gnd, k[D::plateSupplyG]); // supply end enters as a source
    stamp(G, 3, gnd, k[D::plateSupplyG]);
    stamp(C, 2, 3, k[D::plateToPlateC]);
    stamp(C, 2, 4, k[D::plateASecondaryC]);
    stamp(C, 3, 4, k[D::plateBSecondaryC]);
    stamp(G, 4, 5, k[D::depthG]);
    stamp(C, 4, 5, k[D::depthC]);
    stamp(G, 1, gnd, k[D::feedbackShuntG]);
    stamp(C, 1, gnd, k[D::feedbackShuntC]);
    stamp(G, 8, gnd, k[D::presenceG]);
    stamp(G, 1, 8, k[D::presenceSeriesG]);
    stamp(C, 1, 8, k[D::presenceC]);
    stamp(C, 7, 8, k[D::feedbackPresenceC]);
    stamp(G, 5, 6, k[D::feedbackG1]);
    stamp(C, 5, 6, k[D::feedbackC1]);
    stamp(G, 6, 7, k[D::feedbackG2]);
    stamp(C, 6, 7, k[D::feedbackC2]);
    stamp(G, 7, 1, k[D::feedbackCouplingG]);
    stamp(C, 7, 1, k[D::feedbackCouplingC]);
    stamp(G, 1, 8, k[D::presenceSeriesFixedG]);
    stamp(G, 8, gnd, k[D::presenceShuntFixedG]);
    stamp(G, 4, 5, k[D::depthFixedG]);
    stamp(G, 5, 6, k[D::feedbackPresenceG]);
    stamp(G, 5, gnd, k[D::depthShuntG]);
    stamp(G, 8, gnd, k[D::presenceDepthG]);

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

template <typename T> void PowerAmpStageOf<T>::reduceHistory()
{
    // R = H V + sources; w = innerInverse (-R[inner]); r = -R[ports] - portRows w.
    // Each sum runs over the structurally non-zero entries in ascending column
    // order, so it equals the dense product (the skipped terms are exact zeros).
    // R is work of this step alone: a local keeps it out of memory.
    const T* H = historyMatrix.data();
    auto hv = [H, this](int i, int j) { return H[at(i, j)] * V[static_cast<size_t>(j)]; };
    T R[size];
    R[0] = 0.0;
    R[1] = hv(1, 1) + hv(1, 7) + hv(1, 8);
    R[2] = hv(2, 2) + hv(2, 3) + hv(2, 4) + plateSupplySource;
    R[3] = hv(3, 2) + hv(3, 3) + hv(3, 4) + plateSupplySource;
    R[4] = hv(4, 2) + hv(4, 3) + hv(4, 4) + hv(4, 5);
    R[5] = hv(5, 4) + hv(5, 5) + hv(5, 6);
    R[6] = hv(6, 5) + hv(6, 6) + hv(6, 7);
    R[7] = hv(7, 1) + hv(7, 6) + hv(7, 7) + hv(7, 8);
    R[8] = hv(8, 1) + hv(8, 7) + hv(8, 8);
    R[9] = hv(9, 9) + hv(9, 10) + hv(9, 11) + supplySource;
    R[10] = hv(10, 9) + hv(10, 10) + hv(10, 11) + supplySource;
    R[11] = hv(11, 9) + hv(11, 10) + hv(11, 11);

    // innerInverse: feedback block (inner 0..3) and winding block (inner 4..6).
    const T* inv = networkReduction.innerInverse;
    for (int i = 0; i < 4; ++i)
    {
        const T* row = inv + i * inner;
        w[static_cast<size_t>(i)] = -(row[0] * R[5]) - row[1] * R[6] - row[2] * R[7] - row[3] * R[8];
    }
    for (int i = 4; i < inner; ++i)
    {
        const T* row = inv + i * inner;
        w[static_cast<size_t>(i)] = -(row[4] * R[9]) - row[5] * R[10] - row[6] * R[11];
    }

    // portRows: node 1 meets nodes 7, 8; plates meet their primary halves (9, 10);
    // node 4 meets node 5 and the secondary (11).
    const T* rows = networkReduction.portRows;
    r[0] = -R[0];
    r[1] = -R[1] - (rows[1 * inner + 2] * w[2] + rows[1 * inner + 3] * w[3]);
    r[2] = -R[2] - rows[2 * inner + 4] * w[4];
    r[3] = -R[3] - rows[3 * inner + 5] * w[5];
    r[4] = -R[4] - (rows[4 * inner + 0] * w[0] + rows[4 * inner + 6] * w[6]);
}

template <typename T>
int PowerAmpStageOf<T>::solvePorts(std::array<T, ports>& p, int maxIterations, double tolerance)
{
    PortSolve solve = beginPorts();
    while (solve.iteration < maxIterations && !solve.converged)
        iteratePorts(solve, tolerance, AllLanes{});
    finishUnconverged(solve, maxIterations, tolerance);
    previousIterate = solve.p;
    p = solve.p;
    return solve.iteration;
}

template <typename T> typename PowerAmpStageOf<T>::PortSolve PowerAmpStageOf<T>::beginPorts() const
{
    PortSolve s;
    for (int i = 0; i < ports; ++i)
        s.p[static_cast<size_t>(i)] = V[static_cast<size_t>(i)];

    // Fixed for the sample: the drive node (row 0: inA0 alone) and the
    // elimination of column 1 from row 4. Rows 2 and 3 eliminate columns 0 and 1
    // through p0 and c1 = r1 / S11.
    s.p0 = (r[0] - inSource) * invInA0;
    s.c1 = r[1] * invS11;
    s.y4Fixed = r[4] - f41 * r[1];
    s.dShift = s.c1 - s.p0; // a (d + c1 - p0): the drive's share of rows 2, 3 after columns 0, 1
    s.eStart = speaker.shuntVoltage();
    s.lastPivot = std::numeric_limits<double>::quiet_NaN();
    return s;
}

template <typename T>
void PowerAmpStageOf<T>::finishUnconverged(PortSolve& s, int maxIterations, double tolerance)
{
    if (!needsFallback(s, maxIterations))
        return;
    if constexpr (std::is_same<T, double>::value)
    {
        if (!s.converged)
            fallBack(s, 0, tolerance);
    }
    else
    {
        const int open = 3 & ~s.converged.bits();
        for (int lane = 0; lane < 2; ++lane)
            if (open & (1 << lane))
                fallBack(s, lane, tolerance);
    }
}

template <typename T> void PowerAmpStageOf<T>::fallBack(PortSolve& s, int lane, double tolerance)
{
    const T* S = networkReduction.S;
    PowerAmpFallback f;
    f.p0 = laneOf(s.p0, lane);
    f.c1 = laneOf(s.c1, lane);
    f.k14 = laneOf(k14, lane);
    f.r2 = laneOf(r[2], lane);
    f.r3 = laneOf(r[3], lane);
    f.y4 = laneOf(s.y4Fixed, lane);
    f.u44 = laneOf(u44Fixed, lane);
    f.s22 = laneOf(S[2 * ports + 2], lane);
    f.s23 = laneOf(S[2 * ports + 3], lane);
    f.s24 = laneOf(S[2 * ports + 4], lane);
    f.s32 = laneOf(S[3 * ports + 2], lane);
    f.s33 = laneOf(S[3 * ports + 3], lane);
    f.s34 = laneOf(S[3 * ports + 4], lane);
    f.s42 = laneOf(S[4 * ports + 2], lane);
    f.s43 = laneOf(S[4 * ports + 3], lane);
    f.tubeCurrentScale = laneOf(tubeCurrentScale, lane);
    f.kneeCoefficient = laneOf(kneeCoefficient, lane);
    f.biasA = laneOf(biasA, lane);
    f.biasB = laneOf(biasB, lane);
    f.plateFloor = laneOf(plateFloor, lane);
    f.plateCeiling = laneOf(plateCeiling, lane);
    f.sideA = laneTable(sideACurve, lane);
    f.sideB = laneTable(sideBCurve, lane);
    f.knee = kneeCurve;
    f.diode = diodeCurve;
    f.load = speaker.port(lane);

    // From the sample's start: the previous sample's solution, where Newton began.
    double p[ports] = {}, e = 0.0;
    const RootSearch r = f.solve(laneOf(V[2], lane), laneOf(V[3], lane), laneOf(V[4], lane),
                                 laneOf(s.eStart, lane), tolerance, p, e);
    s.fallback[lane] = r.evaluations;
    if (!r.found)
        return; // the last Newton iterate stays
    for (int i = 0; i < ports; ++i)
        setLane(s.p[static_cast<size_t>(i)], lane, p[i]);
    speaker.placeSolution(lane, p[4], e);
    if constexpr (std::is_same<T, double>::value)
        s.converged = true;
    else
        s.converged = s.converged | laneMaskOf(1 << lane);
}

namespace
{
// One plate's current (A, leaving the node) at drive d and plate voltage v,
// with its slopes against d (a) and v (b): the side table times the knee,
// and the two clamp diodes.
double plateCurrent(const PowerAmpFallback& f, const FoldedTable& side, double bias, double d, double v,
                    double& a, double& b)
{
    double gSlope, knSlope, lowSlope, highSlope;
    const double g = side.evaluate(d + bias, gSlope);
    const double kn = f.knee.evaluate(f.kneeCoefficient * v, knSlope);
    const double iLow = f.diode.evaluate(f.plateFloor - v, lowSlope);
    const double iHigh = f.diode.evaluate(v - f.plateCeiling, highSlope);
    a = f.tubeCurrentScale * gSlope * kn;
    b = f.tubeCurrentScale * f.kneeCoefficient * g * knSlope + lowSlope + highSlope;
    return f.tubeCurrentScale * g * kn - iLow + iHigh;
}
} // namespace

RootSearch PowerAmpFallback::solve(double p2, double p3, double p4, double e, double tolerance,
                                   double (&p)[5], double& eOut) const
{
    // A state gone non-finite has no root to find: the owner restarts it.
    if (!std::isfinite(p0) || !std::isfinite(c1) || !std::isfinite(y4) || !std::isfinite(p2) ||
        !std::isfinite(p3) || !std::isfinite(p4))
        return {};

    // The plates for output q from the guesses p2, p3; their slopes against q.
    // platesSolved: whether the last call found both plates within 1 nV.
    bool platesSolved = false;
    auto platesFor = [&](double q, double& dp2, double& dp3)
    {
        const double d = p0 - (c1 - k14 * q);
        double aA = 0.0, bA = 0.0, aB = 0.0, bB = 0.0;
        auto rowA = [&](double v, double& slope, double&)
        {
            const double i = plateCurrent(*this, sideA, biasA, d, v, aA, bA);
            slope = s22 + bA;
            return s22 * v + s23 * p3 + s24 * q + i - r2;
        };
        auto rowB = [&](double v, double& slope, double&)
        {
            const double i = plateCurrent(*this, sideB, biasB, d, v, aB, bB);
            slope = s33 + bB;
            return s32 * p2 + s33 * v + s34 * q + i - r3;
        };
        // One plate at a time: each sweep shrinks the other plate's error by
        // the coupling over the own slope. Within 1 nV, on the roots' segments.
        platesSolved = false;
        for (int sweep = 0; sweep < 100 && !platesSolved; ++sweep)
        {
            const double before2 = p2, before3 = p3;
            const RootSearch a = findRisingRoot(rowA, p2, 1e-9, 1.0, 100);
            const RootSearch b = findRisingRoot(rowB, p3, 1e-9, 1.0, 100);
            p2 = a.x;
            p3 = b.x;
            platesSolved =
                a.found && b.found && std::fabs(p2 - before2) <= 1e-9 && std::fabs(p3 - before3) <= 1e-9;
        }
        double slope, scale;
        rowA(p2, slope, scale); // the slopes at the solution
        rowB(p3, slope, scale);
        // Rows 2 and 3 differentiated against q (d moves by k14 per volt).
        const double j22 = s22 + bA, j33 = s33 + bB;
        const double j24 = s24 + aA * k14, j34 = s34 + aB * k14;
        const double det = j22 * j33 - s23 * s32;
        dp2 = -(j33 * j24 - s23 * j34) / det;
        dp3 = -(j22 * j34 - s32 * j24) / det;
    };

    // Row 4's residual (A) as a function of the output alone.
    auto row4 = [&](double q, double& slope, double& scale)
    {
        double dp2 = 0.0, dp3 = 0.0, de = 0.0;
        platesFor(q, dp2, dp3);
        e = load.shuntVoltageFor(q, e, de);
        slope = s42 * dp2 + s43 * dp3 + u44 + load.s00 + load.s01 * de;
        scale = std::fmax(std::fmax(1.0, std::fabs(k14)),
                          std::fmax(std::fabs(de), std::fmax(std::fabs(dp2), std::fabs(dp3))));
        return s42 * p2 + s43 * p3 + (u44 + load.s00) * q + load.s01 * e - y4 - load.r0;
    };
    // To a tenth of the tolerance: a search that ends on a bisection step is
    // then still well within it.
    RootSearch r = findRisingRoot(row4, p4, 0.1 * tolerance, 1.0, 100);
    if (!r.found)
        return r;
    double dp2, dp3, de;
    platesFor(r.x, dp2, dp3);
    if (!platesSolved) // a plate sweep that ended at its cap: not a solution
    {
        r.found = false;
        return r;
    }
    eOut = load.shuntVoltageFor(r.x, e, de);
    p[0] = p0;
    p[1] = c1 - k14 * r.x;
    p[2] = p2;
    p[3] = p3;
    p[4] = r.x;
    return r;
}

template <typename T>
template <typename Update>
void PowerAmpStageOf<T>::iteratePorts(PortSolve& s, double tolerance, Update update)
{
    std::array<T, ports>& p = s.p;
    const T previous[ports] = {p[0], p[1], p[2], p[3], p[4]};

    const T* S = networkReduction.S;
    const T s22 = S[2 * ports + 2], s23 = S[2 * ports + 3], s24 = S[2 * ports + 4];
    const T s32 = S[3 * ports + 2], s33 = S[3 * ports + 3], s34 = S[3 * ports + 4];
    const T s42 = S[4 * ports + 2], s43 = S[4 * ports + 3];
    const T p0 = s.p0, c1 = s.c1, y4Fixed = s.y4Fixed, dShift = s.dShift;
    const T s23s32 = s23 * s32;

    const T Y = tubeCurrentScale;
    const T X = kneeCoefficient;
    const T YX = Y * X;
    const FoldedTable& knee = kneeCurve;
    const FoldedTable& diode = diodeCurve;

    // Side current of one plate linearised at the iterate: a is its slope
    // against the drive d, b against the plate voltage v, f its Newton right
    // side with columns 0 and 1 already eliminated.
    struct Linearised
    {
        T a, b, f;
    };
    auto side = [&](const auto& table, T bias, T d, T v)
    {
        T gSlope, knSlope, lowSlope, highSlope, iLow, iHigh;
        const T g = table.evaluate(d + bias, gSlope);
        const T kn = knee.evaluate(X * v, knSlope);
        if constexpr (std::is_same<T, double>::value)
        {
            // Plate voltages between these keep both clamp diodes on the
            // table's first segment (false for NaN).
            const double clampIdleLow = plateFloor - diode.firstSegmentBelow;
            const double clampIdleHigh = plateCeiling + diode.firstSegmentBelow;
            const bool clampsIdle = v > clampIdleLow && v < clampIdleHigh;
            iLow = clampsIdle ? diode.evaluateFirst(plateFloor - v, lowSlope)
                              : diode.evaluate(plateFloor - v, lowSlope);
            iHigh = clampsIdle ? diode.evaluateFirst(v - plateCeiling, highSlope)
                               : diode.evaluate(v - plateCeiling, highSlope);
        }
        else
        {
            // The shortcut where it applies in both lanes, else per lane the
            // full lookup (which gives the first segment's line there bit for bit).
            const T clampIdleLow = plateFloor - diode.firstSegmentBelow;
            const T clampIdleHigh = plateCeiling + diode.firstSegmentBelow;
            if (((v > clampIdleLow) & (v < clampIdleHigh)).bits() == 3)
            {
                iLow = diode.evaluateFirst(plateFloor - v, lowSlope);
                iHigh = diode.evaluateFirst(v - plateCeiling, highSlope);
            }
            else
            {
                iLow = diode.evaluate(plateFloor - v, lowSlope);
                iHigh = diode.evaluate(v - plateCeiling, highSlope);
            }
        }
        const T current = Y * g * kn;
        const T a = Y * gSlope * kn;
        const T b = YX * g * knSlope + (lowSlope + highSlope);
        return Linearised{a, b, a * (d + dShift) + b * v - current + (iLow - iHigh)};
    };

    const T d = p[0] - p[1];
    const Linearised A = side(sideACurve, biasA, d, p[2]);
    const Linearised B = side(sideBCurve, biasB, d, p[3]);

    // Rows 2 and 3 after eliminating columns 0 and 1 (J[n][0] = a, J[n][1] = -a).
    const T j22 = s22 + A.b;
    const T j24 = s24 + A.a * k14;
    const T f2 = r[2] + A.f;
    const T j33 = s33 + B.b;
    const T j34 = s34 + B.a * k14;
    const T f3 = r[3] + B.f;

    // The plate block P = [j22 s23; s32 j33] through its adjugate: row 4 minus
    // [s42 s43] P^-1 (rows 2, 3) is the output row, here times det P, so that
    // the only division on the way to p4 is the load's.
    const T det = j22 * j33 - s23s32;
    const T g2 = j33 * j24 - s23 * j34; // det P^-1 [j24 j34]'
    const T g3 = j22 * j34 - s32 * j24;
    const T h2 = j33 * f2 - s23 * f3; // det P^-1 [f2 f3]'
    const T h3 = j22 * f3 - s32 * f2;
    const T u44 = u44Fixed * det - (s42 * g2 + s43 * g3);
    const T y4 = y4Fixed * det - (s42 * h2 + s43 * h3);
    const T invDet = T(1.0) / det;

    // Output node and speaker load together, then back substitution.
    T pivot; // det P times the output and node-6 rows' determinant: the sign of det J
    const T p4 = speaker.solveScaledOutput(u44, y4, det, update, &pivot);
    p[4] = select(update, p4, p[4]);
    p[3] = select(update, (h3 - g3 * p4) * invDet, p[3]);
    p[2] = select(update, (h2 - g2 * p4) * invDet, p[2]);
    p[1] = select(update, c1 - k14 * p4, p[1]);
    p[0] = select(update, p0, p[0]);

    // All five within tolerance (a NaN step fails); evaluated without branches.
    // A small step taken across a fold of the equations (the Jacobian's
    // determinant changed sign since the last linearisation: two segments each
    // sending Newton to the other's side, no root between them) is a cycle,
    // not convergence; the fallback settles it. Below about 4 MHz the sign
    // never changes.
    MaskOf<T> converged = true;
    for (int i = 0; i < ports; ++i)
        converged &= magnitude(p[static_cast<size_t>(i)] - previous[i]) <= T(tolerance);
    s.converged = andNot(converged, pivot * s.lastPivot < T(0.0)); // NaN (first iteration): no fold
    s.lastPivot = pivot;
    ++s.iteration;
}

template <typename T> void PowerAmpStageOf<T>::recoverState(const std::array<T, ports>& p)
{
    // X on the same pattern: the feedback block sees ports 1 and 4, the windings ports 2..4.
    const T* X = networkReduction.X;
    for (int i = 0; i < 4; ++i)
        V[static_cast<size_t>(ports + i)] =
            w[static_cast<size_t>(i)] - X[i * ports + 1] * p[1] - X[i * ports + 4] * p[4];
    for (int i = 4; i < inner; ++i)
        V[static_cast<size_t>(ports + i)] = w[static_cast<size_t>(i)] - X[i * ports + 2] * p[2] -
                                            X[i * ports + 3] * p[3] - X[i * ports + 4] * p[4];
    speaker.finishSample();
    for (int i = 0; i < ports; ++i)
        V[static_cast<size_t>(i)] = p[static_cast<size_t>(i)];
    inPrevNode = p[0];
}

template <typename T>
double PowerAmpStageOf<T>::processSample(double input, int32_t maxIterations, float tolerance)
{
    if (sideATable == nullptr)
        return 0.0; // no tube set before the first full update
    PortSolve solve = beginSample(input);
    while (solve.iteration < maxIterations && !solve.converged)
        iteratePorts(solve, static_cast<double>(tolerance), AllLanes{});
    finishUnconverged(solve, maxIterations, static_cast<double>(tolerance));
    return endSample(solve);
}

template <typename T> double PowerAmpStageOf<T>::driveOf(double input) const
{
    // A non-finite sample from upstream would stay in the state for good.
    return std::isfinite(input) ? inputTrim * masterGain * input : 0.0;
}

template <typename T> typename PowerAmpStageOf<T>::PortSolve PowerAmpStageOf<T>::beginSample(double input)
{
    return beginDrive(driveOf(input));
}

template <typename T> typename PowerAmpStageOf<T>::PortSolve PowerAmpStageOf<T>::beginDrive(T drive)
{
    inSource = inA1 * inPrevNode + inB1 * inPrevInput + inB0 * drive;
    inPrevInput = drive;

    reduceHistory();
    speaker.beginSample();
    return beginPorts();
}

template <typename T> T PowerAmpStageOf<T>::endSample(const PortSolve& solve)
{
    lastIterations = solve.iteration;
    lastFallback = solve.fallback[0];
    if constexpr (std::is_same<T, double>::value)
        lastSolved = solve.converged;
    previousIterate = solve.p;
    recoverState(solve.p);
    return solve.p[4] * levelGain;
}

#if TARNWICK_LANES
template <typename T>
template <typename Scalar>
void PowerAmpStageOf<T>::pack(const PowerAmpStageOf<Scalar>& a, const PowerAmpStageOf<Scalar>& b)
{
    inB0 = Lanes::of(a.inB0, b.inB0);
    inB1 = Lanes::of(a.inB1, b.inB1);
    inA1 = Lanes::of(a.inA1, b.inA1);
    packLanesAt(historyMatrix.data(), a.historyMatrix.data(), b.historyMatrix.data(), historyEntries);
    const auto& ra = a.networkReduction;
    const auto& rb = b.networkReduction;
    packLanesAt(networkReduction.S, ra.S, rb.S, portMatrixEntries);
    packLanesAt(networkReduction.portRows, ra.portRows, rb.portRows, portRowEntries);
    packLanesAt(networkReduction.X, ra.X, rb.X, recoveryEntries);
    packLanesAt(networkReduction.innerInverse, ra.innerInverse, rb.innerInverse, innerInverseEntries);
    supplySource = Lanes::of(a.supplySource, b.supplySource);
    plateSupplySource = Lanes::of(a.plateSupplySource, b.plateSupplySource);
    invInA0 = Lanes::of(a.invInA0, b.invInA0);
    invS11 = Lanes::of(a.invS11, b.invS11);
    k14 = Lanes::of(a.k14, b.k14);
    f41 = Lanes::of(a.f41, b.f41);
    u44Fixed = Lanes::of(a.u44Fixed, b.u44Fixed);
    tubeCurrentScale = Lanes::of(a.tubeCurrentScale, b.tubeCurrentScale);
    plateCeiling = Lanes::of(a.plateCeiling, b.plateCeiling);
    plateFloor = Lanes::of(a.plateFloor, b.plateFloor);
    biasA = Lanes::of(a.biasA, b.biasA);
    biasB = Lanes::of(a.biasB, b.biasB);
    kneeCoefficient = Lanes::of(a.kneeCoefficient, b.kneeCoefficient);
    sideATable = a.sideATable;
    sideACurve = FoldedTableLanes(a.sideACurve, b.sideACurve);
    sideBCurve = FoldedTableLanes(a.sideBCurve, b.sideBCurve);
    kneeCurve = a.kneeCurve;
    diodeCurve = a.diodeCurve;
    speaker.pack(a.speaker, b.speaker);
    packState(a, b);
}

template <typename T>
template <typename Scalar>
void PowerAmpStageOf<T>::packState(const PowerAmpStageOf<Scalar>& a, const PowerAmpStageOf<Scalar>& b)
{
    inPrevNode = Lanes::of(a.inPrevNode, b.inPrevNode);
    inPrevInput = Lanes::of(a.inPrevInput, b.inPrevInput);
    packLanes(V.data(), a.V.data(), b.V.data(), size);
    levelGain = Lanes::of(a.levelGain, b.levelGain); // set by the owner, not by update
    speaker.packState(a.speaker, b.speaker);
}

template <typename T>
template <typename Scalar>
void PowerAmpStageOf<T>::unpack(PowerAmpStageOf<Scalar>& a, PowerAmpStageOf<Scalar>& b) const
{
    unpackLanes(&inSource, &a.inSource, &b.inSource, 1);
    unpackLanes(&inPrevNode, &a.inPrevNode, &b.inPrevNode, 1);
    unpackLanes(&inPrevInput, &a.inPrevInput, &b.inPrevInput, 1);
    unpackLanes(previousIterate.data(), a.previousIterate.data(), b.previousIterate.data(), ports);
    unpackLanes(V.data(), a.V.data(), b.V.data(), size);
    unpackLanes(w.data(), a.w.data(), b.w.data(), inner);
    unpackLanes(r.data(), a.r.data(), b.r.data(), ports);
    speaker.unpack(a.speaker, b.speaker);
}
#endif

template <typename T>
inline int PowerAmpStageOf<T>::runBlock(double* x, int count, int32_t maxIterations, float tolerance)
{
    if (sideATable == nullptr)
    {
        for (int i = 0; i < count; ++i)
            x[i] = 0.0; // as processSample: silent before the first full update
        return count;
    }
    const double t = static_cast<double>(tolerance);
    for (int i = 0; i < count; ++i)
    {
        // What the solve writes before its end, to give the sample back.
        const T inputBefore = inPrevInput;
        const typename SpeakerLoadOf<T>::Written loadBefore = speaker.written();
        PortSolve solve = beginSample(x[i]);
        while (solve.iteration < maxIterations && !solve.converged)
            iteratePorts(solve, t, AllLanes{});
        if (needsFallback(solve, maxIterations))
        {
            inPrevInput = inputBefore;
            speaker.restore(loadBefore);
            return i;
        }
        x[i] = endSample(solve);
    }
    return count;
}

template <typename T>
inline int PowerAmpStageOf<T>::runBlockPair(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb,
                                            int count, int32_t maxIterations, float tolerance,
                                            [[maybe_unused]] PowerAmpPairForm& form)
{
    const double t = static_cast<double>(tolerance);
#if TARNWICK_LANES
    // Both lanes iterate until both have ended; a lane that has ended keeps
    // its iterate and load (masked writes), as it would alone.
    if (!form.packed.hold(a.revision, b.revision))
    {
        form.lanes.pack(a, b);
        form.packed = {a.revision, b.revision};
    }
    // The run works on a copy on the stack, which the compiler keeps closer
    // (registers, no stores it must assume the output buffers alias); measured
    // 5 to 8 % faster than the kept form in place.
    PowerAmpStageOf<Lanes> l = form.lanes;
    l.packState(a, b);
    int iterations[2] = {0, 0};
    for (int i = 0; i < count; ++i)
    {
        // What the solve writes before its end, to give the sample back.
        const Lanes inputBefore = l.inPrevInput;
        const SpeakerLoadOf<Lanes>::Written loadBefore = l.speaker.written();
        typename PowerAmpStageOf<Lanes>::PortSolve s =
            l.beginDrive(Lanes::of(a.driveOf(xa[i]), b.driveOf(xb[i])));
        int running = maxIterations > 0 ? 3 : 0; // bit 0 the first lane, bit 1 the second
        iterations[0] = iterations[1] = 0;
        while (running != 0)
        {
            if (running == 3)
                l.iteratePorts(s, t, AllLanes{});
            else
                l.iteratePorts(s, t, laneMaskOf(running));
            const int stopping = s.iteration >= maxIterations ? running : s.converged.bits() & running;
            if (stopping & 1)
                iterations[0] = s.iteration;
            if (stopping & 2)
                iterations[1] = s.iteration;
            running &= ~stopping;
        }
        if (l.needsFallback(s, maxIterations))
        {
            l.inPrevInput = inputBefore;
            l.speaker.restore(loadBefore);
            l.unpack(a, b);
            return i;
        }
        const Lanes y = l.endSample(s);
        unpackLanes(&y, xa + i, xb + i, 1);
    }
    l.unpack(a, b);
    if (count > 0)
    {
        // Without the fallback a sample ends converged in both lanes, unless
        // it had no iteration at all.
        a.lastIterations = iterations[0];
        b.lastIterations = iterations[1];
        a.lastFallback = b.lastFallback = 0;
        a.lastSolved = b.lastSolved = maxIterations > 0;
    }
    return count;
#else
    for (int i = 0; i < count; ++i)
    {
        PortSolve sa = a.beginSample(xa[i]);
        PortSolve sb = b.beginSample(xb[i]);
        bool runA = sa.iteration < maxIterations, runB = sb.iteration < maxIterations;
        // Lockstep: each stage stops exactly where it would alone.
        while (runA || runB)
        {
            if (runA)
            {
                a.iteratePorts(sa, t, AllLanes{});
                runA = sa.iteration < maxIterations && !sa.converged;
            }
            if (runB)
            {
                b.iteratePorts(sb, t, AllLanes{});
                runB = sb.iteration < maxIterations && !sb.converged;
            }
        }
        a.finishUnconverged(sa, maxIterations, t);
        b.finishUnconverged(sb, maxIterations, t);
        xa[i] = a.endSample(sa);
        xb[i] = b.endSample(sb);
    }
    return count;
#endif
}

template <typename T>
int PowerAmpStageOf<T>::processBlockBaseline(double* x, int count, int32_t maxIterations, float tolerance)
{
    return runBlock(x, count, maxIterations, tolerance);
}

template <typename T>
int PowerAmpStageOf<T>::processBlockFused(double* x, int count, int32_t maxIterations, float tolerance)
{
    return runBlock(x, count, maxIterations, tolerance);
}

template <typename T>
int PowerAmpStageOf<T>::processBlockPairBaseline(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa,
                                                 double* xb, int count, int32_t maxIterations,
                                                 float tolerance, PowerAmpPairForm& form)
{
    return runBlockPair(a, b, xa, xb, count, maxIterations, tolerance, form);
}

template <typename T>
int PowerAmpStageOf<T>::processBlockPairFused(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb,
                                              int count, int32_t maxIterations, float tolerance,
                                              PowerAmpPairForm& form)
{
    return runBlockPair(a, b, xa, xb, count, maxIterations, tolerance, form);
}

template <typename T>
void PowerAmpStageOf<T>::processBlock(double* x, int count, int32_t maxIterations, float tolerance)
{
    const bool fused = activeKernelSet() == KernelSet::fused;
    for (int done = 0; done < count; ++done)
    {
        done += fused ? processBlockFused(x + done, count - done, maxIterations, tolerance)
                      : processBlockBaseline(x + done, count - done, maxIterations, tolerance);
        if (done == count)
            break;
        x[done] = processSample(x[done], maxIterations, tolerance); // the sample given back
    }
}

template <typename T>
void PowerAmpStageOf<T>::processBlockPair(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb,
                                          int count, int32_t maxIterations, float tolerance,
                                          PowerAmpPairForm* kept)
{
    if (a.sideATable == nullptr || b.sideATable == nullptr)
    {
        // Silent until the first full update: one stage at a time.
        a.processBlock(xa, count, maxIterations, tolerance);
        b.processBlock(xb, count, maxIterations, tolerance);
        return;
    }
    if (kept == nullptr)
    {
        PowerAmpPairForm packedHere;
        processBlockPair(a, b, xa, xb, count, maxIterations, tolerance, &packedHere);
        return;
    }
    const bool fused = activeKernelSet() == KernelSet::fused;
    for (int done = 0; done < count; ++done)
    {
        done += fused ? processBlockPairFused(a, b, xa + done, xb + done, count - done, maxIterations,
                                              tolerance, *kept)
                      : processBlockPairBaseline(a, b, xa + done, xb + done, count - done, maxIterations,
                                                 tolerance, *kept);
        if (done == count)
            break;
        // The sample given back: each stage alone, as its per-sample path.
        xa[done] = a.processSample(xa[done], maxIterations, tolerance);
        xb[done] = b.processSample(xb[done], maxIterations, tolerance);
    }
}

template <typename T> bool PowerAmpStageOf<T>::stateIsFinite() const
{
    bool finite = std::isfinite(inPrevNode) && std::isfinite(inPrevInput) && speaker.stateIsFinite();
    for (const double v : V)
        finite = finite && std::isfinite(v);
    for (const double p : previousIterate)
        finite = finite && std::isfinite(p);
    return finite;
}

template class PowerAmpStageOf<double>;
