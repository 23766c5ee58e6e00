/*
 * Turns a channel choice and knob positions into element values, and from those builds the tube
 * stages and small resistor-capacitor networks of a preamp chain. Control enters at
 * setupPreampCh1Ch2, which computes the components once and hands configurePreampChannel two
 * callbacks, one filling the layout for a given k and one walking the chain. Both topologies share
 * the input, three triodes, tone stack, volume and output; they differ in the network between the
 * first two tubes, and one adds a follower.
 */
#include "PreampCh1Ch2.h"

#include "LinearNetwork.h"
#include "PreampKernels.h"
#include "Taper.h"

namespace
{
constexpr double pF = 1e-12;
constexpr double nF = 1e-9;
constexpr double uF = 1e-6;
constexpr double kOhm = 1e3;
constexpr double MOhm = 1e6;

// Resistances come in as ohms and are stored as reciprocals, so plateLoad and cathodeR must be
// nonzero: 100 kOhm becomes 1e-5 S. The last three capacitances are the same for every triode
// built here.
TriodeParams triode(double Vb, double plateLoad, double cathodeR, double cathodeC)
{
    return TriodeParams{Vb, 1.0 / plateLoad, 0.0, 1.0 / cathodeR, cathodeC, 2.3 * pF, 2.4 * pF, 0.9 * pF};
}

// a0 = V1 plate, a4 = V2 grid; a3 is the gain pot's wiper.
LinearNetwork<5> interstageNetworkCh1(const PreampComponentsCh1Ch2& c)
{
    LinearNetwork<5> n;
    n.capacitor(0, 1, 22 * nF);
    n.resistor(1, ground, 640 * kOhm);
    n.resistor(1, 2, 640 * kOhm);
    n.capacitor(1, 2, 1 * nF);
    n.resistor(2, 3, c.gainUpper);
    n.resistor(3, ground, c.gainLower);
    n.resistor(3, 4, 45 * kOhm);
    n.resistor(4, ground, 1 * MOhm);
    return n;
}

// b0 = V1 plate, b2 = V2 grid on the gain pot's wiper.
LinearNetwork<3> interstageNetworkCh2(const PreampComponentsCh1Ch2& c)
{
    LinearNetwork<3> n;
    n.capacitor(0, 1, 22 * nF);
    n.resistor(1, 2, c.gainUpper);
    n.resistor(2, ground, c.gainLower);
    return n;
}

// t0 drive, t1 treble pot top, t2 slope node, t3 treble pot bottom,
// t4 bass/middle junction, t5 treble wiper (the output).
LinearNetwork<6> toneStackNetworkCh1Ch2(const PreampComponentsCh1Ch2& c)
{
    LinearNetwork<6> n;
    n.capacitor(0, 1, c.ch2 ? 47 * pF : 470 * pF);
    n.resistor(0, 2, c.ch2 ? 100 * kOhm : 33 * kOhm);
    n.capacitor(2, 3, 22 * nF);
    n.capacitor(2, 4, 22 * nF);
    n.resistor(1, 5, c.trebleUpper);
    n.resistor(5, 3, c.trebleLower);
    n.resistor(3, 4, c.bassLeg);
    n.resistor(4, ground, c.lowerLeg);
    // Lies in parallel with lowerLeg, so t4 stays below 10 kOhm to ground wherever the bass pot
    // stands: a 500 kOhm leg gives about 9.8 kOhm.
    if (c.ch2)
        n.resistor(4, ground, 10 * kOhm);
    return n;
}

// u0 = tone output, u1 = V3 grid on the volume wiper.
LinearNetwork<2> volumeNetworkCh1Ch2(const PreampComponentsCh1Ch2& c)
{
    LinearNetwork<2> n;
    n.resistor(0, 1, c.volumeUpper);
    n.resistor(1, ground, c.volumeLower);
    return n;
}

// o0 = V3 plate, o1 = output.
LinearNetwork<2> outputNetworkCh1Ch2()
{
    LinearNetwork<2> n;
    n.capacitor(0, 1, 0.1 * uF);
    n.resistor(1, ground, 1 * MOhm);
    return n;
}

// Fills only the sections of the topology c describes; the other topology's interstage section,
// and the follower on channel 1, are left as they were in l.
void buildSections(const PreampComponentsCh1Ch2& c, double k, PreampLayoutCh1Ch2& l)
{
    buildInputNetwork(c.input, k, l.input);
    buildTriode(c.v1, k, l.v1);
    buildTriode(c.v2, k, l.v2);
    buildTriode(c.v3, k, l.v3);
    if (c.ch2)
    {
        buildSection(interstageNetworkCh2(c), k, l.interstageCh2);
        buildFollower(c.follower, k, l.follower);
    }
    else
    {
        buildSection(interstageNetworkCh1(c), k, l.interstageCh1);
    }
    buildSection(toneStackNetworkCh1Ch2(c), k, l.toneStack);
    buildSection(volumeNetworkCh1Ch2(c), k, l.volume);
    buildSection(outputNetworkCh1Ch2(), k, l.output);
}

// The channel's kernels (PreampKernels.h).
struct CircuitCh1Ch2
{
    using Layout = PreampLayoutCh1Ch2;
    template <typename L, typename F> static decltype(auto) visit(L& l, int32_t topologyMode, F&& f)
    {
        return visitChainCh1Ch2(l, topologyMode, f);
    }
};
} // namespace

