// Loads the built VST3 and VST2 modules through the framework's hosting
// classes and checks what a host sees: identity, parameters, processing and a
// state round trip.

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace juce
{
// Declared by hand so the bypass test can pump messages itself. The signature has to match the
// framework's definition, or the test program no longer links.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the framework's Linux message pump
}

namespace
{
// Keeps the framework's runtime and the list of plug-in formats together, so that instances from
// every test share one of each.
struct Host
{
    // Must stay the first member. Members are built in order and destroyed in reverse, so the
    // runtime is up before the formats register and is still there while they are torn down.
    juce::ScopedJuceInitialiser_GUI runtime;
    juce::AudioPluginFormatManager formats;
    Host() { formats.addDefaultFormats(); }

    // Finds the format by its exact name, scans the file with it and creates the first plug-in
    // found, at 48 kHz with blocks of 512. An unknown format name or a file without plug-ins gives
    // null, and callers assert on the pointer before using it.
    std::unique_ptr<juce::AudioPluginInstance> load(const juce::String& formatName, const juce::String& path)
    {
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != formatName)
                continue;
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile(found, path);
            if (found.isEmpty())
                return nullptr;
            juce::String error;
            auto instance = formats.createPluginInstance(*found[0], 48000.0, 512, error);
            return instance;
        }
        return nullptr;
    }
};

// The host lives from the first test to the end of the run and goes before
// static destruction, taking the framework's runtime and the modules with it.
std::unique_ptr<Host> theHost;

struct HostEnvironment : ::testing::Environment
{
    void TearDown() override { theHost.reset(); }
};
// The variable exists for its initialiser, which registers the environment before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* hostEnvironment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// Creates the host on first use. A run filtered down to the two tests that open the modules
// directly never starts the framework's runtime.
Host& host()
{
    if (theHost == nullptr)
        theHost = std::make_unique<Host>();
    return *theHost;
}

struct Format
{
    // Has to equal the hosting format's own name, since load() compares against it. It also
    // becomes the suffix of the test's name.
    const char* name;
    const char* path;
    int expectedParameters; // the VST3 wrapper adds its own "Bypass"
};

class LoadedPlugin : public ::testing::TestWithParam<Format>
{
};

// The order is the contract here: position in this list is the parameter index a host uses,
// starting from 0.
juce::StringArray expectedFirstNames()
{
    return {"Input", "Output", "Drive On", "Preamp On", "Poweramp On", "TS",   "SD",
            "CH1",   "CH2",    "CH3",      "CH4",       "6L6",         "EL34", "Drive TS Gain"};
}
} // namespace

TEST_P(LoadedPlugin, loadsUnderItsIdentityWithItsParameters)
{
    auto plugin = host().load(GetParam().name, GetParam().path);
    ASSERT_NE(plugin, nullptr) << "could not load " << GetParam().path;

    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ(desc.name, "Tarnwick");
    EXPECT_EQ(desc.manufacturerName, "ko.Vale");
    // VST2 reports the version as the integer 0x10000, which the host prints as 1.0.0.0.
    EXPECT_TRUE(desc.version == "1.0.0" || desc.version == "1.0.0.0") << desc.version;
    EXPECT_FALSE(desc.isInstrument);
    EXPECT_FALSE(plugin->acceptsMidi());

    const auto& params = plugin->getParameters();
    ASSERT_EQ(params.size(), GetParam().expectedParameters);
    const auto names = expectedFirstNames();
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(params[i]->getName(64), names[i]) << "parameter " << i;
    EXPECT_EQ(params[53]->getName(64), "Processing Mode");
    // The cabinet and the gate come after the amp's 54, so VST2 hosts keep
    // addressing those by the same index.
    const char* added[] = {"Cab On",         "Cab",          "Cab Low Cut",   "Cab High Cut", "Gate On",
                           "Gate Threshold", "Gate Release", "Mic Placement", "Mic Position", "Mic Distance",
                           "Mic Angle",      "Mic"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(params[54 + i]->getName(64), added[i]) << "parameter " << 54 + i;
    if (GetParam().expectedParameters == 67)
        EXPECT_EQ(params[66]->getName(64), "Bypass");
}

TEST_P(LoadedPlugin, processesAudioAndRoundTripsItsState)
{
    auto plugin = host().load(GetParam().name, GetParam().path);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float s =
                0.3f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * (b * 512 + i) / 48000.0f);
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        plugin->processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
            energy += buffer.getSample(0, i) * buffer.getSample(0, i);
        }
    }
    EXPECT_GT(energy, 0.0);
    // The host keeps a tail as long as the amp rings (0.23 s with a lead
    // preset) and not seconds more; VST2 hosts through FST cannot ask.
    if (juce::String(GetParam().name) == "VST3")
    {
        EXPECT_GE(plugin->getTailLengthSeconds(), 0.23);
        EXPECT_LE(plugin->getTailLengthSeconds(), 0.5);
    }

    // Change a knob through the host, save, restore into a second instance.
    auto* gain = plugin->getParameters()[19]; // "Preamp CH1 Gain"
    ASSERT_EQ(gain->getName(64), "Preamp CH1 Gain");
    gain->setValueNotifyingHost(0.83f);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    EXPECT_GT(state.getSize(), 8u);

    auto second = host().load(GetParam().name, GetParam().path);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(second->getParameters()[19]->getValue(), gain->getValue(), 1e-6f);
    plugin->releaseResources();
}

