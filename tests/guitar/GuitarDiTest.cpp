// The generated DI tracks are what they say: their peak, the pickup's noise
// in the rests (hum and hiss add as powers), and the same samples from the
// same seed.

#include "GuitarDi.h"
#include "DiMeasures.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GuitarDi, peaksAndRestNoiseAreThePickupsOwn)
{
    for (const auto pickup : {GuitarDi::Pickup::singleCoil, GuitarDi::Pickup::humbucker})
    {
        SCOPED_TRACE(GuitarDi::nameOf(pickup));
        const auto noise = GuitarDi::noiseOf(pickup);
        const auto di = GuitarDi::make(pickup);
        const auto m = DiMeasures::measure(di, di.samples);
        EXPECT_NEAR(m.peakDb, noise.peakDb, 0.05);
        const double noiseDb =
            10.0 * std::log10(std::pow(10.0, noise.humRmsDb / 10.0) + std::pow(10.0, noise.hissRmsDb / 10.0));
        EXPECT_NEAR(m.restRmsDb, noiseDb, 0.5); // the loudest rest: the hiss's spread over 1 s
        EXPECT_GT(m.chugDepthDb, 30.0);         // palm mutes die before the next pick
        EXPECT_GT(m.noteDecayDb, 6.0);          // a held string fades
        EXPECT_GT(m.playingRmsDb - m.restRmsDb, 25.0);
    }
}

TEST(GuitarDi, aSeedGivesTheSameTrackAndAnotherSeedAnother)
{
    const auto a = GuitarDi::make(GuitarDi::Pickup::singleCoil, 48000.0, 3);
    EXPECT_EQ(a.samples, GuitarDi::make(GuitarDi::Pickup::singleCoil, 48000.0, 3).samples);
    EXPECT_NE(a.samples, GuitarDi::make(GuitarDi::Pickup::singleCoil, 48000.0, 4).samples);
    EXPECT_EQ(a.samples.size(), static_cast<size_t>(a.sections.back().end * 48000.0));
}
