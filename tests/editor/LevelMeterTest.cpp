#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

// The meters show what the processor hands over: the bar at the block peak,
// falling at 24 dB/s; the mark holding the highest peak for 1.5 s; the clip
// light on from 0 dBFS until the meter is clicked.
TEST(LevelMeter, barMarkAndClipLightFollowThePeaksTheProcessorHandsOver)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    auto& meter = editor.getInputMeter();
    auto& feed = pe.processor->inputMeter();

    feed.offer(0.5f); // -6.02 dBFS
    editor.refreshDisplays(1.0 / 30.0);
    EXPECT_NEAR(meter.levelDb(), -6.02f, 0.01f);
    EXPECT_NEAR(meter.holdDb(), -6.02f, 0.01f);
    EXPECT_FALSE(meter.clipped());

    // Nothing more for 1 s: the bar falls 24 dB, the mark holds.
    for (int i = 0; i < 30; ++i)
        editor.refreshDisplays(1.0 / 30.0);
    EXPECT_NEAR(meter.levelDb(), -30.02f, 0.05f);
    EXPECT_NEAR(meter.holdDb(), -6.02f, 0.01f);
    // After the hold the mark falls too, never below the bar.
    for (int i = 0; i < 30; ++i)
        editor.refreshDisplays(1.0 / 30.0);
    EXPECT_LT(meter.holdDb(), -6.5f);
    EXPECT_GE(meter.holdDb(), meter.levelDb());

    feed.offer(1.0f);
    editor.refreshDisplays(1.0 / 30.0);
    EXPECT_TRUE(meter.clipped());
    for (int i = 0; i < 90; ++i)
        editor.refreshDisplays(1.0 / 30.0);
    EXPECT_TRUE(meter.clipped()) << "the light stays on until clicked";
    const auto centre = meter.getLocalBounds().getCentre().toFloat();
    meter.mouseDown(mouseEvent(meter, centre, leftButton));
    meter.mouseUp(mouseEvent(meter, centre, leftButton));
    EXPECT_FALSE(meter.clipped());

    // The output meter reads its own feed only.
    EXPECT_LT(editor.getOutputMeter().levelDb(), LevelMeter::floorDb);
    pe.processor->outputMeter().offer(0.25f);
    editor.refreshDisplays(1.0 / 30.0);
    EXPECT_NEAR(editor.getOutputMeter().levelDb(), -12.04f, 0.01f);
}

// What the window shows of a played signal: audio through the processor,
// then the window's frame.
TEST(LevelMeter, metersShowASignalPlayedThroughTheProcessor)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    prepareAs(*pe.processor, 2, 48000.0, 256);
    setParameter(*pe.processor, "Input", 6.0f);
    juce::AudioBuffer<float> b(2, 256);
    for (int block = 0; block < 20; ++block)
    {
        fillSine(b, 0, 220.0, 48000.0, 0.125f, block * 256);
        fillSine(b, 1, 220.0, 48000.0, 0.125f, block * 256);
        process(*pe.processor, b);
    }
    pe.editor->refreshDisplays(1.0 / 30.0);
    // 0.125 is -18.06 dBFS; +6 dB of "Input".
    EXPECT_NEAR(pe.editor->getInputMeter().levelDb(), -12.06f, 0.02f);
    EXPECT_GT(pe.editor->getOutputMeter().levelDb(), LevelMeter::floorDb);
}

TEST(LevelMeter, theInputMeterMarksTheDiRangeAndSaysWhy)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    EXPECT_TRUE(pe.editor->getInputMeter().getHelpText().contains("-18 to -6 dBFS"));
    EXPECT_TRUE(pe.editor->getOutputMeter().getHelpText().isEmpty());
}
} // namespace
