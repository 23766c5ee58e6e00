#include "ProcessorTestSupport.h"

#include "cabinet/BuiltInCabinets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

// The microphone controls inside the processor: what an old project plays,
// what reaches the cabinet's designer, and a knob swept while a note rings.

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 256;

// Runs `blocks` blocks of a steady 220 Hz tone (continuing at `phase`) and
// appends the output; `each` runs before every block (automation), and the
// loop paces itself to real time so the designer works as it would live.
template <typename Each>
void play(VantoriaAudioProcessor& p, int blocks, std::int64_t& phase, std::vector<float>& out, Each each,
          bool paced = true)
{
    juce::AudioBuffer<float> b(1, block);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < blocks; ++k)
    {
        each(k);
        fillSine(b, 0, 220.0, rate, 0.2f, static_cast<int>(phase));
        process(p, b);
        out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + block);
        phase += block;
        if (paced)
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<std::int64_t>((k + 1) * block * 1e6 / rate)));
    }
}

double steepestStep(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        s = std::max(s, std::abs(static_cast<double>(v[i]) - v[i - 1]));
    return s;
}

// Plays until what the cabinet installed has stayed the same over three
// rounds of blocks with the worker given time between them (crossfade over).
bool settle(VantoriaAudioProcessor& p, std::int64_t& phase, std::vector<float>& out)
{
    int unchanged = 0;
    for (int i = 0; i < 100 && unchanged < 3; ++i)
    {
        const auto before = p.cabinetSection().installedWish();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        play(
            p, 8, phase, out, [](int) {}, false);
        unchanged = p.cabinetSection().installedWish() == before ? unchanged + 1 : 0;
    }
    return unchanged == 3;
}
} // namespace

