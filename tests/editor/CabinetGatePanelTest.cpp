#include "EditorTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// A short mono response written as a 24-bit WAV file in a temporary folder.
juce::File writeResponse(const juce::TemporaryFile& temp)
{
    juce::AudioBuffer<float> ir(1, 480);
    ir.clear();
    // A cosine that starts at 0.8 and shrinks by a factor of e every 40 samples. It stays below
    // full scale, and after 480 samples, 10 ms at 48 kHz, it has all but died away.
    for (int i = 0; i < 480; ++i)
        ir.setSample(0, i, 0.8f * std::exp(-i / 40.0f) * std::cos(0.3f * i));
    juce::WavAudioFormat wav;
    // The writer owns the stream. Both are destroyed on return, which completes the WAV header
    // before the caller opens the file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(temp.getFile()), 48000.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
    return temp.getFile();
}
} // namespace

TEST(CabinetGatePanel, controlsFollowTheirParametersBothWays)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& panel = pe.editor->getCabinetGatePanel();

    EXPECT_TRUE(panel.getCabSwitch().getToggleState()); // a new instance plays through a cabinet
    EXPECT_FALSE(panel.getGateSwitch().getToggleState());
    EXPECT_EQ(panel.getCabBox().getText(), "1x12 Open Back");
    EXPECT_EQ(panel.getCabBox().getNumItems(), 5);

    panel.getCabBox().setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(pe.value("Cab"), 2.0f);
    panel.getGateSwitch().triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return pe.value("Gate On") == 1.0f; }));
    setParameter(*pe.processor, "Cab On", 0.0f);
    EXPECT_FALSE(panel.getCabSwitch().getToggleState());

    // The knobs show their units' texts, "Off" where a cut does nothing.
    struct KnobCase
    {
        int knob;
        const char* id;
        float value;
        const char* text;
    };
    const KnobCase knobs[] = {
        {0, "Cab Low Cut", 20.0f, "Off"},        {0, "Cab Low Cut", 120.0f, "120 Hz"},
        {1, "Cab High Cut", 20000.0f, "Off"},    {1, "Cab High Cut", 6500.0f, "6.5 kHz"},
        {1, "Cab High Cut", 2000.0f, "2.0 kHz"}, {2, "Gate Threshold", -72.0f, "-72 dB"},
        {3, "Gate Release", 250.0f, "250 ms"}};
    for (const auto& k : knobs)
    {
        SCOPED_TRACE(k.id);
        setParameter(*pe.processor, k.id, k.value);
        auto& slider = *panel.getKnob(k.knob).slider;
        EXPECT_EQ(slider.getName(), k.id);
        EXPECT_EQ(slider.getTextFromValue(slider.getValue()), k.text);
    }
    // Typed values: "off", kilohertz, the text as shown, and out of range.
    const struct
    {
        int knob;
        const char* typed;
        double value;
    } typed[] = {{1, "off", 20000.0}, {1, "8k", 8000.0},   {1, "8.0 kHz", 8000.0}, {1, "8000 Hz", 8000.0},
                 {1, "50k", 20000.0}, {0, "Off", 20.0},    {0, "120 Hz", 120.0},   {2, "-72 dB", -72.0},
                 {2, "-200", -90.0},  {3, "250 ms", 250.0}};
    for (const auto& t : typed)
    {
        SCOPED_TRACE(t.typed);
        EXPECT_DOUBLE_EQ(panel.getKnob(t.knob).slider->getValueFromText(t.typed), t.value);
    }
}

TEST(CabinetGatePanel, aLoadedFileIsNamedAndSelectedAndABadOneChangesNothing)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& panel = pe.editor->getCabinetGatePanel();
    EXPECT_EQ(panel.getFileLabel().getText(), "no file loaded");

    juce::TemporaryFile good(".wav");
    ASSERT_EQ(panel.loadFile(writeResponse(good)), "");
    EXPECT_EQ(panel.getFileLabel().getText(), good.getFile().getFileName());
    EXPECT_EQ(pe.value("Cab"), 4.0f);
    EXPECT_EQ(panel.getCabBox().getText(), "User IR");
    const auto revision = pe.processor->userResponseRevision();

    juce::TemporaryFile bad(".wav");
    ASSERT_TRUE(bad.getFile().replaceWithText("not audio at all"));
    setParameter(*pe.processor, "Cab", 1.0f);
    const auto error = panel.loadFile(bad.getFile());
    EXPECT_TRUE(error.contains("not a WAV, AIFF or FLAC file")) << error;
    // The response that still plays keeps its name; the refusal is said beside it.
    EXPECT_EQ(panel.getFileLabel().getText(), good.getFile().getFileName());
    EXPECT_TRUE(panel.getRefusalLabel().isVisible());
    EXPECT_EQ(panel.getRefusalLabel().getText(), error);
    EXPECT_TRUE(error.startsWith(bad.getFile().getFileName() + " not loaded: ")) << error;
    EXPECT_EQ(pe.value("Cab"), 1.0f);
    EXPECT_EQ(pe.processor->userResponseRevision(), revision);
    EXPECT_EQ(pe.processor->userResponseName(), good.getFile().getFileName());

    // A response that loads afterwards clears the refusal.
    ASSERT_EQ(panel.loadFile(good.getFile()), "");
    EXPECT_FALSE(panel.getRefusalLabel().isVisible());
    EXPECT_EQ(panel.getFileLabel().getText(), good.getFile().getFileName());
}

// The light by the gate's switch follows what the audio thread publishes at
// each display refresh:
// lit while the gate is shut between notes, dark while a note plays or with
// the gate off.
TEST(CabinetGatePanel, gateLightIsLitWhileTheGateIsShut)
{
    ProcessorWithEditor pe;
    prepareAs(*pe.processor, 1, 48000.0, 480);
    pe.openEditor();
    auto& panel = pe.editor->getCabinetGatePanel();
    auto& light = panel.getGateLight();
    EXPECT_TRUE(panel.getLocalBounds().contains(light.getBounds()));

    juce::AudioBuffer<float> block(1, 480);
    juce::MidiBuffer midi;
    const auto play = [&](float amplitude, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 480; ++i)
                block.setSample(0, i, amplitude * std::sin(0.05f * static_cast<float>(i)));
            pe.processor->processBlock(block, midi);
        }
    };
    struct Step
    {
        float gateOn;
        float amplitude;
        bool lit;
    };
    const Step steps[] = {
        {1.0f, 0.0f, true},   // silence: shut after its hold
        {1.0f, 0.3f, false},  // a note opens it
        {1.0f, 1e-4f, true},  // -80 dBFS, under the threshold
        {0.0f, 1e-4f, false}, // the gate off: never shut
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(::testing::Message() << "gate " << s.gateOn << ", amplitude " << s.amplitude);
        setParameter(*pe.processor, "Gate On", s.gateOn);
        play(s.amplitude, 50); // 0.5 s: past the hold and the gate switch's fade
        EXPECT_TRUE(dispatchUntil(
            [&]
            {
                pe.editor->refreshDisplays(1.0 / 30.0);
                return light.isLit() == s.lit;
            }));
        EXPECT_EQ(light.getTooltip(), s.lit ? "Gate shut: the output is muted" : "Gate open");
    }
}
