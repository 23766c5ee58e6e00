#include "PreampCh3.h"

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

// i0 behind 0.1 uF from the input, 1 MOhm grid leak to ground.
constexpr InputParams inputCh3{0.0, 0.1e-6, 1.0 / MOhm, 0.0};
constexpr TriodeParams v1Ch3 = triode(353.0, 100 * kOhm, 0.0, 1.5 * kOhm, 10e-9);
constexpr TriodeParams v2Ch3 = triode(353.0, 330 * kOhm, 0.0, 3.3 * kOhm, 47e-9);
constexpr TriodeParams v3Ch3 = triode(374.0, 330 * kOhm, 500e-12, 3.3 * kOhm, 0.0);
constexpr TriodeParams v4Ch3 = triode(374.0, 100 * kOhm, 100e-12, 2 * kOhm, 1e-6);

// i0 -> V1 grid: 51 kOhm grid stopper.
LinearNetwork<2> gridStopperNetworkCh3()
{
    LinearNetwork<2> n;
    n.resistor(0, 1, 51 * kOhm);
    return n;
}

// c0 = V1 plate, c3 the gain pot's wiper, c4 = V2 grid.
LinearNetwork<5> interstage1NetworkCh3(const PreampComponentsCh3& c)
{
    LinearNetwork<5> n;
    n.capacitor(0, 1, 22e-9);
    n.resistor(1, ground, 500 * kOhm);
    n.resistor(1, 2, 1 * MOhm);
    n.capacitor(1, 2, 1e-9);
    n.resistor(2, ground, 500 * kOhm);
    n.resistor(2, 3, c.gainUpper);
    n.resistor(3, ground, c.gainLower);
    n.resistor(3, 4, 100 * kOhm);
    return n;
}

// d0 = V2 plate, d4 = V3 grid; 2 nF in series (d2-d3) cuts the lows.
LinearNetwork<5> interstage2NetworkCh3()
{
    LinearNetwork<5> n;
    n.capacitor(0, 1, 22e-9);
    n.resistor(1, ground, 500 * kOhm);
    n.resistor(1, 2, 100 * kOhm);
    n.capacitor(2, 3, 2e-9);
    n.resistor(3, ground, 330 * kOhm);
    n.resistor(3, 4, 200 * kOhm);
    return n;
}

// e0 = V3 plate, e3 = V4 grid.
LinearNetwork<4> interstage3NetworkCh3()
{
    LinearNetwork<4> n;
    n.capacitor(0, 1, 22e-9);
    n.resistor(1, ground, 330 * kOhm);
    n.resistor(1, 2, 330 * kOhm);
    n.resistor(2, ground, 1 * MOhm);
    n.resistor(2, 3, 100 * kOhm);
    return n;
}

// V4 plate -> t0: 47 nF, 1 MOhm from t0 to ground.
LinearNetwork<2> toneCouplingNetworkCh3()
{
    LinearNetwork<2> n;
    n.capacitor(0, 1, 47e-9);
    n.resistor(1, ground, 1 * MOhm);
    return n;
}

void buildSections(const PreampComponentsCh3& c, double k, PreampLayoutCh3& l)
{
    buildInputNetwork(inputCh3, k, l.input);
    buildSection(gridStopperNetworkCh3(), k, l.gridStopper);
    buildTriode(v1Ch3, k, l.v1);
    buildSection(interstage1NetworkCh3(c), k, l.interstage1);
    buildTriode(v2Ch3, k, l.v2);
    buildSection(interstage2NetworkCh3(), k, l.interstage2);
    buildTriode(v3Ch3, k, l.v3);
    buildSection(interstage3NetworkCh3(), k, l.interstage3);
    buildTriode(v4Ch3, k, l.v4);
    buildSection(toneCouplingNetworkCh3(), k, l.toneCoupling);
    buildToneStack7(toneStackParamsCh3, c.bass, c.middle, c.treble, k, l.toneStack);
}

// The channel's kernels (PreampKernels.h).
struct CircuitCh3
{
    using Layout = PreampLayoutCh3;
    template <typename L, typename F> static decltype(auto) visit(L& l, int32_t, F&& f)
    {
        return visitChainCh3(l, f);
    }
};
} // namespace

// 33 kOhm slope, 220 kOhm treble, 1 MOhm bass and 25 kOhm middle pots, 470 pF
// and two 32 nF capacitors; the load at t6 is about 413.1 kOhm.
const ToneStack7Params toneStackParamsCh3{1.0 / 33000.0,         1.0 / 220000.0, 1e-6,  1.0 / 25000.0,
                                          2.4204545454545455e-6, 470e-12,        32e-9, 32e-9};

PreampComponentsCh3 preampComponentsCh3(double gain, double bass, double middle, double treble)
{
    const double g = AudioTaper.evaluate(gain);
    PreampComponentsCh3 c{};
    c.gainUpper = (1.0 - g) * 500 * kOhm;
    c.gainLower = g * 500 * kOhm;
    c.bass = LevelTaper.evaluate(bass);
    c.middle = middle;
    c.treble = treble;
    return c;
}

void setupPreampCh3(const PreampChannel&, const PreampKnobPositions& knobs, double sampleRate,
                    PreampStage& stage, bool fullRebuild)
{
    const PreampComponentsCh3 c = preampComponentsCh3(knobs.gain, knobs.bass, knobs.middle, knobs.treble);

    // A refresh that finds no "CH3" state to run on starts afresh.
    configurePreampChannel<PreampLayoutCh3>(
        stage, fullRebuild || !stage.holdsLayout<PreampLayoutCh3>(), sampleRate,
        [&](double k, PreampLayoutCh3& l) { buildSections(c, k, l); },
        [](PreampLayoutCh3& l, auto&& f) { return visitChainCh3(l, f); });
    PreampKernels<CircuitCh3>::install(stage);
}
