#include "ProcessorTestSupport.h"

#include "cabinet/BuiltInCabinets.h"
#include "core/PresetReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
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

// The knobs always move the microphone: from the cabinet's own place ("As
// Built"; unmoved, the cabinet's own design) or from one start for every
// cabinet ("Custom"); the user's response has its microphone in the
// recording.
TEST(MicPlacementProcessor, theWishCarriesTheKnobsMovesFromTheCabinetsPlaceOrTheCommonStart)
{
    enum class Start
    {
        none,
        own,
        common
    };
    struct Case
    {
        const char* what;
        float placement, cab, position, distance, angle, microphone;
        Start start;
    };
    const Case cases[] = {{"as built, unmoved", 0, 2, 0, 0, 0, 0, Start::none},
                          {"as built, moved", 0, 2, 40, -50, 20, 1, Start::own},
                          {"as built, another microphone", 0, 3, 0, 0, 0, 2, Start::own},
                          {"custom, unmoved", 1, 1, 0, 0, 0, 0, Start::common},
                          {"custom, the user's response", 1, 4, 40, -50, 20, 1, Start::none}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = makePreparedProcessorWith({{"Mic Placement", c.placement},
                                            {"Cab", c.cab},
                                            {"Mic Position", c.position},
                                            {"Mic Distance", c.distance},
                                            {"Mic Angle", c.angle},
                                            {"Mic", c.microphone}},
                                           1, rate, block);
        const auto& played = p->cabinetSection().installedWish().placement;
        ASSERT_EQ(played.has_value(), c.start != Start::none);
        if (c.start == Start::none)
            continue;
        // The knobs as the parameters hold them (their normalised values
        // round them by a few ulps).
        const auto v = plainValues(*p);
        const MicMoves moves = micMovesOfKnobs(v.at("Mic Position"), v.at("Mic Distance"), v.at("Mic Angle"),
                                               static_cast<int>(c.microphone));
        EXPECT_EQ(*played,
                  movedMicPlacement(c.start == Start::own ? builtInCabinetPlacement(static_cast<int>(c.cab))
                                                          : micScaleOrigin(),
                                    moves));
        EXPECT_NEAR(moves.distance, c.distance * 0.01, 1e-6);
    }
    // The moves as a guitarist reads them: "As Built" 4x12 Off Axis (15 cm
    // from the cap at 30 degrees, 10.4 cm from the grille) halfway closer is
    // 5.2 cm from the grille; "Custom" -50 % is 7.5 cm, +50 % angle 30 degrees.
    const auto closer = builtInMicPlacement(3, true, micMovesOfKnobs(0, -50, 0, 0));
    ASSERT_TRUE(closer.has_value());
    EXPECT_NEAR(micDistanceFromGrille(*closer), 0.5 * micDistanceFromGrille(builtInCabinetPlacement(3)),
                1e-12);
    const auto scale = builtInMicPlacement(0, false, micMovesOfKnobs(0, -50, 50, 0));
    EXPECT_NEAR(micDistanceFromGrille(*scale), 0.075, 1e-12);
    EXPECT_NEAR(scale->angle, 30.0 * juce::MathConstants<double>::pi / 180.0, 1e-12);
}

// Each knob at each end, on each cabinet, from the default "As Built":
// what plays changes (the difference from the unmoved cabinet, relative to
// it, on a tone with partials from 100 Hz to 8 kHz through the amp, above
// 1 % of it; the least is the 2x12 moved from 1 cm to touching the grille).
TEST(MicPlacementProcessor, everyKnobAtEitherEndChangesWhatEachCabinetPlays)
{
    const auto render = [](std::initializer_list<Setting> settings)
    {
        auto p = makePreparedProcessorWith(settings, 1, rate, block);
        juce::AudioBuffer<float> b(1, block);
        std::vector<float> out;
        for (int k = 0; k < 60; ++k)
        {
            for (int i = 0; i < block; ++i)
            {
                double x = 0.0;
                for (const double f : {100.0, 400.0, 1500.0, 4000.0, 8000.0})
                    x += 0.04 * std::sin(2.0 * juce::MathConstants<double>::pi * f * (k * block + i) / rate);
                b.setSample(0, i, static_cast<float>(x));
            }
            process(*p, b);
            if (k >= 20) // after the amp's and the cabinet's start
                out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + block);
        }
        return out;
    };
    struct Move
    {
        const char* knob;
        float value;
    };
    const Move moves[] = {{"Mic Position", 100},
                          {"Mic Distance", -100},
                          {"Mic Distance", 100},
                          {"Mic Angle", -100},
                          {"Mic Angle", 100},
                          {"Mic", 1},
                          {"Mic", 2},
                          {"Mic Placement", 1}};
    for (int cab = 0; cab < builtInCabinetCount(); ++cab)
    {
        const auto unmoved = render({{"Cab", static_cast<float>(cab)}});
        double level = 0.0;
        for (const float y : unmoved)
            level += static_cast<double>(y) * y;
        for (const auto& m : moves)
        {
            const auto moved = render({{"Cab", static_cast<float>(cab)}, {m.knob, m.value}});
            double change = 0.0;
            for (size_t i = 0; i < moved.size(); ++i)
                change += (static_cast<double>(moved[i]) - unmoved[i]) * (moved[i] - unmoved[i]);
            const double db = 10.0 * std::log10(change / level);
            EXPECT_GT(db, -40.0) << builtInCabinetName(cab) << ", " << m.knob << " " << m.value;
            std::printf("%-16s %-13s %+5.0f: change %6.1f dB\n", builtInCabinetName(cab), m.knob, m.value,
                        db);
        }
    }
}

