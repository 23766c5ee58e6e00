// The hint over the bottom row when the guitar plays on the input the mono
// processing mode leaves out, and its button that switches to the other mode.

#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 512;

// Plays 1.2 s with a guitar-like tone on host input `guitarOn` only.
void playOn(VantoriaAudioProcessor& p, int guitarOn)
{
    juce::AudioBuffer<float> buffer(2, block);
    for (int b = 0; b * block < static_cast<int>(1.2 * rate); ++b)
    {
        buffer.clear();
        fillSine(buffer, guitarOn, 196.0, rate, 0.3f, b * block);
        process(p, buffer);
    }
}
} // namespace

TEST(OtherInputHint, offersTheOtherMonoModeWhileTheGuitarPlaysOnTheOtherInput)
{
    struct Case
    {
        const char* what;
        int mode;
        int guitarOn;
        const char* text; // empty: no hint
        const char* button;
    };
    const Case cases[] = {
        {"guitar right of Mono - Left", 0, 1, "No signal on the left input; the right one is playing",
         "Use Mono - Right"},
        {"guitar left of Mono - Right", 1, 0, "No signal on the right input; the left one is playing",
         "Use Mono - Left"},
        {"guitar where it belongs", 0, 0, "", ""},
        {"both inputs processed", 2, 1, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProcessorWithEditor window;
        setParameter(*window.processor, "Processing Mode", static_cast<float>(c.mode));
        prepareAs(*window.processor, 2, rate, block);
        window.openEditor();
        auto& hint = window.editor->getOtherInputHint();
        hint.refresh();
        EXPECT_FALSE(hint.isVisible()); // nothing heard yet

        playOn(*window.processor, c.guitarOn);
        hint.refresh();
        EXPECT_EQ(hint.isVisible(), juce::String(c.text).isNotEmpty());
        EXPECT_EQ(hint.getText(), c.text);
        if (!hint.isVisible())
            continue;
        EXPECT_EQ(hint.getSwitchButton().getButtonText(), c.button);
        // It lies over the bottom row, left of the processing mode's box.
        const auto& box = window.editor->getProcessingModeBox();
        EXPECT_EQ(hint.getBounds().getCentreY(), box.getBounds().getCentreY());
        EXPECT_LT(hint.getRight(), box.getX());
        EXPECT_GT(hint.getWidth(), 400);

        hint.getSwitchButton().triggerClick();
        EXPECT_TRUE(dispatchUntil([&] { return window.value("Processing Mode") == c.guitarOn; }));
        EXPECT_FALSE(hint.isVisible());
    }
}
