// Every factory preset, one case per file of resources/presets, so a new
// preset is checked as soon as its file is there: what the file holds, that
// the plug-in embeds it as it is, how it loads, saves and restores, and how it
// plays the demo riff and a high tone.

#include "DemoRiff.h"
#include "PresetSourceFiles.h"
#include "ProcessorTestSupport.h"
#include "benchmarks/InharmonicPower.h"

#include "core/FactoryPresetData.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
JuceRuntime runtime;

int factoryIndex(const juce::File& source)
{
    const auto files = presetSources();
    return static_cast<int>(std::find(files.begin(), files.end(), source) - files.begin());
}

// The value each PARAM of a file gives, by identifier.
std::map<juce::String, double> fileValues(const juce::XmlElement& root)
{
    std::map<juce::String, double> values;
    for (const auto* param : root.getChildWithTagNameIterator("PARAM"))
        values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    return values;
}

std::vector<juce::StringArray> selectionGroups()
{
    const auto& names = ParameterNames::shared();
    return {names.driveTypeNames, names.preampChannelNames, names.powerAmpTypeNames};
}

std::unique_ptr<VantoriaAudioProcessor> processorWithPreset(int index, bool offline)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    EXPECT_EQ(p->presetLibrary().loadFactoryPreset(index), "");
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    p->setBusesLayout(layout);
    p->setNonRealtime(offline);
    p->setRateAndBufferSizeDetails(48000.0, 512);
    p->prepareToPlay(48000.0, 512);
    return p;
}

// Plays `input` on both channels in blocks of 512, as the renderer does, and
// returns the left output aligned with the input (the oversampling latency
// removed).
std::vector<float> play(VantoriaAudioProcessor& p, const std::vector<float>& input)
{
    const int latency = p.getLatencySamples();
    const int total = static_cast<int>(input.size()) + latency;
    std::vector<float> output;
    output.reserve(input.size());
    juce::AudioBuffer<float> block(2, 512);
    for (int pos = 0; pos < total; pos += 512)
    {
        const int n = std::min(512, total - pos);
        block.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample(c, i,
                                pos + i < static_cast<int>(input.size()) ? input[static_cast<size_t>(pos + i)]
                                                                         : 0.0f);
        process(p, block);
        for (int i = std::max(0, latency - pos); i < n; ++i)
            output.push_back(block.getSample(0, i));
    }
    return output;
}

class FactoryPreset : public ::testing::TestWithParam<juce::File>
{
};
} // namespace

TEST(FactoryPresets, areEmbeddedAsTheyAreOnDiskInFileNameOrder)
{
    const auto sources = presetSources();
    ASSERT_FALSE(sources.empty());
    const auto embedded = embeddedFactoryPresets();
    ASSERT_EQ(embedded.count, sources.size());
    VantoriaAudioProcessor p;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        SCOPED_TRACE(sources[i].getFileName());
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(sources[i].loadFileAsData(onDisk));
        EXPECT_EQ(juce::String(embedded.files[i].fileName), sources[i].getFileName());
        EXPECT_TRUE(juce::MemoryBlock(embedded.files[i].data, embedded.files[i].size) == onDisk);
        EXPECT_EQ(p.presetLibrary().getFactoryPresetNames()[static_cast<int>(i)], presetName(sources[i]));
    }
}

TEST(FactoryPresets, playEveryChannelPedalAndTubeUnderNamesThatDifferInMoreThanCase)
{
    std::set<juce::String> played, names;
    for (const auto& source : presetSources())
    {
        names.insert(presetName(source).toLowerCase());
        const auto xml = juce::parseXML(source);
        ASSERT_NE(xml, nullptr) << source.getFileName();
        for (const auto& [id, value] : fileValues(*xml))
            if (value > 0.5)
                played.insert(id);
    }
    EXPECT_EQ(names.size(), presetSources().size());
    for (const auto& group : selectionGroups())
        for (const auto& member : group)
            EXPECT_EQ(played.count(member), 1u) << member << " is played by no factory preset";
}

TEST_P(FactoryPreset, setsEveryParameterOnceWithOneMemberOfEachGroupOn)
{
    const auto xml = juce::parseXML(GetParam());
    ASSERT_NE(xml, nullptr);
    ASSERT_TRUE(xml->hasTagName("Tarnwick"));

    VantoriaAudioProcessor p;
    std::set<juce::String> ids;
    for (auto* param : p.getParameters())
        ids.insert(dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID());
    std::set<juce::String> given;
    for (const auto* child : xml->getChildIterator())
    {
        ASSERT_TRUE(child->hasTagName("PARAM"));
        const auto id = child->getStringAttribute("id");
        EXPECT_EQ(ids.count(id), 1u) << id;
        EXPECT_TRUE(given.insert(id).second) << id << " twice";
    }
    EXPECT_EQ(given, ids);

    // One member of each group on, and the order says that member plays.
    const auto values = fileValues(*xml);
    juce::StringArray lit;
    for (const auto& group : selectionGroups())
    {
        juce::StringArray on;
        for (const auto& member : group)
            if (values.at(member) > 0.5)
                on.add(member);
        EXPECT_EQ(on.size(), 1) << group.joinIntoString(" ");
        lit.addArray(on);
    }
    EXPECT_EQ(xml->getStringAttribute("selectionOrder"), lit.joinIntoString(" "));
}