// A state or preset saved while the knobs held the place itself (%, cm,
// degrees, heard only in "Custom") plays the same place; one saved "As
// Built" the cabinet as built, whatever its knobs said.
TEST(MicPlacementProcessor, aStateOfTheEarlierAbsoluteKnobsPlaysTheSamePlace)
{
    constexpr double degree = juce::MathConstants<double>::pi / 180.0;
    struct Case
    {
        float placement, position, distanceCm, angleDegrees, microphone;
    };
    for (const auto& c :
         {Case{1, 40, 12.5f, 20, 1}, Case{1, 0, 0, 0, 0}, Case{1, 100, 30, 60, 2}, Case{0, 90, 20, 45, 2}})
    {
        juce::MemoryBlock old;
        juce::String oldText;
        {
            VantoriaAudioProcessor source;
            setParameter(source, "Cab", 3.0f);
            source.getStateInformation(old);
            auto xml = juce::AudioProcessor::getXmlFromBinary(old.getData(), static_cast<int>(old.getSize()));
            ASSERT_NE(xml, nullptr);
            xml->removeAttribute("micMoves");
            const std::pair<const char*, float> knobs[] = {{"Mic Placement", c.placement},
                                                           {"Mic Position", c.position},
                                                           {"Mic Distance", c.distanceCm},
                                                           {"Mic Angle", c.angleDegrees},
                                                           {"Mic", c.microphone}};
            for (const auto& [id, v] : knobs)
                xml->getChildByAttribute("id", id)->setAttribute("value", v);
            old.reset();
            juce::AudioProcessor::copyXmlToBinary(*xml, old);
            oldText = xml->toString();
        }
        auto restored = makePreparedProcessor(1, rate, block);
        restored->setStateInformation(old.getData(), static_cast<int>(old.getSize()));
        prepareAs(*restored, 1, rate, block);
        const auto& played = restored->cabinetSection().installedWish().placement;
        SCOPED_TRACE(c.placement);
        // The same file as a preset reads to the same knobs.
        juce::String error;
        const auto preset = PresetReader(*restored).read(oldText, "old", error);
        ASSERT_TRUE(preset.has_value()) << error;
        const auto values = plainValues(*restored);
        const PresetReader reader(*restored);
        for (int i = 0; i < reader.size(); ++i)
        {
            const auto& id = reader.parameterId(i);
            if (id.startsWith("Mic"))
            {
                EXPECT_NEAR(preset->values[static_cast<size_t>(i)], values.at(id), 1e-3) << id;
            }
        }
        if (c.placement < 0.5f)
        {
            EXPECT_FALSE(played.has_value());
            continue;
        }
        ASSERT_TRUE(played.has_value());
        // To the float's rounding of the knobs: well under a micrometre.
        EXPECT_NEAR(played->position, c.position * 0.01, 1e-6);
        EXPECT_NEAR(micDistanceFromGrille(*played), c.distanceCm * 0.01, 1e-6);
        EXPECT_NEAR(played->angle, c.angleDegrees * degree, 1e-6);
        EXPECT_EQ(static_cast<float>(played->microphone), c.microphone);
    }
}

