// Loads the built LV2 bundle through the framework's LV2 host (lilv) and
// checks that every entry of every discrete parameter's menu, picked by its
// label as a host builds the menu from the description's scale points, plays
// exactly what the parameter's own step plays.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct Lv2Host
{
    juce::TemporaryFile home; // no plug-ins installed for the user are found
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
    std::unique_ptr<juce::LV2PluginFormat> format;

    Lv2Host()
    {
        home.getFile().createDirectory();
        setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        format = std::make_unique<juce::LV2PluginFormat>();
        format->searchPathsForPlugins(juce::FileSearchPath(TARNWICK_LV2_FOLDER), false, false);
    }
    ~Lv2Host()
    {
        format.reset();
        runtime.reset();
        home.getFile().deleteRecursively();
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, TARNWICK_LV2_URI);
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        return format->createInstanceFromDescription(*found[0], 48000.0, 512, error);
    }
};

std::unique_ptr<Lv2Host> theHost;

struct HostEnvironment : ::testing::Environment
{
    void TearDown() override { theHost.reset(); }
};
const auto* hostEnvironment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

Lv2Host& host()
{
    if (theHost == nullptr)
        theHost = std::make_unique<Lv2Host>();
    return *theHost;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(256) == name)
            return p;
    return nullptr;
}

// An offline render (the cabinet is designed in place, so the output does
// not depend on a worker's timing) of 1536 samples of silence, then a 4096-
// sample stereo phrase with different left and right content; `set` chooses
// the step before the first block.
struct Render
{
    std::vector<float> samples;
    int latency = 0;
};

Render render(const std::function<void(juce::AudioProcessorParameter&)>& set, const juce::String& name)
{
    Render result;
    auto plugin = host().load();
    if (plugin == nullptr)
        return result;
    auto* parameter = findParameter(*plugin, name);
    if (parameter == nullptr)
        return result;
    plugin->setNonRealtime(true);
    plugin->prepareToPlay(48000.0, 512);
    set(*parameter);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 11; ++b)
    {
        buffer.clear();
        if (b >= 3)
            for (int i = 0; i < 512; ++i)
            {
                const double t = ((b - 3) * 512 + i) / 48000.0;
                buffer.setSample(
                    0, i,
                    static_cast<float>(0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t)));
                buffer.setSample(
                    1, i,
                    static_cast<float>(0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * 1310.0 * t)));
            }
        plugin->processBlock(buffer, midi);
        if (b >= 3)
            for (int ch = 0; ch < 2; ++ch)
                result.samples.insert(result.samples.end(), buffer.getReadPointer(ch),
                                      buffer.getReadPointer(ch) + 512);
    }
    result.latency = plugin->getLatencySamples();
    plugin->releaseResources();
    return result;
}

struct Choice
{
    const char* name;
    std::vector<const char*> labels; // by step, as the plug-in numbers them
    // False where steps may play alike: a selector switched off alone stays
    // chosen (its group needs one member on), a section's switch whose
    // section does not play, a gate that stays open.
    bool stepsSoundDifferent;
};

void PrintTo(const Choice& choice, std::ostream* os)
{
    *os << choice.name;
}

class Lv2Menu : public ::testing::TestWithParam<Choice>
{
};
} // namespace

TEST_P(Lv2Menu, eachEntryPlaysItsOwnStep)
{
    const auto& choice = GetParam();
    auto plugin = host().load();
    ASSERT_NE(plugin, nullptr) << "could not load " << TARNWICK_LV2_URI << " from " << TARNWICK_LV2_FOLDER;
    auto* parameter = findParameter(*plugin, choice.name);
    ASSERT_NE(parameter, nullptr);
    const int steps = static_cast<int>(choice.labels.size());
    ASSERT_EQ(parameter->getNumSteps(), steps);
    plugin.reset();

    std::vector<Render> bySteps;
    for (int k = 0; k < steps; ++k)
    {
        SCOPED_TRACE(choice.labels[static_cast<size_t>(k)]);
        // The plug-in's own step k: normalised k / (steps - 1), which the host
        // sends as the plain value k of the range 0 .. steps - 1.
        const auto byStep = render(
            [&](auto& p) { p.setValue(static_cast<float>(k) / static_cast<float>(steps - 1)); }, choice.name);
        // The menu entry: the scale point of that label.
        const auto byMenu =
            render([&](auto& p) { p.setValue(p.getValueForText(choice.labels[static_cast<size_t>(k)])); },
                   choice.name);
        ASSERT_FALSE(byStep.samples.empty());
        EXPECT_EQ(byMenu.latency, byStep.latency);
        EXPECT_TRUE(byMenu.samples == byStep.samples) << "the menu entry does not play its step";
        bySteps.push_back(byStep);
    }
    // The steps are told apart by what they play, so the comparison above means something.
    if (choice.stepsSoundDifferent)
        for (int k = 1; k < steps; ++k)
            EXPECT_FALSE(
                bySteps[static_cast<size_t>(k)].samples == bySteps[static_cast<size_t>(k - 1)].samples &&
                bySteps[static_cast<size_t>(k)].latency == bySteps[static_cast<size_t>(k - 1)].latency)
                << choice.labels[static_cast<size_t>(k)] << " plays as "
                << choice.labels[static_cast<size_t>(k - 1)];
}

INSTANTIATE_TEST_SUITE_P(
    DiscreteParameters, Lv2Menu,
    ::testing::Values(Choice{"Cab",
                             {"1x12 Open Back", "2x12 Open Back", "4x12 Closed Back", "4x12 Off Axis",
                              "User IR"},
                             false},
                      Choice{"Processing Mode", {"Mono - Left", "Mono - Right", "Auto"}, true},
                      Choice{"Oversampling Offline",
                             {"Offline - Same", "Offline - 32x", "Offline - 64x", "Offline - 128x"},
                             true},
                      Choice{"Drive On", {"Off", "On"}, true}, Choice{"Preamp On", {"Off", "On"}, true},
                      Choice{"Poweramp On", {"Off", "On"}, true}, Choice{"TS", {"Off", "On"}, false},
                      Choice{"SD", {"Off", "On"}, false}, Choice{"CH1", {"Off", "On"}, false},
                      Choice{"CH2", {"Off", "On"}, false}, Choice{"CH3", {"Off", "On"}, false},
                      Choice{"CH4", {"Off", "On"}, false}, Choice{"6L6", {"Off", "On"}, false},
                      Choice{"EL34", {"Off", "On"}, false}, Choice{"Cab On", {"Off", "On"}, true},
                      Choice{"Gate On", {"Off", "On"}, false}),
    [](const auto& info)
    {
        auto name = juce::String(info.param.name)
                        .retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        return name.toStdString();
    });
