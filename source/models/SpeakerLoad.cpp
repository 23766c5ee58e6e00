#include "SpeakerLoad.h"

#include "LinearNetwork.h"
#include "RisingRoot.h"

#include <cmath>

double LoadPort::shuntVoltageFor(double p4, double guess, double& dShunt) const
{
    double slopeAtRoot = 0.0;
    auto row6 = [&](double e, double& slope, double&)
    {
        double sigmaSlope = 0.0;
        const double sigma = hasShunt ? shunt.evaluate(e, sigmaSlope) : 0.0;
        slope = s11 + sigmaSlope;
        slopeAtRoot = slope;
        return s10 * p4 + s11 * e + sigma - r6;
    };
    // Within 1 nV: the search ends on the root's own segment line.
    const RootSearch r = findRisingRoot(row6, guess, 1e-9, 0.1, 100);
    double slope, scale;
    row6(r.x, slope, scale);
    dShunt = -s10 / slopeAtRoot;
    return r.x;
}

template <typename T> void SpeakerLoadOf<T>::computeValues(double m)
{
    // Conductances and capacitances scale with 1/m, inductances and series
    // resistances with m (float constants widened before scaling).
    auto q = [](float value) { return static_cast<double>(value); };
    SpeakerLoadValues& v = loadValues;
    v.shuntG = q(0.15698586f) / m; // 6.37 ohm
    // 0.15 mH || 100 ohm
    v.section02.g = q(0.01f) / m;
    v.section02.c = q(0.0f) / m;
    v.section02.inductance = q(1.5e-4f) * m;
    v.section02.seriesR = q(0.0f) * m;
    // 8 mH || 300 uF || 100 ohm
    v.section24.g = q(0.01f) / m;
    v.section24.c = q(3e-4f) / m;
    v.section24.inductance = q(0.008f) * m;
    v.section24.seriesR = q(0.0f) * m;
    // 0.35 mH || 10 ohm
    v.section46.g = q(0.1f) / m;
    v.section46.c = q(0.0f) / m;
    v.section46.inductance = q(3.5e-4f) * m;
    v.section46.seriesR = q(0.0f) * m;
    v.bridgeG = q(0.0f) / m;
}

template <typename T> void SpeakerLoadOf<T>::configure(double fs)
{
    LinearNetwork<size> network;
    auto& G = network.G;
    auto& C = network.C;
    const SpeakerLoadValues& v = loadValues;
    network.conductance(0, 2, v.section02.g);
    network.capacitor(0, 2, v.section02.c);
    network.conductance(2, 4, v.section24.g);
    network.capacitor(2, 4, v.section24.c);
    network.conductance(4, 6, v.section46.g);
    network.capacitor(4, 6, v.section46.c);
    network.conductance(0, 6, v.bridgeG);

    // Inductive branch b from node a to node c: its current leaves a and enters c;
    // its row is v_a - v_c - R i - L di/dt = 0.
    auto branch = [&](int a, int b, int c, double inductance, double resistance)
    {
        G[static_cast<size_t>(a * size + b)] = G[static_cast<size_t>(b * size + a)] = 1.0;
        G[static_cast<size_t>(c * size + b)] = G[static_cast<size_t>(b * size + c)] = -1.0;
        G[static_cast<size_t>(b * size + b)] -= resistance;
        C[static_cast<size_t>(b * size + b)] -= inductance;
    };
    branch(0, 1, 2, v.section02.inductance, v.section02.seriesR);
    branch(2, 3, 4, v.section24.inductance, v.section24.seriesR);
    branch(4, 5, 6, v.section46.inductance, v.section46.seriesR);

    buildCompanion(G.data(), C.data(), fs, size, Al.data(), loadHistoryMatrix.data());
    const int ports[2] = {0, size - 1};
    reduceToPorts(Al.data(), ports, loadReduction);

    shuntA0 = v.shuntG;
    shuntA1 = 0.0; // the shunt has no capacitance
}

template <typename T> void SpeakerLoadOf<T>::reset()
{
    W.fill(0.0);
    wl.fill(0.0);
    e = 0.0;
    shuntHistory = 0.0;
    r0 = r6 = 0.0;
}

template <typename T> bool SpeakerLoadOf<T>::stateIsFinite() const
{
    bool finite = std::isfinite(e) && std::isfinite(shuntHistory);
    for (const double w : W)
        finite = finite && std::isfinite(w);
    return finite;
}

template class SpeakerLoadOf<double>;
