#include "ToneStage.h"

#include "MatrixKernels.h"

namespace
{
constexpr double opAmpGain = 300000.0;
constexpr double opAmpOutputConductance = 0.1; // S
constexpr double opAmpInputConductance = 2e-7; // S, 0 - 1
constexpr double potConductance = 5e-5;        // S, 1 / 20 kOhm

void stamp(double (&m)[5][5], int a, int b, double value)
{
    m[a][a] += value;
    m[b][b] += value;
    m[a][b] -= value;
    m[b][a] -= value;
}
} // namespace

void ToneStage::configure(const Elements& e, double tone, double sampleRate)
{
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
    lu[0][0] += gi + e.shuntConductance + fsCs;
    croutFactor(&lu[0][0], 5, 5);
    clampLow = -2.6;
    clampHigh = 2.4;
}
