// The gate alone on the generated DI tracks, over the thresholds a player
// would try: from where the pickup's noise (the single-coil's hum at -60
// dBFS RMS, its peaks about 12 dB higher; the humbucker's hiss) no longer
// holds it open in the rests, up to where the playing no longer keeps it
// open without chattering. The figures of the README's gate advice.

#include "DiMeasures.h"
#include "GuitarDi.h"
#include "gate/NoiseGate.h"

#include <gtest/gtest.h>

namespace
{
struct GateRun
{
    bool shutInEveryRest = true; // closed all through every rest from 0.5 s after it begins
    bool heldWhole = true;       // open through the first 1.5 s of every held note and chord
    int chatter = 0;
};

GateRun run(const GuitarDi::Track& di, double thresholdDb)
{
    NoiseGate gate;
    gate.prepare(di.sampleRate);
    gate.setThreshold(thresholdDb);
    gate.setRelease(0.1);
    DiMeasures::GateTimeline timeline;
    std::vector<bool> open(di.samples.size());
    bool was = true;
    for (size_t n = 0; n < di.samples.size(); ++n)
    {
        gate.next(std::abs(static_cast<double>(di.samples[n])));
        open[n] = gate.isOpen();
        if (open[n] != was)
            (open[n] ? timeline.opens : timeline.closes).push_back(static_cast<double>(n) / di.sampleRate);
        was = open[n];
    }
    GateRun r;
    const auto at = [&](double t) { return static_cast<size_t>(t * di.sampleRate); };
    for (const auto& s : di.sections)
    {
        if (s.kind == GuitarDi::Kind::rest)
            for (size_t n = at(s.start + DiMeasures::restSettleSeconds); n < at(s.end); ++n)
                r.shutInEveryRest = r.shutInEveryRest && !open[n];
        if (s.kind == GuitarDi::Kind::heldChord || s.kind == GuitarDi::Kind::heldNote)
            for (size_t n = at(s.start + 0.005); n < at(s.start + 1.5); ++n)
                r.heldWhole = r.heldWhole && open[n];
    }
    r.chatter = DiMeasures::chatter(di, timeline);
    return r;
}
} // namespace

TEST(GateOnGuitar, shutsAboveThePickupsNoiseAndHoldsThePlayingBelowItsDecay)
{
    struct Case
    {
        GuitarDi::Pickup pickup;
        double thresholdDb;
        bool shut;   // in every settled rest
        bool held;   // the held note and chord whole for 1.5 s
        bool steady; // no opening or closing the playing does not explain
    };
    using P = GuitarDi::Pickup;
    const Case cases[] = {
        {P::singleCoil, -60.0, false, true, true}, // the hum's peaks hold it open
        {P::singleCoil, -46.0, false, true, true},
        {P::singleCoil, -44.0, true, true, true},
        {P::singleCoil, -40.0, true, true, true}, // the factory presets' threshold
        {P::singleCoil, -32.0, true, true, true},
        {P::singleCoil, -24.0, true, true, false}, // the playing's quieter moments shut it
        {P::humbucker, -60.0, false, true, true},  // the hiss's peaks hold it open
        {P::humbucker, -56.0, true, true, true},
        {P::humbucker, -40.0, true, true, true},
        {P::humbucker, -32.0, true, true, true},
        {P::humbucker, -28.0, true, true, false}, // as above, a quieter guitar sooner
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << GuitarDi::nameOf(c.pickup) << " at " << c.thresholdDb << " dB");
        const auto r = run(GuitarDi::make(c.pickup), c.thresholdDb);
        EXPECT_EQ(r.shutInEveryRest, c.shut);
        EXPECT_EQ(r.heldWhole, c.held);
        EXPECT_EQ(r.chatter == 0, c.steady) << r.chatter;
    }
}
