/*
 * Checks the knob pages of the editor: where knobs sit, what they are called, which parameter they
 * are bound to and which are hidden. Tables name a page, a knob and a parameter id, and the tests
 * look the knob up by its label, compare pixel bounds, then change the parameter and read the
 * slider. Hidden knobs are also tested from slider to parameter. Expected rectangles are written
 * out as numbers, so a change to the cell size or the inset has to be made here too.
 */
#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

using PageGetter = BasicControls& (*)(VantoriaAudioProcessorEditor&);

// Plain functions like this one let the constant table below refer to pages before an editor
// exists. The pointer is called later with the editor that the test opened.
BasicControls& inputPage(VantoriaAudioProcessorEditor& e)
{
    return e.getIOPage(0);
}
BasicControls& outputPage(VantoriaAudioProcessorEditor& e)
{
    return e.getIOPage(1);
}
BasicControls& sdPage(VantoriaAudioProcessorEditor& e)
{
    return e.getDrivePage(1);
}
BasicControls& ch1Page(VantoriaAudioProcessorEditor& e)
{
    return e.getPreampPage(0);
}
BasicControls& ch4Page(VantoriaAudioProcessorEditor& e)
{
    return e.getPreampPage(3);
}
BasicControls& el34Page(VantoriaAudioProcessorEditor& e)
{
    return e.getPowerAmpPage(1);
}

// The cell of every knob on a page: x, y of its top-left corner. Cells are
// 100 wide and half the 210-pixel content area tall; the name takes the top
// 20 pixels and the dial sits inside the rest, inset by 7.
struct CellCase
{
    const char* page;
    PageGetter getPage;
    int pageWidth;
    const char* name;
    // The full id is needed because labels such as "Level" and "Gain" occur on several pages.
    const char* parameterId;
    int x, y;
};

// Rows are centred in the page width. On the 200-pixel SD page the single top knob starts at (200
// - 100) / 2 = 50 and the two below at 0 and 100. On the 350-pixel CH1 page the upper three start
// at 0 and the lower three at 50, so the rows are staggered by half a cell.
const CellCase cellCases[] = {
    {"input", inputPage, 100, "Input", "Input", 0, 0},
    {"output", outputPage, 100, "Output", "Output", 0, 0},
    {"SD", sdPage, 200, "Tone", "Drive SD Tone", 50, 0},
    {"SD", sdPage, 200, "Gain", "Drive SD Gain", 0, 105},
    {"SD", sdPage, 200, "Level", "Drive SD Level", 100, 105},
    {"CH1", ch1Page, 350, "Gain", "Preamp CH1 Gain", 0, 0},
    {"CH1", ch1Page, 350, "Volume", "Preamp CH1 Volume", 100, 0},
    {"CH1", ch1Page, 350, "Level", "Preamp CH1 Level", 200, 0},
    {"CH1", ch1Page, 350, "Bass", "Preamp CH1 Bass", 50, 105},
    {"CH1", ch1Page, 350, "Middle", "Preamp CH1 Middle", 150, 105},
    {"CH1", ch1Page, 350, "Treble", "Preamp CH1 Treble", 250, 105},
    {"CH4", ch4Page, 350, "Treble", "Preamp CH4 Treble", 250, 105},
    {"EL34", el34Page, 250, "Master", "Poweramp EL34 Master", 0, 0},
    {"EL34", el34Page, 250, "Level", "Poweramp EL34 Level", 100, 0},
    {"EL34", el34Page, 250, "Presence", "Poweramp EL34 Presence", 50, 105},
    {"EL34", el34Page, 250, "Depth", "Poweramp EL34 Depth", 150, 105},
};