// Bypassed through the host's own switch, the plug-in passes its input delayed
// by exactly the latency it declares (here the 8 samples of 8x oversampling).
TEST_P(LoadedPlugin, bypassKeepsTheDeclaredLatency)
{
    auto plugin = host().load(GetParam().name, GetParam().path);
    ASSERT_NE(plugin, nullptr);
    auto* oversampling = plugin->getParameters()[51];
    ASSERT_EQ(oversampling->getName(64), "Oversampling");
    // Maps the factor 8 on a range of 1 to 16 to its normalised value: 7 / 15, about 0.467.
    oversampling->setValueNotifyingHost((8.0f - 1.0f) / 15.0f);
    plugin->prepareToPlay(48000.0, 512);
    // A VST3 plug-in announces a new latency through the host's message thread.
    for (int i = 0; i < 100 && plugin->getLatencySamples() != 8; ++i)
    {
        // The test runs on the message thread, so nothing is delivered unless it pumps the queue
        // itself. Passing true returns at once when the queue is empty. The loop stops as soon as
        // the latency is 8, and gives up after 100 passes of at least 1 ms.
        juce::dispatchNextMessageOnSystemQueue(true);
        juce::Thread::sleep(1);
    }
    EXPECT_EQ(plugin->getLatencySamples(), 8);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // Four silent blocks, 2048 samples, also flush what the delay still holds, so the next block
    // starts from exact zeros.
    for (int b = 0; b < 4; ++b) // past the bypass crossfade
    {
        buffer.clear();
        plugin->processBlock(buffer, midi);
    }
    buffer.clear();
    // Each channel gets one impulse with its own position and sign, so swapped channels or a
    // flipped polarity would show. With 8 samples of delay they come out at 108 and 308, inside
    // the same block.
    buffer.setSample(0, 100, 0.5f);
    buffer.setSample(1, 300, -0.25f);
    plugin->processBlock(buffer, midi);
    for (int i = 0; i < 512; ++i)
    {
        // Exact equality is intended: a bypassed signal is only delayed, so not even rounding may
        // change it.
        EXPECT_EQ(buffer.getSample(0, i), i == 108 ? 0.5f : 0.0f) << i;
        EXPECT_EQ(buffer.getSample(1, i), i == 308 ? -0.25f : 0.0f) << i;
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadedPlugin,
                         ::testing::Values(Format{"VST3", TARNWICK_VST3_BUNDLE, 67},
                                           Format{"VST", TARNWICK_VST2_MODULE, 66}),
                         [](const auto& info) { return std::string(info.param.name); });

// The class identifiers a VST3 host stores in its projects: four 32-bit words
// derived from the manufacturer code "Manu" and the plug-in code "Zxdz".
TEST(Vst3Factory, classIdentifiersAndCategoriesAreTheRegisteredOnes)
{
    // A VST3 bundle is a directory; on 64-bit x86 Linux the loadable library sits at this fixed
    // place inside it.
    const juce::String module = juce::String(TARNWICK_VST3_BUNDLE) + "/Contents/x86_64-linux/Tarnwick.so";
    // RTLD_NOW resolves the symbols here, so an unresolved function fails this call and not a
    // later one.
    void* handle = dlopen(module.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using EntryProc = bool (*)(void*);
    using FactoryProc = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryProc>(dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryProc>(dlsym(handle, "GetPluginFactory"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(getFactory, nullptr);
    ASSERT_NE(dlsym(handle, "ModuleExit"), nullptr);
    // The module has to be initialised with its own handle before the factory is requested.
    ASSERT_TRUE(entry(handle));

    Steinberg::IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "ko.Vale");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_TRUE(info.flags & Steinberg::PFactoryInfo::kUnicode);
    // Fatal because the loop below reads classes 0 and 1: the audio processor, then its edit
    // controller.
    ASSERT_EQ(factory->countClasses(), 2);

    struct Expected
    {
        const char* category;
        Steinberg::uint32 words[4];
    };
    // The two identifiers differ only in their second word. Saved projects refer to these values,
    // so a change would leave them unable to find the plug-in.
    const Expected expected[] = {
        {"Audio Module Class", {0xABCDEF01u, 0x9182FAEBu, 0x4D616E75u, 0x5A78647Au}},
        {"Component Controller Class", {0xABCDEF01u, 0x1234ABCDu, 0x4D616E75u, 0x5A78647Au}},
    };
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo classInfo;
        ASSERT_EQ(factory->getClassInfo(i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ(classInfo.category, expected[i].category);
        EXPECT_STREQ(classInfo.name, "Tarnwick");
        EXPECT_EQ(classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
        // Off Windows the identifier's 16 bytes are the four words big-endian.
        const Steinberg::TUID expectedBytes = INLINE_UID(expected[i].words[0], expected[i].words[1],
                                                         expected[i].words[2], expected[i].words[3]);
        // As an example, the first word 0xABCDEF01 must appear as the bytes AB, CD, EF, 01. The
        // casts make the bytes unsigned, so values above 0x7F print as such on a mismatch.
        for (int b = 0; b < 16; ++b)
            EXPECT_EQ(static_cast<uint8_t>(classInfo.cid[b]), static_cast<uint8_t>(expectedBytes[b]))
                << classInfo.category << " byte " << b;
    }

    Steinberg::IPluginFactory2* factory2 = nullptr;
    const Steinberg::TUID factory2Iid = INLINE_UID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    // A successful query adds a reference, which is why factory2 is released separately from
    // factory.
    ASSERT_EQ(factory->queryInterface(factory2Iid, reinterpret_cast<void**>(&factory2)),
              Steinberg::kResultOk);
    Steinberg::PClassInfo2 info2;
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), Steinberg::kResultOk);
    EXPECT_STREQ(info2.subCategories, "Fx|Distortion");
    EXPECT_STREQ(info2.vendor, "ko.Vale");
    EXPECT_STREQ(info2.version, "1.0.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.7.2");
    EXPECT_EQ(info2.classFlags, 0u);
    // Both references go before ModuleExit and dlclose, because the code behind release() lives in
    // the module.
    factory2->release();
    factory->release();

    if (auto exitProc = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")))
        exitProc();
    dlclose(handle);
}

// What a VST2 host reads straight from the effect record and the dispatcher.
namespace
{
// The smallest host that will do: it reports VST 2.4 as 2400 and answers 0 to everything else. The
// plug-in may call it while VSTPluginMain is still running, before the test has an effect pointer.
t_fstPtrInt vst2HostCallback(AEffect*, int opcode, int, t_fstPtrInt, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The effect writes its text into a zeroed 256-byte buffer, so an opcode that writes nothing
// yields an empty string.
std::string dispatchString(AEffect* effect, int opcode)
{
    char text[256] = {};
    effect->dispatcher(effect, opcode, 0, 0, text, 0.0f);
    return text;
}
} // namespace

TEST(Vst2Effect, reportsItsIdentityFlagsAndCanDoAnswers)
{
    void* handle = dlopen(TARNWICK_VST2_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using MainProc = AEffect* (*)(audioMasterCallback);
    auto vstMain = reinterpret_cast<MainProc>(dlsym(handle, "VSTPluginMain"));
    ASSERT_NE(vstMain, nullptr);
    AEffect* effect = vstMain(vst2HostCallback);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);

    EXPECT_EQ(effect->uniqueID, 0x5A78647A); // "Zxdz"
    EXPECT_EQ(effect->version, 0x10000);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 66);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_TRUE(effect->flags & effFlagsHasEditor);
    EXPECT_TRUE(effect->flags & effFlagsCanReplacing);
    EXPECT_TRUE(effect->flags & effFlagsProgramChunks);
    EXPECT_FALSE(effect->flags & effFlagsNoSoundInStop); // it rings on after the input stops
    EXPECT_FALSE(effect->flags & effFlagsIsSynth);
    EXPECT_FALSE(effect->flags & effFlagsCanDoubleReplacing);
    EXPECT_EQ(effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategEffect);
    EXPECT_EQ(dispatchString(effect, effGetEffectName), "Tarnwick");
    EXPECT_EQ(dispatchString(effect, effGetProductString), "Tarnwick");
    EXPECT_EQ(dispatchString(effect, effGetVendorString), "ko.Vale");
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0x10000);

    struct CanDo
    {
        const char* query;
        t_fstPtrInt answer;
    };
    const CanDo answers[] = {
        {"receiveVstEvents", -1},      {"receiveVstMidiEvent", -1},
        {"receiveVstMidiEvents", -1},  {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1},      {"sendVstMidiEvents", -1},
        {"receiveVstTimeInfo", 1},     {"conformsToWindowRules", 1},
        {"supportsViewDpiScaling", 1}, {"bypass", 1},
        {"openCloseAnyThread", -1},    {"MPE", 0},
        {"somethingElseEntirely", 0},
    };
    for (const auto& c : answers)
        EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>(c.query), 0.0f), c.answer)
            << c.query;

    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose(handle);
}
