// The factory presets as VST3 preset files (written by tarnwick-presets): each
// loads into the built VST3 module through the framework's hosting classes,
// which read it with the VST3 SDK's preset-file code, and sets every parameter
// to the value in its source file. The file holds the same header and
// component state as the preset file the SDK itself writes for the module
// with those settings.

#include "core/PresetSourceFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace
{
struct PresetHost
{
    juce::ScopedJuceInitialiser_GUI runtime;
    juce::VST3PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, TARNWICK_VST3_BUNDLE);
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription(*found[0], 48000.0, 512, error);
        return instance;
    }
};

std::unique_ptr<PresetHost> theHost;

struct PresetHostEnvironment : ::testing::Environment
{
    void TearDown() override { theHost.reset(); }
};
const auto* presetHostEnvironment = ::testing::AddGlobalTestEnvironment(new PresetHostEnvironment);

PresetHost& host()
{
    if (theHost == nullptr)
        theHost = std::make_unique<PresetHost>();
    return *theHost;
}

// The plain range of each parameter, as the plug-in declares it.
std::pair<double, double> plainRange(const juce::String& id)
{
    static const std::map<juce::String, std::pair<double, double>> ranges{
        {"Input", {-30.0, 30.0}},
        {"Output", {-30.0, 30.0}},
        {"Oversampling", {1.0, 16.0}},
        {"Oversampling Offline", {0.0, 3.0}},
        {"Processing Mode", {0.0, 2.0}},
        {"Cab", {0.0, 4.0}},
        {"Mic Placement", {0.0, 1.0}},
        {"Mic Position", {0.0, 100.0}},
        {"Mic Distance", {-100.0, 100.0}},
        {"Mic Angle", {-100.0, 100.0}},
        {"Mic", {0.0, 2.0}}};
    if (const auto it = ranges.find(id); it != ranges.end())
        return it->second;
    // Knobs are "<Section> <type or channel> <knob>"; the rest are on/off.
    const bool knob = juce::StringArray::fromTokens(id, " ", "").size() == 3;
    return knob ? std::pair{0.0, 100.0} : std::pair{0.0, 1.0};
}

// The cabinet's cuts and the gate's knobs: whole units on ranges skewed so
// that the travel is even in octaves (or decibels).
std::optional<juce::NormalisableRange<float>> skewedRange(const juce::String& id)
{
    struct Skew
    {
        const char* id;
        float low, high, centre;
    };
    static const Skew skews[] = {{"Cab Low Cut", 20.0f, 300.0f, 80.0f},
                                 {"Cab High Cut", 2000.0f, 20000.0f, 6300.0f},
                                 {"Gate Threshold", -90.0f, -20.0f, -55.0f},
                                 {"Gate Release", 10.0f, 500.0f, 100.0f}};
    for (const auto& s : skews)
        if (id == s.id)
        {
            juce::NormalisableRange<float> range(s.low, s.high, 1.0f);
            range.setSkewForCentre(s.centre);
            return range;
        }
    return std::nullopt;
}

// A chunk of a preset file by its four-character ID, found through the file's
// chunk list; empty when the layout does not hold it.
juce::MemoryBlock chunk(const juce::MemoryBlock& file, const char* id)
{
    juce::MemoryInputStream in(file, false);
    char magic[4] = {};
    if (in.read(magic, 4) != 4 || std::memcmp(magic, "VST3", 4) != 0)
        return {};
    in.setPosition(40);
    const auto listOffset = in.readInt64();
    if (listOffset <= 0 || listOffset >= static_cast<juce::int64>(file.getSize()) ||
        !in.setPosition(listOffset))
        return {};
    if (in.read(magic, 4) != 4 || std::memcmp(magic, "List", 4) != 0)
        return {};
    const int entries = in.readInt();
    for (int i = 0; i < entries && !in.isExhausted(); ++i)
    {
        char entry[4] = {};
        in.read(entry, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        if (std::memcmp(entry, id, 4) == 0 && offset >= 0 && size >= 0 &&
            offset + size <= static_cast<juce::int64>(file.getSize()))
            return {static_cast<const char*>(file.getData()) + offset, static_cast<size_t>(size)};
    }
    return {};
}

// Loads a preset file into a VST3 instance as a host does, through the SDK's
// preset-file reader (what VST3PluginFormat::setStateFromVSTPresetFile did
// before the framework moved it here).
bool loadPresetFile(juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& file;
        bool loaded = false;
        explicit Visitor(const juce::MemoryBlock& f) : file(f) {}
        void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(file); }
    } visitor(file);
    instance.getExtensions(visitor);
    return visitor.loaded;
}

