// A new instance, as hosts and the Standalone create it, plays a factory tone
// shown by name, while the parameters keep their defaults; a state restored
// into it plays exactly what it plays restored into a bare processor with
// the defaults.

#include "GuitarDi.h"
#include "ProcessorTestSupport.h"
#include "loudness/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
JuceRuntime runtime;

std::unique_ptr<VantoriaAudioProcessor> newInstance()
{
    auto* p = dynamic_cast<VantoriaAudioProcessor*>(createPluginFilter());
    jassert(p != nullptr);
    return std::unique_ptr<VantoriaAudioProcessor>(p);
}

juce::MemoryBlock stateOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

juce::MemoryBlock stateOf(VantoriaAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void restore(VantoriaAudioProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

struct Heard
{
    std::map<juce::String, float> values;
    int drive, channel, tube;
    bool operator==(const Heard& o) const
    {
        return values == o.values && drive == o.drive && channel == o.channel && tube == o.tube;
    }
};

Heard heard(VantoriaAudioProcessor& p)
{
    return {plainValues(p), p.selectedDriveType(), p.selectedPreampChannel(), p.selectedPowerAmpType()};
}
} // namespace

TEST(NewInstance, playsTheFactoryToneByNameWithTheParametersDefaultsUnchanged)
{
    const auto fresh = newInstance();
    VantoriaAudioProcessor bare, loaded;
    const auto name = PresetLibrary::newInstancePresetName();
    const int index = loaded.presetLibrary().findFactoryPreset(name);
    ASSERT_GE(index, 0);
    ASSERT_EQ(loaded.presetLibrary().loadFactoryPreset(index), "");

    EXPECT_TRUE(heard(*fresh) == heard(loaded));
    EXPECT_FALSE(heard(*fresh) == heard(bare)); // the defaults are not the tone
    EXPECT_EQ(fresh->presetLibrary().getCurrentName(), name);
    EXPECT_FALSE(fresh->presetLibrary().isModified());
    for (int i = 0; i < bare.getParameters().size(); ++i)
        EXPECT_EQ(fresh->getParameters()[i]->getDefaultValue(), bare.getParameters()[i]->getDefaultValue())
            << bare.getParameters()[i]->getName(64);
}

// Each row is a state a host may hand a new instance; restored into it, it
// must play what it plays restored into a bare processor at the defaults
// (which is what every earlier build played).
TEST(NewInstance, aRestoredStatePlaysAsItWasSavedWhateverTheInstancePlayedBefore)
{
    VantoriaAudioProcessor source;
    setParameter(source, "CH1", 0);
    setParameter(source, "CH2", 1);
    setParameter(source, "Preamp CH2 Gain", 64);
    setParameter(source, "Poweramp 6L6 Master", 41);
    setParameter(source, "Output", 3.5f);
    const auto full = juce::AudioProcessor::getXmlFromBinary(stateOf(source).getData(),
                                                             static_cast<int>(stateOf(source).getSize()));
    ASSERT_NE(full, nullptr);

    const auto without = [&](std::initializer_list<const char*> ids, bool dropOrder)
    {
        auto xml = std::make_unique<juce::XmlElement>(*full);
        for (const auto* id : ids)
            xml->removeChildElement(xml->getChildByAttribute("id", id), true);
        if (dropOrder)
            xml->removeAttribute("selectionOrder");
        return xml;
    };
    // Before the order and the added parameters were saved: two channels lit.
    auto twoLit = without(
        {"Cab On", "Cab", "Cab Low Cut", "Cab High Cut", "Gate On", "Gate Threshold", "Gate Release"}, true);
    twoLit->getChildByAttribute("id", "CH4")->setAttribute("value", 1.0);

    struct Case
    {
        const char* what;
        std::unique_ptr<juce::XmlElement> xml;
    };
    Case cases[] = {
        {"a whole state", std::make_unique<juce::XmlElement>(*full)},
        {"amp parameters missing", without({"Input", "Drive TS Tone", "Poweramp 6L6 Master", "CH3"}, false)},
        {"no cabinet or gate", without({"Cab On", "Cab", "Gate On", "Gate Threshold"}, false)},
        {"no selection order, two channels lit", std::move(twoLit)},
        {"nothing but one parameter", std::make_unique<juce::XmlElement>(*juce::parseXML(
                                          "<Tarnwick><PARAM id=\"Output\" value=\"-4\"/></Tarnwick>"))},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto state = stateOf(*c.xml);
        VantoriaAudioProcessor bare;
        restore(bare, state);
        const auto fresh = newInstance();
        restore(*fresh, state);
        EXPECT_TRUE(heard(*fresh) == heard(bare));
        EXPECT_EQ(fresh->presetLibrary().getCurrentName(), ""); // a state without a preset's name
        // Missing amp parameters are at their defaults, the cabinet and the gate off.
        if (!c.xml->getChildByAttribute("id", "Drive TS Tone"))
        {
            EXPECT_EQ(plainValues(*fresh)["Drive TS Tone"], 50.0f);
        }
        if (!c.xml->getChildByAttribute("id", "Cab On"))
        {
            EXPECT_EQ(plainValues(*fresh)["Cab On"], 0.0f);
        }
    }
}

// Through the audio too: a new instance restored to a state renders the same
// samples as a bare processor restored to it.
TEST(NewInstance, restoredBeforePreparingRendersTheSameSamplesAsABareProcessor)
{
    VantoriaAudioProcessor source;
    setParameter(source, "Preamp CH1 Gain", 80);
    setParameter(source, "Poweramp 6L6 Master", 70);
    const auto state = stateOf(source);

    std::vector<std::vector<float>> outputs;
    for (const bool fromTone : {false, true})
    {
        std::unique_ptr<VantoriaAudioProcessor> p =
            fromTone ? newInstance() : std::make_unique<VantoriaAudioProcessor>();
        restore(*p, state);
        prepareAs(*p, 1, 48000.0, 256);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(1, 256);
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 256; ++i)
                buffer.setSample(0, i, 0.2f * std::sin(0.06f * static_cast<float>(b * 256 + i)));
            process(*p, buffer);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 256);
        }
        outputs.push_back(std::move(out));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// On a DI at guitar level (a hummy single-coil peaking at -9 dBFS, a quiet