// A preset of the earlier absolute knobs that leaves some out meant their
// defaults of that time (4 cm from the grille, 8 degrees, "As Built"): left
// out, "Mic Placement" keeps the cabinet as built whatever the other knobs say.
TEST(MicPlacementProcessor, anEarlierPresetThatLeavesKnobsOutMeantTheirEarlierDefaults)
{
    constexpr double degree = juce::MathConstants<double>::pi / 180.0;
    struct Case
    {
        const char* knobs;
        std::optional<MicPlacement> plays;
    };
    const Case cases[] = {
        {R"(<PARAM id="Mic Placement" value="1"/><PARAM id="Mic Position" value="40"/>)",
         micPlacementFromGrille(0.4, 0.04, 8.0 * degree, MicrophoneKind::dynamicCardioid)},
        {R"(<PARAM id="Mic Placement" value="1"/><PARAM id="Mic Angle" value="abc"/><PARAM id="Mic" value="1"/>)",
         micPlacementFromGrille(0.0, 0.04, 8.0 * degree, MicrophoneKind::ribbonFigureEight)},
        {R"(<PARAM id="Mic Distance" value="20"/><PARAM id="Mic Angle" value="45"/><PARAM id="Mic" value="2"/>)",
         std::nullopt},
    };
    VantoriaAudioProcessor p;
    const PresetReader reader(p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.knobs);
        juce::String error;
        const auto preset = reader.read(juce::String("<Tarnwick>") + c.knobs + "</Tarnwick>", "old", error);
        ASSERT_TRUE(preset.has_value()) << error;
        const auto value = [&](const char* id)
        {
            for (int i = 0; i < reader.size(); ++i)
                if (reader.parameterId(i) == id)
                    return static_cast<double>(preset->values[static_cast<size_t>(i)]);
            ADD_FAILURE() << id;
            return 0.0;
        };
        const auto played =
            builtInMicPlacement(3, value("Mic Placement") < 0.5,
                                micMovesOfKnobs(value("Mic Position"), value("Mic Distance"),
                                                value("Mic Angle"), static_cast<int>(value("Mic"))));
        ASSERT_EQ(played.has_value(), c.plays.has_value());
        if (!played)
            continue;
        EXPECT_NEAR(played->position, c.plays->position, 1e-6);
        EXPECT_NEAR(micDistanceFromGrille(*played), micDistanceFromGrille(*c.plays), 1e-6);
        EXPECT_NEAR(played->angle, c.plays->angle, 1e-6);
        EXPECT_EQ(played->microphone, c.plays->microphone);
    }
}

// A host that sends a cut that is not a number: the cabinet plays it as off
// and asks its designer once, not at every tick while it stays.
TEST(MicPlacementProcessor, aCutThatIsNotANumberIsDesignedOnce)
{
    for (const char* cut : {"Cab Low Cut", "Cab High Cut"})
    {
        SCOPED_TRACE(cut);
        auto p = makePreparedProcessor(1, rate, block);
        std::int64_t phase = 0;
        std::vector<float> out;
        ASSERT_TRUE(settle(*p, phase, out));
        const int before = p->cabinetSection().designer().designsCompleted();
        parameter(*p, cut).setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE(std::isnan(p->getValueTreeState().getRawParameterValue(cut)->load()));
        play(*p, 80, phase, out, [](int) {}); // about 0.4 s, paced
        EXPECT_LE(p->cabinetSection().designer().designsCompleted() - before, 1);
        const auto& wish = p->cabinetSection().installedWish();
        EXPECT_EQ(wish.lowCutHz, 20.0f);
        EXPECT_EQ(wish.highCutHz, 20000.0f);
        for (const float y : out)
            ASSERT_TRUE(std::isfinite(y));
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
    // From the default "As Built": the knobs move the cabinet's own microphone.
    const Case cases[] = {{"Mic Position", 0.0f, 100.0f, 2, 0},
                          {"Mic Distance", -100.0f, 100.0f, 0, 1},
                          {"Mic Angle", -100.0f, 100.0f, 3, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.knob);
        auto p = makePreparedProcessorWith({{"Cab", c.cab}, {"Mic", c.microphone}, {c.knob, c.from}}, 1, rate,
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
        const std::string knobId = c.knob;
        const auto end = builtInMicPlacement(
            static_cast<int>(c.cab), true,
            micMovesOfKnobs(knobId == "Mic Position" ? c.to : 0.0, knobId == "Mic Distance" ? c.to : 0.0,
                            knobId == "Mic Angle" ? c.to : 0.0, static_cast<int>(c.microphone)));
        const auto endInstalled = [&] { return p->cabinetSection().installedWish().placement == end; };
        for (int k = 0; k < static_cast<int>(10.0 * rate / block) && !endInstalled(); ++k)
            play(*p, 1, phase, out, [](int) {});
        const size_t sweepTo = out.size();
        EXPECT_TRUE(endInstalled());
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