// The preset file the SDK writes for an instance's current settings.
juce::MemoryBlock sdkPresetFile(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        juce::MemoryBlock preset;
        void visitVST3Client(const VST3Client& client) override { preset = client.getPreset(); }
    } visitor;
    instance.getExtensions(visitor);
    return visitor.preset;
}

// What the module's component returned from getState, as the hosting classes
// keep it in their own state.
juce::MemoryBlock componentState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock state;
    if (xml != nullptr)
        if (const auto* component = xml->getChildByName("IComponent"))
            state.fromBase64Encoding(component->getAllSubText());
    return state;
}

class FactoryVst3Preset : public ::testing::TestWithParam<juce::File>
{
};
} // namespace

TEST(FactoryVst3Presets, thereIsOneFilePerFactoryPreset)
{
    const auto sources = presetSources();
    ASSERT_FALSE(sources.empty());
    const auto written =
        juce::File(TARNWICK_VST3_PRESETS).findChildFiles(juce::File::findFiles, false, "*.vstpreset");
    EXPECT_EQ(static_cast<size_t>(written.size()), sources.size());
    for (const auto& source : sources)
        EXPECT_TRUE(
            juce::File(TARNWICK_VST3_PRESETS).getChildFile(presetName(source) + ".vstpreset").existsAsFile())
            << presetName(source);
}

TEST_P(FactoryVst3Preset, loadsIntoTheVst3ModuleWithEveryParameterAsItsSourceSays)
{
    const auto source = GetParam();
    const auto xml = juce::parseXML(source);
    ASSERT_NE(xml, nullptr);
    juce::MemoryBlock file;
    ASSERT_TRUE(juce::File(TARNWICK_VST3_PRESETS)
                    .getChildFile(presetName(source) + ".vstpreset")
                    .loadFileAsData(file));

    auto plugin = host().load();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(loadPresetFile(*plugin, file));

    int checked = 0;
    for (auto* p : plugin->getParameters())
    {
        const auto id = p->getName(64);
        if (id == "Bypass")
        {
            EXPECT_EQ(p->getValue(), 0.0f); // the wrapper's own switch, not part of a preset
            continue;
        }
        const auto* param = xml->getChildByAttribute("id", id);
        ASSERT_NE(param, nullptr) << id;
        const double value = param->getDoubleAttribute("value");
        double expected = 0.0;
        if (const auto skewed = skewedRange(id))
            expected = skewed->convertTo0to1(static_cast<float>(value));
        else
        {
            const auto [low, high] = plainRange(id);
            expected = (value - low) / (high - low);
        }
        // Normalised values pass through the host as doubles and the plug-in
        // keeps them as floats: equal to float precision.
        EXPECT_NEAR(p->getValue(), expected, 1e-6) << id;
        ++checked;
    }
    EXPECT_EQ(checked, 66);
}

TEST_P(FactoryVst3Preset, holdsTheHeaderAndComponentStateTheSdkWritesForTheModule)
{
    juce::MemoryBlock file;
    ASSERT_TRUE(juce::File(TARNWICK_VST3_PRESETS)
                    .getChildFile(presetName(GetParam()) + ".vstpreset")
                    .loadFileAsData(file));
    const auto comp = chunk(file, "Comp");
    ASSERT_GT(comp.getSize(), 0u);

    auto plugin = host().load();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(loadPresetFile(*plugin, file));

    // The component gives back exactly the state the file holds.
    EXPECT_TRUE(componentState(*plugin) == comp);

    // The SDK's own preset file for these settings: the same magic, version
    // and class ID, and the same component state.
    const auto reference = sdkPresetFile(*plugin);
    ASSERT_GT(reference.getSize(), 48u);
    EXPECT_EQ(std::memcmp(reference.getData(), file.getData(), 40), 0)
        << juce::String(static_cast<const char*>(file.getData()) + 8, 32) << " against "
        << juce::String(static_cast<const char*>(reference.getData()) + 8, 32);
    EXPECT_TRUE(chunk(reference, "Comp") == comp);
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, FactoryVst3Preset, ::testing::ValuesIn(presetSources()),
                         [](const auto& info)
                         {
                             return presetName(info.param)
                                 .retainCharacters(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                 .toStdString();
                         });