TEST_P(FactoryPreset, loadsEveryValueWithItsNameAndTheMembersItSelectsPlaying)
{
    const auto xml = juce::parseXML(GetParam());
    ASSERT_NE(xml, nullptr);
    VantoriaAudioProcessor p;
    auto& library = p.presetLibrary();
    ASSERT_EQ(library.loadFactoryPreset(factoryIndex(GetParam())), "");
    EXPECT_EQ(library.getLoadNote(), ""); // read as written: nothing forgiven
    EXPECT_EQ(library.getCurrentName(), presetName(GetParam()));
    EXPECT_FALSE(library.isModified());

    const auto values = fileValues(*xml);
    for (const auto& [id, value] : plainValues(p))
        EXPECT_NEAR(value, values.at(id), 1e-4) << id; // a float parameter keeps the value to float precision

    const auto playing = [&](const juce::StringArray& group)
    {
        for (int i = 0; i < group.size(); ++i)
            if (values.at(group[i]) > 0.5)
                return i;
        return -1;
    };
    const auto& names = ParameterNames::shared();
    EXPECT_EQ(p.selectedDriveType(), playing(names.driveTypeNames));
    EXPECT_EQ(p.selectedPreampChannel(), playing(names.preampChannelNames));
    EXPECT_EQ(p.selectedPowerAmpType(), playing(names.powerAmpTypeNames));
}

TEST_P(FactoryPreset, roundTripsThroughSaveAndRestoreUnchanged)
{
    VantoriaAudioProcessor a;
    ASSERT_EQ(a.presetLibrary().loadFactoryPreset(factoryIndex(GetParam())), "");
    juce::MemoryBlock state;
    a.getStateInformation(state);

    VantoriaAudioProcessor b;
    b.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(plainValues(b), plainValues(a));
    EXPECT_EQ(b.selectedDriveType(), a.selectedDriveType());
    EXPECT_EQ(b.selectedPreampChannel(), a.selectedPreampChannel());
    EXPECT_EQ(b.selectedPowerAmpType(), a.selectedPowerAmpType());

    // Saved as a preset file and read back, it is the same preset.
    juce::TemporaryFile saved(".xml");
    ASSERT_EQ(a.presetLibrary().savePresetFile(saved.getFile()), "");
    juce::String error;
    const auto reread = a.presetLibrary().getReader().readFile(saved.getFile(), error);
    ASSERT_TRUE(reread.has_value()) << error;
    const auto original = a.presetLibrary().getFactoryPreset(factoryIndex(GetParam()), error);
    ASSERT_TRUE(original.has_value()) << error;
    EXPECT_EQ(reread->values, original->values);
    EXPECT_FALSE(a.presetLibrary().isModified());
}

// The demo riff stands for a DI guitar track (peaks near -9 dBFS). The
// presets are matched in loudness (PresetLevelsTest), not in peak: rendered
// offline (as tarnwick-render does) and live, each brings the riff out
// finite, under -1 dBFS and no quieter than -20 dBFS at its peak.
TEST_P(FactoryPreset, playsTheDemoRiffFiniteWithItsPeakBetweenMinus20AndMinus1Dbfs)
{
    const auto riff = makeDemoRiff(48000.0);
    for (const bool offline : {true, false})
    {
        SCOPED_TRACE(offline ? "offline" : "live");
        auto p = processorWithPreset(factoryIndex(GetParam()), offline);
        const auto out = play(*p, riff);
        ASSERT_EQ(out.size(), riff.size());
        float peak = 0.0f;
        for (const auto v : out)
        {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::abs(v));
        }
        const double peakDb = 20.0 * std::log10(peak);
        EXPECT_GE(peakDb, -20.0);
        EXPECT_LE(peakDb, -1.0);
    }
}

// A sustained high note at guitar level (2637 Hz, peaks at -12 dBFS): what a
// preset's distortion folds back below 24 kHz stays 40 dB under the signal
// at its live oversampling factor and 60 dB under when rendered offline, so a
// high-gain preset must ask for a factor that keeps it there.
TEST_P(FactoryPreset, keepsTheAliasesOfAHighNoteFarBelowTheSignal)
{
    constexpr int tone = 2637;
    std::vector<float> note(static_cast<size_t>(1.5 * 48000));
    for (size_t i = 0; i < note.size(); ++i)
        note[i] =
            0.25f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * tone * i / 48000.0));

    struct Mode
    {
        bool offline;
        double limitDb;
    };
    for (const auto mode : {Mode{false, -40.0}, Mode{true, -60.0}})
    {
        SCOPED_TRACE(mode.offline ? "offline" : "live");
        auto p = processorWithPreset(factoryIndex(GetParam()), mode.offline);
        const auto out = play(*p, note);
        // From 0.5 s on, past the note's onset.
        EXPECT_LE(inharmonicPowerDb(out, 24000, tone), mode.limitDb);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FactoryPreset, ::testing::ValuesIn(presetSources()),
                         [](const auto& info)
                         {
                             return presetName(info.param)
                                 .retainCharacters(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                 .toStdString();
                         });