// Each pot is split at its wiper into two legs that add up to its full value: a tapered volume of
// 0.1 gives 900 kOhm above and 100 kOhm below.
PreampComponentsCh1Ch2 preampComponentsCh1Ch2(bool ch2, double gain, double bass, double middle,
                                              double treble, double volume)
{
    const double g = AudioTaper.evaluate(gain);
    const double b = AudioTaper.evaluate(bass);
    const double v = AudioTaper.evaluate(volume);

    // Value-initialised because the channel 1 branch never assigns follower.
    PreampComponentsCh1Ch2 c{};
    c.ch2 = ch2;
    c.volumeUpper = (1.0 - v) * MOhm;
    c.volumeLower = v * MOhm;
    if (!ch2)
    {
        const double tr = treble, m = middle;
        c.input = InputParams{0.0, 10 * nF, 1.0 / MOhm, 0.0};
        c.v1 = triode(300.0, 100 * kOhm, 800.0, 0.0);
        c.v2 = triode(300.0, 100 * kOhm, 1260.0, 0.2 * uF);
        c.v3 = triode(300.0, 100 * kOhm, 3 * kOhm, 0.0);
        c.gainUpper = (1.0 - g) * MOhm;
        c.gainLower = g * MOhm;
        c.trebleUpper = (1.0 - tr) * 250 * kOhm;
        c.trebleLower = tr * 250 * kOhm;
        // The middle pot's upper part is in series with the bass resistance and its lower part
        // goes to ground, so m = 0.4 puts 15 kOhm here and 10 kOhm in lowerLeg.
        c.bassLeg = b * MOhm + (1.0 - m) * 25 * kOhm;
        c.lowerLeg = m * 25 * kOhm;
    }
    else
    {
        // Treble is tapered on this channel but linear on the other, and middle does not enter
        // this branch.
        const double tr = AudioTaper.evaluate(treble);
        c.input = InputParams{1.0 / (34 * kOhm), 0.0, 0.0, 0.0};
        c.v1 = triode(348.0, 47 * kOhm, 4.7 * kOhm, 1 * uF);
        c.v2 = triode(348.0, 100 * kOhm, 1.5 * kOhm, 1 * uF);
        c.follower = FollowerParams{358.0, 1.0 / (56 * kOhm), 0.0, 2.3 * pF, 2.4 * pF, 0.9 * pF};
        c.v3 = triode(358.0, 100 * kOhm, 3 * kOhm, 0.0);
        c.gainUpper = (1.0 - g) * 500 * kOhm;
        c.gainLower = g * 500 * kOhm;
        c.trebleUpper = (1.0 - tr) * MOhm;
        c.trebleLower = tr * MOhm;
        // The bass pot works as a divider around t4: raising b lengthens this leg and shortens
        // lowerLeg by the same amount.
        c.bassLeg = b * MOhm;
        c.lowerLeg = (1.0 - b) * MOhm;
    }
    return c;
}

void setupPreampCh1Ch2(const PreampChannel& channel, const PreampKnobPositions& knobs, double sampleRate,
                       PreampStage& stage, bool fullRebuild)
{
    const int32_t mode = channel.topology;
    // Any mode other than 1 takes the channel 1 component values.
    const bool ch2 = mode == 1;
    const PreampComponentsCh1Ch2 c =
        preampComponentsCh1Ch2(ch2, knobs.gain, knobs.bass, knobs.middle, knobs.treble, knobs.volume);

    // The running state belongs to one topology: anything else starts afresh.
    const bool full = fullRebuild || !stage.holdsLayout<PreampLayoutCh1Ch2>() || stage.topologyMode != mode;
    // Must follow the computation of full, which compares against the previous mode; assigned
    // earlier, a topology change would go unnoticed and the old circuit's state would be kept.
    stage.topologyMode = mode;

    configurePreampChannel<PreampLayoutCh1Ch2>(
        stage, full, sampleRate, [&](double k, PreampLayoutCh1Ch2& l) { buildSections(c, k, l); },
        [mode](PreampLayoutCh1Ch2& l, auto&& f) { return visitChainCh1Ch2(l, mode, f); });
    PreampKernels<CircuitCh1Ch2>::install(stage);
}
