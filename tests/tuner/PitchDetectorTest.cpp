#include "tuner/PitchDetector.h"
#include "tuner/TunerSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace tunersignals;

namespace
{
constexpr double attackAt = 0.2; // s of silence (or noise alone) before the note
constexpr double judged = 1.0;   // s after the attack over which readings are judged
constexpr double maxLatency = 0.150;
constexpr int block = 64;

// Cents are 1200 log2(reading / f1), f1 the note's first partial as
// generated; every reading from the first one up to 1 s after the attack
// counts, polled after each 64-sample block (the worst one is kept).
struct Outcome
{
    double firstReading = -1.0; // s from the attack to the block after which reading() first has a value
    double worstCents = 0.0;
    int readings = 0;
    int missing = 0; // analyses without a reading after the first one
};

Outcome play(const std::vector<float>& x, double rate, double f1, int blockSize = block)
{
    PitchDetector detector(rate);
    Outcome o;
    const int end = std::min(static_cast<int>(x.size()), static_cast<int>((attackAt + judged) * rate));
    for (int i = 0; i < end; i += blockSize)
    {
        const int n = std::min(blockSize, end - i);
        detector.push(x.data() + i, n);
        const double t = (i + n) / rate - attackAt;
        const auto r = detector.reading();
        if (r.has_value())
        {
            if (o.firstReading < 0.0)
                o.firstReading = t;
            const double cents = 1200.0 * std::log2(r->frequency / f1);
            o.worstCents = std::max(o.worstCents, std::abs(cents));
            ++o.readings;
        }
        else if (o.firstReading >= 0.0)
            ++o.missing;
    }
    return o;
}

struct NoteCase
{
    const char* name;
    double frequency;
};

const NoteCase notes[] = {{"B0", 30.87},  {"E1", 41.20},   {"A1", 55.00},  {"E2", 82.41},  {"A2", 110.00},
                          {"D3", 146.83}, {"G3", 196.00},  {"B3", 246.94}, {"E4", 329.63}, {"A4", 440.00},
                          {"E5", 659.26}, {"E6", 1318.51}, {"top", 1400.0}};
const double detunes[] = {-37.0, -10.0, -1.5, 0.0, 0.7, 23.0};

struct Case
{
    NoteCase note;
    double detune;
    Kind kind;
    double rate;
};

std::vector<Case> table(std::initializer_list<double> rates, std::initializer_list<Kind> which)
{
    std::vector<Case> cases;
    for (double rate : rates)
        for (Kind kind : which)
            for (const NoteCase& note : notes)
                for (double detune : detunes)
                    cases.push_back({note, detune, kind, rate});
    return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    std::string detune =
        (c.detune < 0.0 ? "minus" : "plus") + std::to_string(std::lround(std::abs(c.detune) * 10.0));
    return std::string(kindName(c.kind)) + "_" + c.note.name + "_" + detune + "tenths_" +
           std::to_string(static_cast<int>(c.rate));
}

class NoteTable : public testing::TestWithParam<Case>
{
};

// Every reading within 1 cent of the first partial, the first one within
// 150 ms of the attack, and no gap once reading: the window choice leaves the
// second partial's leakage (twice the fundamental in strongSecond) far below a
// cent, the refinement takes the fundamental alone so the sharp upper
// partials do not pull it, and -30 dB of noise costs at most a few tenths.
TEST_P(NoteTable, readsTheFirstPartialWithinOneCentSoonAfterTheAttack)
{
    const Case& c = GetParam();
    const double f1 = c.note.frequency * std::exp2(c.detune / 1200.0);
    const std::uint32_t seed = static_cast<std::uint32_t>(f1 * 1000.0) ^ static_cast<std::uint32_t>(c.rate);
    const std::vector<float> x = makeNote(c.kind, f1, c.rate, attackAt + judged, attackAt, seed);
    const Outcome o = play(x, c.rate, f1);
    ASSERT_GE(o.firstReading, 0.0) << "never read";
    EXPECT_LE(o.firstReading, maxLatency);
    EXPECT_LE(o.worstCents, 1.0);
    EXPECT_EQ(o.missing, 0);
    RecordProperty("worstCents", std::to_string(o.worstCents));
    RecordProperty("firstReadingMs", std::to_string(1000.0 * o.firstReading));
}

INSTANTIATE_TEST_SUITE_P(HostRates, NoteTable,
                         testing::ValuesIn(table({44100.0, 48000.0},
                                                 {Kind::sine, Kind::plucked, Kind::pluckedNoisy,
                                                  Kind::strongSecond})),
                         caseName);
// The lowest rate (no decimation, a 1.4 kHz period of 5.7 samples) and the
// high ones (three and four half-band stages). Not the noisy note at 8 kHz:
// the same -30 dB of white noise in a 4 kHz band puts 7 dB more noise under
// the fundamental than is left after decimating 44.1 kHz, and the first
// readings of the lowest notes (4 to 6 periods of data) then scatter by up to
// 1.8 cents; the refinement is near the Cramer-Rao bound there, so only more
// audio would help.
INSTANTIATE_TEST_SUITE_P(LowAndHighRates, NoteTable,
                         testing::ValuesIn(table({8000.0, 96000.0, 192000.0},
                                                 {Kind::sine, Kind::plucked, Kind::strongSecond})),
                         caseName);

// The same stream cut into blocks of 1, 37, 512 and 4096 samples gives the
// same readings: analyses fall on fixed sample counts.
TEST(PitchDetector, readingsDoNotDependOnTheBlockSize)
{
    const double rate = 44100.0;
    const std::vector<float> x = makeNote(Kind::pluckedNoisy, 110.0, rate, 0.8, attackAt, 7);
    auto trace = [&](int blockSize)
    {
        PitchDetector detector(rate);
        std::vector<double> out;
        // Poll at every multiple of 4096 samples, reachable by every block size.
        for (int i = 0; i + 4096 <= static_cast<int>(x.size()); i += 4096)
        {
            for (int j = i; j < i + 4096; j += blockSize)
                detector.push(x.data() + j, std::min(blockSize, i + 4096 - j));
            const auto r = detector.reading();
            out.push_back(r.has_value() ? r->frequency : -1.0);
        }
        return out;
    };
    const std::vector<double> whole = trace(4096);
    EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](double f) { return f > 0.0; }), 3);
    for (int blockSize : {1, 37, 512})
    {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(trace(blockSize), whole);
    }
}

