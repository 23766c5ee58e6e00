#include "ProcessorTestSupport.h"

#include "tuner/TunerSignals.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
JuceRuntime runtime;
using tunersignals::Kind;

// Plays `x` through the processor in blocks of `block` on every channel.
void play(VantoriaAudioProcessor& p, const std::vector<float>& x, int channels, int block,
          std::vector<float>* left = nullptr)
{
    juce::AudioBuffer<float> b(channels, block);
    for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - pos));
        b.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            b.copyFrom(c, 0, x.data() + pos, n);
        process(p, b);
        if (left != nullptr)
            left->insert(left->end(), b.getReadPointer(0), b.getReadPointer(0) + n);
    }
}

// Waits (the analysis runs on its own thread) for a reading of at least
// `reading` analyses; returns the display then.
TunerDisplay settledDisplay(TunerAnalyser& tuner)
{
    TunerDisplay d;
    for (int i = 0; i < 300; ++i)
    {
        d = tuner.display();
        if (d.active && d.reading >= 40)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return d;
}

struct ReadCase
{
    const char* name;
    double rate;
    double referenceA4;
    int midiNote;
    double detuneCents;
    Kind kind;
    const char* noteName;
    int octave;
};

// The tuner reads what the host plays into the processor, at the host's
// rate, against the player's reference, within a cent.
TEST(TunerAnalyser, readsNotesPlayedThroughTheProcessor)
{
    const ReadCase cases[] = {
        {"low E, 48 kHz", 48000.0, 440.0, 40, 0.0, Kind::plucked, "E", 2},
        {"A string 7 cents sharp, 44.1 kHz", 44100.0, 440.0, 45, 7.0, Kind::pluckedNoisy, "A", 2},
        {"high E 12 cents flat, 96 kHz", 96000.0, 440.0, 64, -12.0, Kind::strongSecond, "E", 4},
        {"A4 at 432 Hz reference, 192 kHz", 192000.0, 432.0, 69, 0.0, Kind::plucked, "A", 4},
        {"bass B0, 44.1 kHz", 44100.0, 440.0, 23, 3.0, Kind::plucked, "B", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = makePreparedProcessor(2, c.rate, 256);
        p->setTunerReference(c.referenceA4);
        p->tuner().setListening(true);
        const double f =
            NoteName::frequencyOf(c.midiNote, c.referenceA4) * std::pow(2.0, c.detuneCents / 1200.0);
        const auto note = tunersignals::makeNote(c.kind, f, c.rate, 1.2, 0.05, 7u);
        play(*p, note, 2, 256);

        const auto d = settledDisplay(p->tuner());
        ASSERT_TRUE(d.active);
        EXPECT_STREQ(d.note.name, c.noteName);
        EXPECT_EQ(d.note.octave, c.octave);
        EXPECT_NEAR(d.note.cents, c.detuneCents, 1.0);
        p->tuner().setListening(false);
        EXPECT_FALSE(p->tuner().display().active);
    }
}

TEST(TunerAnalyser, staysBlankOnSilenceAndNoise)
{
    for (const bool noise : {false, true})
    {
        SCOPED_TRACE(noise ? "pink noise at -30 dBFS" : "silence");
        auto p = makePreparedProcessor(2, 48000.0, 512);
        p->tuner().setListening(true);
        const auto x =
            noise ? tunersignals::makeNoise(true, -30.0, 48000.0, 1.0, 3u) : std::vector<float>(48000, 0.0f);
        play(*p, x, 2, 512);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(p->tuner().display().active);
    }
}

// The tuner's mute reaches the engine only while the tuner listens (the
// fade itself is the engine's: tests/engine): listening alone changes no
// sample; listening with the mute on silences the output after its fade;
// closing the tuner lifts it.
TEST(TunerAnalyser, mutesTheOutputOnlyWhileItListens)
{
    const double rate = 48000.0;
    std::vector<float> tone(static_cast<size_t>(rate * 0.3));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * static_cast<float>(
                             std::sin(2.0 * tunersignals::pi * 220.0 * static_cast<double>(i) / rate));

    auto reference = makePreparedProcessor(2, rate, 128);
    auto p = makePreparedProcessor(2, rate, 128);
    p->tuner().setMuting(true);
    EXPECT_FALSE(p->controlSnapshot().mute) << "muting set, but the tuner is closed";
    p->tuner().setMuting(false);
    p->tuner().setListening(true);
    EXPECT_FALSE(p->controlSnapshot().mute);
    std::vector<float> a, b;
    play(*reference, tone, 2, 128, &a);
    play(*p, tone, 2, 128, &b);
    EXPECT_EQ(a, b);

    p->tuner().setMuting(true);
    EXPECT_TRUE(p->controlSnapshot().mute);
    std::vector<float> m;
    play(*p, tone, 2, 128, &m);
    const auto fade = static_cast<size_t>(0.010 * rate);
    EXPECT_TRUE(std::all_of(m.begin() + static_cast<long>(fade), m.end(), [](float x) { return x == 0.0f; }));

    p->tuner().setListening(false);
    EXPECT_FALSE(p->controlSnapshot().mute);
}
} // namespace
