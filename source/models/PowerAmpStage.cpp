#include "PowerAmpStage.h"

#include "DeviceTables.h"
#include "Taper.h"
#include "TubeSet.h"

#include <algorithm>
#include <cmath>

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

// Rate of the quiescent solve: low enough that every capacitor is practically
// open and every winding practically a short, yet no diagonal is empty.
constexpr double quiescentRate = 0.01; // Hz
} // namespace

void PowerAmpStage::loadDesign(const PowerAmpDesign& shared)
{
    design = widen(shared);
    workingDesign = design;
    speaker.computeValues(design.k[PowerAmpDesign::speakerImpedance] * 0.125);
}

void PowerAmpStage::update(double master, double presence, double depth, double sampleRate, bool full)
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
        reduceHistory();
        std::array<double, ports> p{};
        solvePorts(p, 100, 1e-4);
        recoverState(p);
    }

    buildInputElement(sampleRate);
    buildNetwork(sampleRate);
    speaker.configure(sampleRate);
    if (full)
        inPrevInput = 0.0;
}

void PowerAmpStage::buildInputElement(double fs)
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

void PowerAmpStage::buildNetwork(double fs)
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

void PowerAmpStage::reduceHistory()
{
    // R = H V + sources; w = innerInverse (-R[inner]); r = -R[ports] - portRows w.
    for (int i = 0; i < size; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < size; ++j)
            sum += historyMatrix[at(i, j)] * V[static_cast<size_t>(j)];
        R[static_cast<size_t>(i)] = sum;
    }
    R[2] += plateSupplySource;
    R[3] += plateSupplySource;
    R[9] += supplySource;
    R[10] += supplySource;

    for (int i = 0; i < inner; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < inner; ++j)
            sum -= networkReduction.innerInverse[i * inner + j] * R[static_cast<size_t>(ports + j)];
        w[static_cast<size_t>(i)] = sum;
    }
    for (int i = 0; i < ports; ++i)
    {
        double sum = -R[static_cast<size_t>(i)];
        for (int j = 0; j < inner; ++j)
            sum -= networkReduction.portRows[i * inner + j] * w[static_cast<size_t>(j)];
        r[static_cast<size_t>(i)] = sum;
    }
}

int PowerAmpStage::solvePorts(std::array<double, ports>& p, int maxIterations, double tolerance)
{
    for (int i = 0; i < ports; ++i)
        p[static_cast<size_t>(i)] = V[static_cast<size_t>(i)];
    previousIterate = p;

    const double Y = tubeCurrentScale;
    const double X = kneeCoefficient;
    int iteration = 0;
    while (iteration < maxIterations)
    {
        ++iteration;
        double J[ports][ports];
        double F[ports];
        for (int i = 0; i < ports; ++i)
        {
            for (int j = 0; j < ports; ++j)
                J[i][j] = networkReduction.S[i * ports + j];
            F[i] = r[static_cast<size_t>(i)];
        }
        J[0][0] += inA0;
        F[0] -= inSource;

        // Each side leaves its plate with i = Y T(d + bias) KN(X v); the clamp
        // diodes feed the plate below plateFloor and drain it above plateCeiling.
        const double d = p[0] - p[1];
        const struct
        {
            int n;
            const PwlTable* table;
            double bias;
        } sides[2] = {{2, sideATable, biasA}, {3, sideBTable, biasB}};
        for (const auto& side : sides)
        {
            const double v = p[static_cast<size_t>(side.n)];
            double gSlope, knSlope, lowSlope, highSlope;
            const double g = side.table->evaluate(d + side.bias, gSlope);
            const double kn = kneeTable->evaluate(X * v, knSlope);
            const double iLow = DiodeTable.evaluate(plateFloor - v, lowSlope);
            const double iHigh = DiodeTable.evaluate(v - plateCeiling, highSlope);
            const double current = Y * g * kn;
            const double a = Y * gSlope * kn;
            const double b = Y * g * X * knSlope + lowSlope + highSlope;
            J[side.n][0] += a;
            J[side.n][1] -= a;
            J[side.n][side.n] += b;
            F[side.n] += a * d + b * v - current + iLow - iHigh;
        }

        // Forward elimination with rows 0..3, no row exchange.
        for (int k = 0; k < ports - 1; ++k)
            for (int i = k + 1; i < ports; ++i)
            {
                const double f = J[i][k] / J[k][k];
                if (f == 0.0)
                    continue;
                for (int j = k + 1; j < ports; ++j)
                    J[i][j] -= f * J[k][j];
                F[i] -= f * F[k];
            }

        // Output node and speaker load together, then back substitution.
        p[4] = speaker.solveOutput(J[4][4], F[4]);
        for (int k = ports - 2; k >= 0; --k)
        {
            double sum = F[k];
            for (int j = k + 1; j < ports; ++j)
                sum -= J[k][j] * p[static_cast<size_t>(j)];
            p[static_cast<size_t>(k)] = sum / J[k][k];
        }

        bool converged = true;
        for (int i = 0; i < ports; ++i)
            converged = converged && std::fabs(p[static_cast<size_t>(i)] -
                                               previousIterate[static_cast<size_t>(i)]) <= tolerance;
        previousIterate = p;
        if (converged)
            break;
    }
    return iteration;
}

void PowerAmpStage::recoverState(const std::array<double, ports>& p)
{
    for (int i = 0; i < inner; ++i)
    {
        double sum = w[static_cast<size_t>(i)];
        for (int j = 0; j < ports; ++j)
            sum -= networkReduction.X[i * ports + j] * p[static_cast<size_t>(j)];
        V[static_cast<size_t>(ports + i)] = sum;
    }
    speaker.finishSample();
    for (int i = 0; i < ports; ++i)
        V[static_cast<size_t>(i)] = p[static_cast<size_t>(i)];
    inPrevNode = p[0];
}

double PowerAmpStage::processSample(double input, int32_t maxIterations, float tolerance)
{
    // A non-finite sample from upstream would stay in the state for good.
    const double drive = std::isfinite(input) ? inputTrim * masterGain * input : 0.0;
    inSource = inA1 * inPrevNode + inB1 * inPrevInput + inB0 * drive;
    inPrevInput = drive;

    reduceHistory();
    speaker.beginSample();

    std::array<double, ports> p{};
    lastIterations = solvePorts(p, maxIterations, static_cast<double>(tolerance));
    recoverState(p);
    return p[4] * levelGain;
}