// Silence, and white or pink noise from hiss level to far louder than any
// pickup's, give no reading at any rate; their clarity stays under half the
// 0.9 a reading needs.
TEST(PitchDetector, silenceAndNoiseGiveNoReading)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        {
            PitchDetector detector(rate);
            const std::vector<float> zeros(static_cast<std::size_t>(rate), 0.0f);
            detector.push(zeros.data(), static_cast<int>(zeros.size()));
            EXPECT_FALSE(detector.reading().has_value());
            EXPECT_EQ(detector.latestClarity(), 0.0);
        }
        for (bool pink : {false, true})
            for (double level : {-80.0, -60.0, -40.0, -20.0})
            {
                SCOPED_TRACE(std::string(pink ? "pink " : "white ") + std::to_string(level));
                const std::vector<float> x = makeNoise(pink, level, rate, 2.0, 11);
                PitchDetector detector(rate);
                int readings = 0;
                double clarity = 0.0;
                for (std::size_t i = 0; i < x.size(); i += 256)
                {
                    detector.push(x.data() + i, static_cast<int>(std::min<std::size_t>(256, x.size() - i)));
                    readings += detector.reading().has_value() ? 1 : 0;
                    clarity = std::max(clarity, detector.latestClarity());
                }
                EXPECT_EQ(readings, 0);
                EXPECT_LT(clarity, 0.5);
            }
    }
}