// "Custom" hands the knobs' microphone to the designer for a built-in
// cabinet; "As Built" and the user's response have none.
TEST(MicPlacementProcessor, theWishCarriesTheKnobsMicrophoneOnlyInCustomBeforeABuiltInCabinet)
{
    struct Case
    {
        const char* what;
        float placement, cab;
        bool placed;
    };
    const Case cases[] = {{"as built", 0, 2, false},
                          {"custom, a built-in cabinet", 1, 2, true},
                          {"custom, the user's response", 1, 4, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = makePreparedProcessorWith({{"Mic Placement", c.placement},
                                            {"Cab", c.cab},
                                            {"Mic Position", 40.0f},
                                            {"Mic Distance", 12.5f},
                                            {"Mic Angle", 20.0f},
                                            {"Mic", 1.0f}},
                                           1, rate, block);
        const auto& wish = p->cabinetSection().installedWish();
        ASSERT_EQ(wish.placement.has_value(), c.placed);
        if (!c.placed)
            continue;
        const auto expected = micPlacementOfControls(40.0, 12.5, 20.0, 1);
        EXPECT_EQ(*wish.placement, expected);
        EXPECT_NEAR(micDistanceFromGrille(*wish.placement), 0.125, 1e-6);
        EXPECT_NEAR(wish.placement->angle, 20.0 * juce::MathConstants<double>::pi / 180.0, 1e-6);
        EXPECT_EQ(wish.placement->microphone, MicrophoneKind::ribbonFigureEight);
    }
}

// A project saved before the microphone could move, even one whose knobs
// were set, restores "As Built": sample for sample what it played.
TEST(MicPlacementProcessor, aStateSavedWithoutTheMicrophonePlaysExactlyAsBefore)
{
    juce::MemoryBlock old;
    {
        VantoriaAudioProcessor source;
        setParameter(source, "Cab", 3.0f);
        setParameter(source, "Preamp CH1 Gain", 70.0f);
        setParameter(source, "Mic Placement", 1.0f);
        setParameter(source, "Mic Position", 90.0f);
        source.getStateInformation(old);
        auto xml = juce::AudioProcessor::getXmlFromBinary(old.getData(), static_cast<int>(old.getSize()));
        ASSERT_NE(xml, nullptr);
        for (const auto& id : {"Mic Placement", "Mic Position", "Mic Distance", "Mic Angle", "Mic"})
            xml->removeChildElement(xml->getChildByAttribute("id", id), true);
        old.reset();
        juce::AudioProcessor::copyXmlToBinary(*xml, old);
    }
    auto restored = makePreparedProcessorWith({{"Mic Placement", 1.0f}, {"Mic", 2.0f}}, 1, rate, block);
    restored->setStateInformation(old.getData(), static_cast<int>(old.getSize()));
    prepareAs(*restored, 1, rate, block);
    const auto v = plainValues(*restored);
    EXPECT_EQ(v.at("Mic Placement"), 0.0f);
    EXPECT_EQ(v.at("Mic"), 0.0f);
    EXPECT_FALSE(restored->cabinetSection().installedWish().placement.has_value());

    auto before = makePreparedProcessorWith({{"Cab", 3.0f}, {"Preamp CH1 Gain", 70.0f}}, 1, rate, block);
    std::int64_t phaseA = 0, phaseB = 0;
    std::vector<float> a, b;
    play(
        *restored, 100, phaseA, a, [](int) {}, false);
    play(
        *before, 100, phaseB, b, [](int) {}, false);
    EXPECT_EQ(a, b);
}

// Each microphone knob swept over its whole range in one second while a note
// rings: the designer follows on its worker (skipping to the newest place),
// every new response crossfades in, so the output never steps more steeply
// than the steady tone does at either end, and the end of the sweep plays
// once it is designed.
TEST(MicPlacementProcessor, aSweptMicrophoneKnobPlaysWithoutClicksAndTheDesignerKeepsUp)
{
    struct Case
    {
        const char* knob;
        float from, to;
        float cab, microphone;
    };
    const Case cases[] = {{"Mic Position", 0.0f, 100.0f, 2, 0},
                          {"Mic Distance", 0.0f, 30.0f, 0, 1},
                          {"Mic Angle", 0.0f, 60.0f, 3, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.knob);
        auto p = makePreparedProcessorWith(
            {{"Cab", c.cab}, {"Mic Placement", 1.0f}, {"Mic", c.microphone}, {c.knob, c.from}}, 1, rate,
            block);
        std::int64_t phase = 0;
        std::vector<float> out;
        ASSERT_TRUE(settle(*p, phase, out));
        const size_t steadyFrom = out.size();
        play(
            *p, 40, phase, out, [](int) {}, false);
        const double steadyStart = steepestStep(out, steadyFrom, out.size());

        auto& knob = parameter(*p, c.knob);
        const int sweepBlocks = static_cast<int>(rate / block); // one second
        const size_t sweepFrom = out.size();
        const int designsBefore = p->cabinetSection().designer().designsCompleted();
        play(*p, sweepBlocks, phase, out,
             [&](int k)
             {
                 const float v = c.from + (c.to - c.from) * static_cast<float>(k + 1) / sweepBlocks;
                 knob.setValueNotifyingHost(knob.convertTo0to1(v));
             });
        // After the knob stops, its end plays: the newest place is designed
        // next, not the ones swept past. The wait is bounded generously (a
        // loaded machine gives the worker little time); how fast the designer
        // keeps up is the cabinet benchmark's to measure.
        const auto installedEnd = [&]
        {
            const auto& wish = p->cabinetSection().installedWish();
            if (!wish.placement.has_value())
                return -1.0;
            const auto& ends = *wish.placement;
            return std::string(c.knob) == "Mic Position" ? ends.position * 100.0
                   : std::string(c.knob) == "Mic Distance"
                       ? micDistanceFromGrille(ends) * 100.0
                       : ends.angle * 180.0 / juce::MathConstants<double>::pi;
        };
        for (int k = 0; k < static_cast<int>(10.0 * rate / block) && std::abs(installedEnd() - c.to) > 1e-3;
             ++k)
            play(*p, 1, phase, out, [](int) {});
        const size_t sweepTo = out.size();
        EXPECT_NEAR(installedEnd(), c.to, 1e-3);
        const int designs = p->cabinetSection().designer().designsCompleted() - designsBefore;
        EXPECT_GE(designs, 5);           // it moved through the range, not just to its end
        EXPECT_LT(designs, sweepBlocks); // and skipped to the newest place rather than queueing

        ASSERT_TRUE(settle(*p, phase, out));
        const size_t endFrom = out.size();
        play(
            *p, 40, phase, out, [](int) {}, false);
        const double steadyEnd = steepestStep(out, endFrom, out.size());
        const double sweep = steepestStep(out, sweepFrom, sweepTo);
        EXPECT_LE(sweep, 1.5 * std::max(steadyStart, steadyEnd))
            << "steady " << steadyStart << " / " << steadyEnd << ", sweep " << sweep;
        std::printf("%s: steepest step steady %.5f / %.5f, sweeping %.5f (%.2fx), %d designs\n", c.knob,
                    steadyStart, steadyEnd, sweep, sweep / std::max(steadyStart, steadyEnd), designs);
    }
}
