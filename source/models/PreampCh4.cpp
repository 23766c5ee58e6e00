#include "PreampCh4.h"

#include "LinearNetwork.h"
#include "PreampKernels.h"
#include "Taper.h"

namespace
{
// Capacitances are written in farads, resistances in ohms.
constexpr double kOhm = 1e3;
constexpr double MOhm = 1e6;

constexpr TriodeParams triode(double Vb, double plateLoad, double Cp, double cathodeR, double cathodeC)
{
    return TriodeParams{Vb, 1.0 / plateLoad, Cp, 1.0 / cathodeR, cathodeC, 2.3e-12, 2.4e-12, 0.9e-12};
}

// 68 kOhm from the input straight to T1's grid: the same in both passes.
constexpr InputParams inputCh4{1.0 / (68 * kOhm), 0.0, 0.0, 0.0};
constexpr TriodeParams t1Ch4 = triode(301.0, 220 * kOhm, 0.0, 1.8 * kOhm, 0.47e-6);
constexpr TriodeParams t2Ch4 = triode(296.0, 100 * kOhm, 0.0, 1.8 * kOhm, 1e-6);
constexpr TriodeParams t3Ch4 = triode(296.0, 100 * kOhm, 1e-9, 39 * kOhm, 0.0);
constexpr TriodeParams t4Ch4 = triode(311.0, 220 * kOhm, 0.0, 1.8 * kOhm, 1e-6);
// Plate on the 311 V supply, 100 kOhm cathode load.
constexpr FollowerParams followerCh4{311.0, 1.0 / (100 * kOhm), 0.0, 2.3e-12, 2.4e-12, 0.9e-12};

// Node 0 = T1 plate, 2 the gain pot's top, 3 its wiper, 4 = T2 grid. The 1 nF
// across the upper part of the pot lets the highs past it at low gain.
LinearNetwork<5> gainNetworkCh4(const PreampComponentsCh4& c)
{
    LinearNetwork<5> n;
    n.capacitor(0, 1, 47e-9);
    n.resistor(1, 2, 680 * kOhm);
    n.capacitor(1, 2, 2.2e-9);
    n.resistor(2, 3, c.gainUpper);
    n.capacitor(2, 3, 1e-9);
    n.resistor(3, ground, c.gainLower);
    n.resistor(3, 4, 470 * kOhm);
    return n;
}

// Node 0 = T2 plate, 2 = T3 grid (1.1 MOhm grid leak).
LinearNetwork<3> coupling23NetworkCh4()
{
    LinearNetwork<3> n;
    n.capacitor(0, 1, 22e-9);
    n.resistor(1, 2, 470 * kOhm);
    n.resistor(2, ground, 1.1 * MOhm);
    return n;
}

// Node 0 = T3 plate, 2 = T4 grid: 330 kOhm / 220 kOhm divider after 22 nF.
LinearNetwork<3> coupling34NetworkCh4()
{
    LinearNetwork<3> n;
    n.capacitor(0, 1, 22e-9);
    n.resistor(1, ground, 330 * kOhm);
    n.resistor(1, 2, 220 * kOhm);
    return n;
}

void buildSections(const PreampComponentsCh4& c, double k, PreampLayoutCh4& l)
{
    buildInputNetwork(inputCh4, k, l.input);
    buildTriode(t1Ch4, k, l.t1);
    buildSection(gainNetworkCh4(c), k, l.gainNetwork);
    buildTriode(t2Ch4, k, l.t2);
    buildSection(coupling23NetworkCh4(), k, l.coupling23);
    buildTriode(t3Ch4, k, l.t3);
    buildSection(coupling34NetworkCh4(), k, l.coupling34);
    buildTriode(t4Ch4, k, l.t4);
    buildFollower(followerCh4, k, l.follower);
    buildToneStack7(toneStackParamsCh4, c.bass, c.middle, c.treble, k, l.toneStack);
}

// The channel's kernels (PreampKernels.h).
struct CircuitCh4
{
    using Layout = PreampLayoutCh4;
    template <typename L, typename F> static decltype(auto) visit(L& l, int32_t, F&& f)
    {
        return visitChainCh4(l, f);
    }
};
} // namespace

// 47 kOhm slope, 250 kOhm treble, 1 MOhm bass and 50 kOhm middle pots, 680 pF
// and two 22 nF capacitors, 500 kOhm load at t6.
const ToneStack7Params toneStackParamsCh4{1.0 / (47 * kOhm),
                                          1.0 / (250 * kOhm),
                                          1.0 / MOhm,
                                          1.0 / (50 * kOhm),
                                          1.0 / (500 * kOhm),
                                          680e-12,
                                          22e-9,
                                          22e-9};

PreampComponentsCh4 preampComponentsCh4(double gain, double bass, double middle, double treble)
{
    const double g = AudioTaper.evaluate(gain);
    PreampComponentsCh4 c{};
    c.gainUpper = (1.0 - g) * MOhm;
    c.gainLower = g * MOhm;
    c.bass = AudioTaper.evaluate(bass);
    c.middle = middle;
    c.treble = treble;
    return c;
}

void setupPreampCh4(const PreampChannel&, const PreampKnobPositions& knobs, double sampleRate,
                    PreampStage& stage, bool fullRebuild)
{
    const PreampComponentsCh4 c = preampComponentsCh4(knobs.gain, knobs.bass, knobs.middle, knobs.treble);

    // A refresh that finds no "CH4" state to run on starts afresh.
    configurePreampChannel<PreampLayoutCh4>(
        stage, fullRebuild || !stage.holdsLayout<PreampLayoutCh4>(), sampleRate,
        [&](double k, PreampLayoutCh4& l) { buildSections(c, k, l); },
        [](PreampLayoutCh4& l, auto&& f) { return visitChainCh4(l, f); });
    stage.topologyMode = 0;
    PreampKernels<CircuitCh4>::install(stage);
}