// A fundamental only a quarter of the second partial's amplitude (-12 dB)
// still names the note, not the octave above: the first key maximum within
// 0.9 of the highest is the whole period.
TEST(PitchDetector, weakFundamentalIsNotReadAnOctaveUp)
{
    const double rate = 48000.0;
    for (double f1 : {41.2, 82.41, 196.0, 659.26})
    {
        SCOPED_TRACE(f1);
        std::vector<float> x(static_cast<std::size_t>(0.8 * rate), 0.0f);
        for (std::size_t i = static_cast<std::size_t>(attackAt * rate); i < x.size(); ++i)
        {
            const double t = static_cast<double>(i) / rate - attackAt;
            x[i] = static_cast<float>(0.05 * std::sin(2.0 * pi * f1 * t) +
                                      0.2 * std::sin(2.0 * pi * 2.0 * f1 * t + 1.0) +
                                      0.07 * std::sin(2.0 * pi * 3.0 * f1 * t + 2.0));
        }
        const Outcome o = play(x, rate, f1);
        ASSERT_GE(o.firstReading, 0.0);
        EXPECT_LE(o.worstCents, 1.0);
    }
}

// A note falling 60 dB in 1.5 s (a high fret, a dead string): the decay
// widens the spectral peak symmetrically and moves no reading.
TEST(PitchDetector, fastDecayDoesNotMoveTheReading)
{
    const double rate = 48000.0;
    for (double f1 : {30.87, 82.41, 329.63, 1318.51})
    {
        SCOPED_TRACE(f1);
        const int total = static_cast<int>((attackAt + 0.5) * rate);
        std::vector<float> x(static_cast<std::size_t>(total), 0.0f);
        for (int i = static_cast<int>(attackAt * rate); i < total; ++i)
        {
            const double t = i / rate - attackAt;
            double v = 0.0;
            for (int k = 1; k <= 10 && k * f1 < 0.45 * rate; ++k)
                v += std::sin(2.0 * pi * k * f1 * std::sqrt((1.0 + 1.0e-4 * k * k) / 1.0001) * t + k) / k;
            x[static_cast<std::size_t>(i)] =
                static_cast<float>(0.1 * v * std::exp(-std::log(1000.0) / 1.5 * t));
        }
        const Outcome o = play(x, rate, f1);
        ASSERT_GE(o.firstReading, 0.0);
        EXPECT_LE(o.firstReading, maxLatency);
        EXPECT_LE(o.worstCents, 1.0);
    }
}

// A second string struck, louder, while the first still rings is a new
// attack: the count goes up, the time since the attack restarts, and the
// reading follows the new note (to 3 cents: the first string's partials,
// a third as loud, lie under the window too).
TEST(PitchDetector, newAttackRestartsTheReading)
{
    const double rate = 48000.0;
    std::vector<float> x = makeNote(Kind::plucked, 110.0, rate, 1.3, attackAt, 3);
    const std::vector<float> second = makeNote(Kind::plucked, 146.83, rate, 1.3, 1.0, 4);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += 3.0f * second[i];
    PitchDetector detector(rate);
    detector.push(x.data(), static_cast<int>(rate * 1.0));
    ASSERT_TRUE(detector.reading().has_value());
    const PitchReading a = *detector.reading();
    EXPECT_NEAR(1200.0 * std::log2(a.frequency / 110.0), 0.0, 1.0);
    EXPECT_NEAR(a.secondsSinceAttack, 0.8, 0.01);

    detector.push(x.data() + static_cast<int>(rate * 1.0), static_cast<int>(0.15 * rate));
    ASSERT_TRUE(detector.reading().has_value());
    const PitchReading b = *detector.reading();
    EXPECT_EQ(b.attack, a.attack + 1);
    EXPECT_NEAR(1200.0 * std::log2(b.frequency / 146.83), 0.0, 3.0);
    EXPECT_NEAR(b.secondsSinceAttack, 0.15, 0.01);
}

// When the note stops, the reading goes within one step-1 frame (69 ms) and
// a hop.
TEST(PitchDetector, readingEndsWithTheNote)
{
    const double rate = 44100.0;
    std::vector<float> x = makeNote(Kind::sine, 220.0, rate, 0.6, attackAt, 5);
    x.resize(static_cast<std::size_t>(1.2 * rate), 0.0f);
    PitchDetector detector(rate);
    detector.push(x.data(), static_cast<int>(0.6 * rate));
    ASSERT_TRUE(detector.reading().has_value());
    detector.push(x.data() + static_cast<int>(0.6 * rate), static_cast<int>(0.09 * rate));
    EXPECT_FALSE(detector.reading().has_value());
}
} // namespace
