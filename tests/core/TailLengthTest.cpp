// The tail the processor declares to the host, against the ring-out its
// output has: the time after the input stops until the output stays below
// -90 dBFS.

#include "ProcessorTestSupport.h"

#include "cabinet/ImpulseResponse.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 480;

// A decaying noise response of `seconds`: -60 dB at its end, a room's
// reverberant tail as a long user response has it.
std::shared_ptr<const ImpulseResponse> longResponse(double seconds)
{
    ImpulseResponse r;
    r.sampleRate = rate;
    const auto n = static_cast<size_t>(seconds * rate);
    std::vector<float> h(n);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i)
        h[i] = noise(rng) *
               static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(i) / static_cast<double>(n)));
    r.channels.push_back(std::move(h));
    return std::make_shared<const ImpulseResponse>(std::move(r));
}

struct Case
{
    const char* what;
    const char* preset;
    int cabinet; // built-in index, 4 the user's response, -1 off
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.what;
}

class Tail : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P(Tail, coversTheRingOutAndNoMore)
{
    const auto& c = GetParam();
    VantoriaAudioProcessor p;
    ASSERT_EQ(p.presetLibrary().loadFactoryPreset(p.presetLibrary().findFactoryPreset(c.preset)), "");
    setParameter(p, "Gate On", 0);
    setParameter(p, "Cab On", c.cabinet >= 0 ? 1.0f : 0.0f);
    if (c.cabinet == 4)
        p.setUserResponse(longResponse(0.8), "room.wav");
    if (c.cabinet >= 0)
        setParameter(p, "Cab", static_cast<float>(c.cabinet));
    p.setNonRealtime(true); // designs built on the spot
    prepareAs(p, 1, rate, block);

    // Half a second of hot DI noise (-10 dBFS peaks), then silence well past
    // the declared tail.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    const int playing = static_cast<int>(0.5 * rate);
    const int total = playing + static_cast<int>((std::max(1.0, p.getTailLengthSeconds()) + 0.5) * rate);
    int lastLoud = 0;
    juce::AudioBuffer<float> buffer(1, block);
    for (int pos = 0; pos < total; pos += block)
    {
        for (int i = 0; i < block; ++i)
            buffer.setSample(0, i, pos + i < playing ? noise(rng) : 0.0f);
        process(p, buffer);
        for (int i = 0; i < block; ++i)
            if (std::abs(buffer.getSample(0, i)) >= std::pow(10.0f, -90.0f / 20.0f))
                lastLoud = pos + i;
    }
    const double ringOut = (lastLoud + 1 - playing) / rate;
    const double declared = p.getTailLengthSeconds();
    std::printf("%-20s ring-out %.3f s, declared tail %.3f s\n", c.what, ringOut, declared);
    EXPECT_GE(declared, ringOut);
    // A host keeps at most a fifth of a second of silence more.
    EXPECT_LE(declared, ringOut + 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Cabinets, Tail,
    ::testing::Values(Case{"crunch1x12", "Crunch", 0}, Case{"crunch2x12", "Crunch", 1},
                      Case{"crunch4x12", "Crunch", 2}, Case{"crunch4x12OffAxis", "Crunch", 3},
                      Case{"crunchUser", "Crunch", 4}, Case{"crunchOff", "Crunch", -1},
                      Case{"clean4x12", "Clean", 2}, Case{"cleanOff", "Clean", -1},
                      Case{"leadUser", "Saturated Lead", 4}, Case{"lead4x12", "Saturated Lead", 2},
                      Case{"leadOff", "Saturated Lead", -1}, Case{"highGainOff", "Modern High Gain", -1}),
    [](const auto& info) { return std::string(info.param.what); });
