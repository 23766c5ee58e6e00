/*
 * Works the tuner panel from the player's side, through the switch, the reference slider and a
 * played note, and on its own with hand-made displays. The tuner is reached through the processor
 * and the panel through the editor, so most checks look at both ends of that link. Clicks and
 * analysed audio take effect later, so those tests run the message loop with dispatchUntil before
 * they look.
 */
#include "EditorTestSupport.h"

#include "tuner/TunerSignals.h"

#include <thread>

namespace
{
JuceRuntime runtime;

TEST(TunerPanel, theTunerSwitchOpensThePanelAndTheAnalyserAndClosingStopsBoth)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    auto& tuner = pe.processor->tuner();
    EXPECT_FALSE(editor.getTunerPanel().isVisible());
    EXPECT_FALSE(tuner.isListening());

    editor.getTunerButton().triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return editor.getTunerPanel().isVisible(); }));
    EXPECT_TRUE(tuner.isListening());
    EXPECT_EQ(editor.getTunerPanel().getBounds(), juce::Rectangle<int>(100, 30, 800, 300));

    editor.getTunerPanel().getCloseButton().triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return !editor.getTunerPanel().isVisible(); }));
    EXPECT_FALSE(tuner.isListening());
    // The switch has to fall back with the panel: the next click toggles it, and would switch the
    // tuner off instead of reopening it if it were still on.
    EXPECT_FALSE(editor.getTunerButton().getToggleState());

    // A window closed with its tuner open leaves no tuner listening or muting.
    editor.getTunerButton().triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return tuner.isListening(); }));
    tuner.setMuting(true);
    EXPECT_TRUE(tuner.mutesOutput());
    // Only the editor goes; the processor and its tuner live on, so the reference taken above
    // stays valid.
    pe.editor.reset();
    EXPECT_FALSE(tuner.isListening());
    EXPECT_FALSE(tuner.mutesOutput());
}

TEST(TunerPanel, showsTheNoteTheCentsAndTheFrequency)
{
    struct Case
    {
        const char* name;
        TunerDisplay display;
        const char* note;
        const char* detail;
    };
    TunerDisplay e2;
    e2.active = true;
    // Note 40 is E2, about 82.41 Hz with A4 at 440 Hz; 3.2 cents up multiplies it by 2^(3.2/1200),
    // which gives the 82.56 Hz expected below.
    e2.frequency = NoteName::frequencyOf(40) * std::pow(2.0, 3.2 / 1200.0);
    e2.note = NoteName::nearest(e2.frequency);
    e2.reading = 1;
    TunerDisplay flatA = e2;
    flatA.note = NoteName::nearest(110.0 * std::pow(2.0, -20.0 / 1200.0));
    flatA.frequency = 110.0 * std::pow(2.0, -20.0 / 1200.0);
    flatA.reading = 2;
    // A hair flat of A2 reads as in tune, without a sign: "0.0", never "-0.0".
    TunerDisplay a2 = e2;
    // 0.04 cents under 110 Hz is about 109.997 Hz, so the frequency rounds to 110.00 and the cents
    // to a zero that must lose its minus.
    a2.frequency = 110.0 * std::pow(2.0, -0.04 / 1200.0);
    a2.note = NoteName::nearest(a2.frequency);
    a2.reading = 3;
    const Case cases[] = {
        {"blank", TunerDisplay{}, "\xe2\x80\x93", "play a single note"},
        {"E2 sharp", e2, "E2", "+3.2 cents    82.56 Hz"},
        {"A2 flat", flatA, "A2", "-20.0 cents    108.74 Hz"},
        {"A2 in tune", a2, "A2", "0.0 cents    110.00 Hz"},
    };
    TunerPanel panel;
    panel.setSize(800, 300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        panel.show(c.display);
        EXPECT_EQ(panel.getNoteLabel().getText(), juce::String::fromUTF8(c.note));
        EXPECT_EQ(panel.getDetailLabel().getText(), c.detail);
    }
}

// The reference is the project's and the player's: it reaches the analyser
// at once, the state, and the settings of new windows.
TEST(TunerPanel, theReferenceReachesTheAnalyserTheProjectAndTheSettings)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& slider = pe.editor->getTunerPanel().getReferenceSlider();
    EXPECT_EQ(slider.getValue(), 440.0);
    EXPECT_EQ(slider.getMinimum(), 430.0);
    EXPECT_EQ(slider.getMaximum(), 450.0);

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // checks need no message loop.
    slider.setValue(432.0, juce::sendNotificationSync);
    EXPECT_EQ(pe.processor->tuner().reference(), 432.0);
    EXPECT_EQ(pe.processor->tunerReference(), 432.0);
    EXPECT_EQ(pe.processor->userSettings().tunerReference(), 432.0);

    // A new project's window starts from the player's last reference.
    ProcessorWithEditor fresh;
    // Set before the editor opens, since the window picks the value up on opening; 444 differs
    // from both 440 and 432, so neither can pass for it.
    fresh.processor->userSettings().setTunerReference(444.0);
    fresh.openEditor();
    EXPECT_EQ(fresh.editor->getTunerPanel().getReferenceSlider().getValue(), 444.0);
    EXPECT_EQ(fresh.processor->tuner().reference(), 444.0);
}

// The whole path a player uses: open the tuner, play a note, the panel reads it.
TEST(TunerPanel, readsANotePlayedWhileItIsOpen)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    prepareAs(*pe.processor, 2, 48000.0, 512);
    pe.editor->getTunerButton().triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return pe.processor->tuner().isListening(); }));

    const double f = 196.0 * std::pow(2.0, -4.0 / 1200.0); // G3, 4 cents flat
    const auto note = tunersignals::makeNote(tunersignals::Kind::plucked, f, 48000.0, 1.0, 0.05, 11u);
    juce::AudioBuffer<float> b(2, 512);
    // Only whole blocks are played: a tail shorter than 512 samples is left out, so copyFrom never
    // reads past the end of the note.
    for (size_t pos = 0; pos + 512 <= note.size(); pos += 512)
    {
        for (int c = 0; c < 2; ++c)
            b.copyFrom(c, 0, note.data() + pos, 512);
        process(*pe.processor, b);
    }
    ASSERT_TRUE(dispatchUntil(
        [&]
        {
            // Each poll advances the displays by hand, by a thirtieth of a second. Readings
            // numbered up to 40 are passed over, so the checks below judge a later one.
            pe.editor->refreshDisplays(1.0 / 30.0);
            const auto& shown = pe.editor->getTunerPanel().shown();
            return shown.active && shown.reading > 40;
        }));
    const auto& shown = pe.editor->getTunerPanel().shown();
    EXPECT_STREQ(shown.note.name, "G");
    EXPECT_EQ(shown.note.octave, 3);
    EXPECT_NEAR(shown.note.cents, -4.0, 1.0);
    EXPECT_TRUE(pe.editor->getTunerPanel().getNoteLabel().getText() == "G3");
}
} // namespace
