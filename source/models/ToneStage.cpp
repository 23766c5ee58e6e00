/*
 * Turns component values and the tone setting into the factors in lu and the four response columns
 * that processSample scales and adds. G and C must be stamped before A is factored, and the
 * columns need the finished factors. The node voltages x are left alone, so the state carries over
 * when a control moves.
 */
#include "ToneStage.h"

#include "MatrixKernels.h"
#include "NetlistStamp.h"

namespace
{
constexpr double opAmpGain = 300000.0;
constexpr double opAmpOutputConductance = 0.1; // S
constexpr double opAmpInputConductance = 2e-7; // S, 0 - 1
constexpr double potConductance = 5e-5;        // S, 1 / 20 kOhm
} // namespace

template <typename T> void ToneStageOf<T>::configure(const Elements& e, double tone, double sampleRate)
{
    // Keeps both pot halves finite: tone 0 becomes 0.001, which gives 5e-5 / 0.001 = 0.05 S rather
    // than a division by zero.
    const double t = tone < 0.001 ? 0.001 : (tone > 0.999 ? 0.999 : tone);

    double G[5][5] = {};
    double C[5][5] = {};
    stamp(G, 0, 1, opAmpInputConductance);
    stamp(G, 0, 3, potConductance / t);
    stamp(G, 1, 3, potConductance / (1.0 - t));
    stamp(G, 1, 2, e.feedbackConductance);
    stamp(C, 1, 2, e.feedbackCapacitance);
    stamp(C, 3, 4, e.toneCapacitance);
    G[4][4] += e.toneConductance;
    G[2][2] += opAmpOutputConductance;
    // The output current is 0.1 * (x2 - 300000 * (x0 - x1)), a controlled source that makes G
    // asymmetric.
    G[2][0] -= opAmpOutputConductance * opAmpGain;
    G[2][1] += opAmpOutputConductance * opAmpGain;
    if (sampleRate == 0.0)
        regularizeDiagonal(&G[0][0], 5, 5, 1e-12);

    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
        {
            lu[i][j] = G[i][j] + sampleRate * C[i][j];
            history[i][j] = sampleRate * C[i][j];
        }
    gi = e.inputConductance;
    fsCs = sampleRate * e.shuntCapacitance;
    // These terms join A after history is filled, so the shunt column below has to add fsCs
    // itself.
    lu[0][0] += gi + e.shuntConductance + fsCs;
    croutFactor(&lu[0][0], 5, 5);

    // One-step map: A^-1 times the source of each state term. The capacitors
    // are two-terminal, so history column 2 is minus column 1 and column 4
    // minus column 3.
    double input[5] = {gi, 0.0, 0.0, 0.0, 0.0};
    double shunt[5] = {fsCs + history[0][0], history[1][0], history[2][0], history[3][0], history[4][0]};
    double feedback[5] = {history[0][1], history[1][1], history[2][1], history[3][1], history[4][1]};
    double toneLeg[5] = {history[0][3], history[1][3], history[2][3], history[3][3], history[4][3]};
    substitute(input, step[0]);
    substitute(shunt, step[1]);
    substitute(feedback, step[2]);
    substitute(toneLeg, step[3]);
    clampLow = -2.6;
    clampHigh = 2.4;
}

template struct ToneStageOf<double>;