// humbucker at -13 dBFS) a new instance plays within 6 LU of its input, where
// the parameters' defaults leave the amp 27-29 LU under it.
TEST(NewInstance, playsADiGuitarTrackNearItsOwnLoudness)
{
    for (const auto pickup : {GuitarDi::Pickup::singleCoil, GuitarDi::Pickup::humbucker})
    {
        SCOPED_TRACE(GuitarDi::nameOf(pickup));
        const auto di = GuitarDi::make(pickup, 48000.0);
        const auto p = newInstance();
        prepareAs(*p, 1, di.sampleRate, 512); // a mono guitar track, played live
        LoudnessMeter in(1, di.sampleRate), out(1, di.sampleRate);
        juce::AudioBuffer<float> buffer(1, 512);
        for (size_t pos = 0; pos < di.samples.size(); pos += 512)
        {
            const int n = static_cast<int>(std::min<size_t>(512, di.samples.size() - pos));
            buffer.setSize(1, n, false, false, true);
            buffer.copyFrom(0, 0, di.samples.data() + pos, n);
            const float* dry = di.samples.data() + pos;
            in.add(&dry, n);
            process(*p, buffer);
            const float* wet = buffer.getReadPointer(0);
            out.add(&wet, n);
        }
        std::printf("%s: input %.1f LUFS, new instance %.1f LUFS\n", GuitarDi::nameOf(pickup),
                    in.integratedLufs(), out.integratedLufs());
        EXPECT_NEAR(out.integratedLufs(), in.integratedLufs(), 6.0);
    }
}
