/*
 * Checks that a saved processor state brings back parameter values, selected circuits and the
 * preset display in another instance, and that damaged data leaves the values alone. The usual
 * path is to change one processor, take its state as a binary blob, load that into a second
 * processor and compare the two. Comparison goes through the full list of parameter values plus
 * getters for what the parameters alone don't tell, such as the playing channel or the preset
 * name. Most tests never prepare the processor, so saving and restoring have to work without audio
 * running.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
JuceRuntime runtime;

juce::MemoryBlock saveState(VantoriaAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Collects the normalised 0 to 1 values in parameter order, so two instances can be compared with
// one exact vector comparison, with no tolerance for rounding.
std::vector<float> allValues(VantoriaAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

// Counts every parameter change that reaches the processor's listener path.
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    int changes = 0;
    // JUCE notifies listeners on every setValueNotifyingHost call, even when the value is the
    // same, so this also counts redundant writes.
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool) override {}
};
} // namespace

TEST(State, isTarnwickXmlWithOneParamPerParameter)
{
    VantoriaAudioProcessor p;
    const auto block = saveState(p);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("Tarnwick"));
    // One child per parameter: adding or removing a parameter has to change this number too.
    EXPECT_EQ(xml->getNumChildElements(), 66);
    const auto* input = xml->getChildByAttribute("id", "Input");
    // Stops the test here if the element is absent, because the next lines dereference the
    // pointer.
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->hasTagName("PARAM"));
    EXPECT_EQ(input->getDoubleAttribute("value"), 0.0);
    // Values are stored in the parameter's own units, here 30, and not in the normalised 0 to 1
    // form.
    EXPECT_EQ(xml->getChildByAttribute("id", "Poweramp 6L6 Master")->getIntAttribute("value"), 30);
}

TEST(State, roundTripsEveryParameterIntoAFreshInstance)
{
    VantoriaAudioProcessor a;
    setParameter(a, "Input", -7.25f);
    setParameter(a, "Preamp On", 0);
    setParameter(a, "CH1", 0);
    setParameter(a, "CH3", 1);
    setParameter(a, "EL34", 1);
    setParameter(a, "6L6", 0);
    setParameter(a, "Preamp CH3 Treble", 83);
    setParameter(a, "Poweramp EL34 Presence", 12);
    setParameter(a, "Oversampling", 4);
    setParameter(a, "Processing Mode", 2);
    const auto block = saveState(a);

    VantoriaAudioProcessor b;
    b.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(allValues(a), allValues(b));
    // Channel indices count from zero, so "CH3" is 2; the same index picks its knobs in the
    // snapshot below.
    EXPECT_EQ(b.selectedPreampChannel(), 3 - 1);
    EXPECT_EQ(b.selectedPowerAmpType(), 1);
    EXPECT_EQ(b.controlSnapshot().preampKnobs[2].treble, 83);
    // The snapshot holds a linear gain: -7.25 dB gives 10^(-0.3625), about 0.434.
    EXPECT_NEAR(b.controlSnapshot().inputGain, std::pow(10.0f, -7.25f / 20.0f), 1e-6f);
}

TEST(State, restoringDefaultsIntoAFreshInstanceChangesNothing)
{
    VantoriaAudioProcessor a, b;
    ChangeCounter counter;
    // The listeners join after construction and before the restore, so only changes made by the
    // restore are counted.
    for (auto* param : b.getParameters())
        param->addListener(&counter);
    const auto block = saveState(a);
    b.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(counter.changes, 0);
    // The counter is declared after b and therefore destroyed first; without this, b would still
    // hold pointers to it during its own destruction.
    for (auto* param : b.getParameters())
        param->removeListener(&counter);
}

TEST(State, savedWithSdOnSelectsSdAndRebuildsTheDrive)
{
    VantoriaAudioProcessor a;
    setParameter(a, "TS", 0);
    setParameter(a, "SD", 1);
    const auto block = saveState(a);

    auto b = makePreparedProcessor();
    juce::AudioBuffer<float> buffer(2, 8);
    buffer.clear();
    process(*b, buffer);
    // Establishes the starting point: only if the processor is settled here can the unsettled
    // state below be put down to the restore.
    ASSERT_TRUE(b->isSettled());
    b->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(b->selectedDriveType(), 1);
    EXPECT_FALSE(b->isSettled()); // the next tick hands over to "SD"
}

TEST(State, malformedOrForeignBlobsChangeNothingAndNeverCrash)
{
    VantoriaAudioProcessor reference;
    const auto good = saveState(reference);

    std::vector<juce::MemoryBlock> blobs;
    blobs.emplace_back();                                   // empty
    blobs.emplace_back(good.getData(), 8);                  // header only
    blobs.emplace_back(good.getData(), good.getSize() / 2); // truncated text
    {
        juce::MemoryBlock foreign;
        // The child carries a real parameter id and a plausible value, so only the root tag marks
        // this blob as foreign. If it were accepted, "Input" would jump from 3 to 12.
        juce::XmlElement other("SomeOtherPlugin");
        other.createNewChildElement("PARAM")->setAttribute("id", "Input");
        other.getChildByName("PARAM")->setAttribute("value", 12.0);
        juce::AudioProcessor::copyXmlToBinary(other, foreign);
        blobs.push_back(foreign);
    }
    {
        juce::MemoryBlock badMagic(good);
        // XOR with a non-zero constant changes the byte whatever it held, so the header can no
        // longer match.
        static_cast<char*>(badMagic.getData())[0] ^= 0x5a;
        blobs.push_back(badMagic);
    }
    // The fixed seed yields the same blobs on every run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int i = 0; i < 20; ++i)
    {
        // Sizes run from 1 to 512 bytes, which includes blobs shorter than the 8-byte header.
        juce::MemoryBlock random(static_cast<size_t>(rng() % 512 + 1));
        for (size_t j = 0; j < random.getSize(); ++j)
            static_cast<uint8_t*>(random.getData())[j] = static_cast<uint8_t>(rng());
        blobs.push_back(random);
    }

    VantoriaAudioProcessor p;
    // Moved off its default of 0, so a blob that merely reset the parameters would show up as
    // well.
    setParameter(p, "Input", 3.0f);
    const auto before = allValues(p);
    for (const auto& blob : blobs)
    {
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_EQ(allValues(p), before);
    }
    // A null pointer with a non-zero size: the size alone must not lead to a read.
    p.setStateInformation(nullptr, 100);
    EXPECT_EQ(allValues(p), before);
}

TEST(State, oversizedStoredLengthReadsOnlyTheBytesPresent)
{
    VantoriaAudioProcessor a;
    setParameter(a, "Output", -6.0f);
    auto block = saveState(a);
    // Claim a text length far beyond the blob: the text that is there still parses.
    auto* bytes = static_cast<uint8_t*>(block.getData());
    // JUCE stores the text length in bytes 4 to 7, lowest byte first. With the top byte still zero
    // for a state this small, the claim becomes 0x0fffff, or 1048575 bytes.
    bytes[4] = 0xff;
    bytes[5] = 0xff;
    bytes[6] = 0x0f;
    VantoriaAudioProcessor b;
    b.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_FLOAT_EQ(parameter(b, "Output").convertFrom0to1(parameter(b, "Output").getValue()), -6.0f);
}

namespace
{
struct SelectionHistory
{
    const char* name;
    // Applied in order to a fresh instance, where "CH1" is already lit.
    std::vector<std::pair<const char*, float>> switches; // as a host or the window switched them
    int channel;                                         // the channel that plays
};

class SavedSelection : public ::testing::TestWithParam<SelectionHistory>
{
};
} // namespace

// Two members lit, or none: the parameters alone cannot say which one plays,
// so the state keeps it, and a reload plays what played before the save.
TEST_P(SavedSelection, reloadsToTheMemberThatPlayed)
{
    VantoriaAudioProcessor a;
    for (const auto& [id, value] : GetParam().switches)
        setParameter(a, id, value);
    // Confirms that the history leads to the expected channel before the reload is judged by it.
    ASSERT_EQ(a.selectedPreampChannel(), GetParam().channel);

    VantoriaAudioProcessor b;
    const auto state = saveState(a);
    b.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(b.selectedPreampChannel(), GetParam().channel);
    EXPECT_EQ(allValues(b), allValues(a));

    // And the order of the lit members survives too: switching the playing one
    // off hands over to the same member in both.
    const auto playing = juce::String("CH") + juce::String(GetParam().channel + 1);
    // In "threeLit", "CH4" and "CH2" remain lit once "CH3" goes off. Equal parameter values can't
    // decide between them, so both instances agree only if the lighting order was restored.
    setParameter(a, playing, 0);
    setParameter(b, playing, 0);
    EXPECT_EQ(b.selectedPreampChannel(), a.selectedPreampChannel());
}

// In "earlierRelit", "CH1" goes off and on again, which makes it the latest lit, so index 0 plays.
// In "noneLit", "CH3" goes off last and remains the playing channel, index 2.
INSTANTIATE_TEST_SUITE_P(
    Histories, SavedSelection,
    ::testing::Values(SelectionHistory{"oneLit", {{"CH3", 1}, {"CH1", 0}}, 2},
                      SelectionHistory{"laterLitBesideEarlier", {{"CH3", 1}}, 2},
                      SelectionHistory{"earlierRelit", {{"CH3", 1}, {"CH1", 0}, {"CH1", 1}}, 0},
                      SelectionHistory{"threeLit", {{"CH4", 1}, {"CH2", 1}, {"CH3", 1}, {"CH1", 0}}, 2},
                      SelectionHistory{"noneLit", {{"CH3", 1}, {"CH1", 0}, {"CH3", 0}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The preset box after a reload: the state keeps the current preset's name
// and whether it was modified; a state without them has no current preset.
TEST(State, keepsTheCurrentPresetsNameAndMark)
{
    struct Case
    {
        const char* what;
        int factoryPreset; // -1: none loaded
        const char* moved; // a knob moved after loading, or null
        const char* name;  // shown after the reload
        bool modified;
    };
    const Case cases[] = {
        {"no preset", -1, nullptr, "", false},
        {"a factory preset", 2, nullptr, "Warm Clean", false},
        {"a factory preset changed", 2, "Preamp CH1 Treble", "Warm Clean", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VantoriaAudioProcessor a;
        if (c.factoryPreset >= 0)
        {
            ASSERT_EQ(a.presetLibrary().getFactoryPresetNames()[c.factoryPreset], c.name);
            ASSERT_EQ(a.presetLibrary().loadFactoryPreset(c.factoryPreset), "");
        }
        if (c.moved != nullptr)
            setParameter(a, c.moved, 3);
        const auto state = saveState(a);

        VantoriaAudioProcessor b;
        // Starting from a loaded preset makes the "no preset" row meaningful: the reload has to
        // clear the name, where a fresh instance would have had none anyway.
        ASSERT_EQ(b.presetLibrary().loadFactoryPreset(0), ""); // what it showed before
        b.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(b.presetLibrary().getCurrentName(), c.name);
        EXPECT_EQ(b.presetLibrary().isModified(), c.modified);
        EXPECT_EQ(allValues(b), allValues(a));

        // Saved again, it says the same.
        VantoriaAudioProcessor again;
        // Saved from b, whose name and mark came from a state and not from loading a preset or
        // moving a knob.
        const auto second = saveState(b);
        again.setStateInformation(second.getData(), static_cast<int>(second.getSize()));
        EXPECT_EQ(again.presetLibrary().getCurrentName(), c.name);
        EXPECT_EQ(again.presetLibrary().isModified(), c.modified);
    }

    // Unmodified, it follows the knobs again: moved and back.
    VantoriaAudioProcessor a, b;
    ASSERT_EQ(a.presetLibrary().loadFactoryPreset(1), "");
    const auto state = saveState(a);
    b.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const float before = parameter(b, "Output").getValue();
    parameter(b, "Output").setValueNotifyingHost(0.9f);
    EXPECT_TRUE(b.presetLibrary().isModified());
    // Putting back the exact earlier value clears the mark, so it reflects a comparison with the
    // preset's values and not merely that something was touched. That needs the restored instance
    // to know those values again.
    parameter(b, "Output").setValueNotifyingHost(before);
    EXPECT_FALSE(b.presetLibrary().isModified());
}