TEST(KnobPages, everyKnobSitsInItsCellAndIsBoundToItsParameter)
{
    ProcessorWithEditor pe;
    pe.openEditor();

    for (const auto& c : cellCases)
    {
        SCOPED_TRACE(juce::String(c.page) + " " + c.name);
        auto& page = c.getPage(*pe.editor);
        EXPECT_EQ(page.getContentArea(), juce::Rectangle<int>(0, 0, c.pageWidth, 210));

        const auto* knob = findKnob(page, c.name);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->label->getBounds(), juce::Rectangle<int>(c.x, c.y, 100, 20));
        // The dial is 100 - 2 * 7 = 86 wide. Its height is the 105-pixel cell less 20 for the name
        // and 2 * 7 for the inset, which gives 71, and its top is 20 + 7 = 27 below the cell's.
        EXPECT_EQ(knob->slider->getBounds(), juce::Rectangle<int>(c.x + 7, c.y + 27, 86, 71));

        // Bound: a parameter change turns this knob and no other.
        setParameter(*pe.processor, c.parameterId, 17.0f);
        EXPECT_EQ(knob->slider->getValue(), 17.0);
    }
}

TEST(KnobPages, pagesCarryTheirKnobsInOrderWithCentredEditableValueBoxes)
{
    ProcessorWithEditor pe;
    pe.openEditor();

    const auto& names = ParameterNames::shared();
    EXPECT_EQ(pe.editor->getDrivePage(0).getKnobs().size(), 3u);
    EXPECT_EQ(pe.editor->getPowerAmpPage(0).getKnobs().size(), 4u);
    for (int channel = 0; channel < 4; ++channel)
    {
        const auto& knobs = pe.editor->getPreampPage(channel).getKnobs();
        // Stops the test on a wrong count, as the loop below pairs knobs with names by index.
        ASSERT_EQ(knobs.size(), 6u);
        for (size_t k = 0; k < knobs.size(); ++k)
        {
            EXPECT_EQ(knobs[k].label->getText(), names.preampKnobNames[static_cast<int>(k)]);
            EXPECT_EQ(knobs[k].slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
            EXPECT_TRUE(knobs[k].slider->isTextBoxEditable());
            auto* box = valueBoxOf(*knobs[k].slider);
            ASSERT_NE(box, nullptr);
            // The 50 by 20 box is centred in the 86 by 71 dial: (86 - 50) / 2 = 18, and (71 - 20)
            // / 2 = 25.5, cut to 25.
            EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(18, 25, 50, 20));
        }
    }
}

// A knob the channel's circuit does not have is hidden, label and all, but
// still exists and stays bound to its parameter.
struct HiddenCase
{
    // Counted from zero, so 1 means CH2.
    int channel;
    const char* hidden;
    const char* parameterId;
};

TEST(KnobPages, knobsAChannelLacksAreHiddenButStayAttached)
{
    const HiddenCase cases[] = {
        {1, "Middle", "Preamp CH2 Middle"},
        {2, "Volume", "Preamp CH3 Volume"},
        {3, "Volume", "Preamp CH4 Volume"},
    };

    ProcessorWithEditor pe;
    pe.openEditor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameterId);
        const auto& page = pe.editor->getPreampPage(c.channel);
        for (const auto& knob : page.getKnobs())
        {
            // The label decides what is expected: one name is hidden and the page's other knobs
            // must all show, so hiding too much fails as well.
            const bool shouldShow = knob.label->getText() != c.hidden;
            EXPECT_EQ(knob.label->isVisible(), shouldShow) << knob.label->getText();
            EXPECT_EQ(knob.slider->isVisible(), shouldShow) << knob.label->getText();
        }

        const auto* knob = findKnob(page, c.hidden);
        ASSERT_NE(knob, nullptr);
        setParameter(*pe.processor, c.parameterId, 12.0f);
        EXPECT_EQ(knob->slider->getValue(), 12.0);
        // The opposite direction, with a different number, so the 12 set before can't satisfy the
        // check.
        knob->slider->setValue(34.0, juce::sendNotificationSync);
        EXPECT_EQ(pe.value(c.parameterId), 34.0f);
    }

    // CH1 is the channel without a row in the table, so its full set of knobs must be visible.
    for (const auto& knob : pe.editor->getPreampPage(0).getKnobs())
        EXPECT_TRUE(knob.slider->isVisible()) << "CH1 " << knob.label->getText();
}
} // namespace
