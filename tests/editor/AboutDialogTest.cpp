/*
 * Tests the about dialog's life inside the editor and its layout on its own. Simulated logo clicks
 * open it as a child of the editor's content, where hit tests, bounds and a count of dialog
 * children show whether it covers the editor, goes away on close and is never stacked. The layout
 * test builds a dialog without an editor and compares rectangles at three sizes.
 */
#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

void clickLogo(VantoriaAudioProcessorEditor& editor)
{
    auto& logo = editor.getLogo();
    const auto centre = logo.getLocalBounds().getCentre().toFloat();
    // Press and release share one point, so the pair is a click and not a drag. The handlers are
    // called directly, without the message loop.
    logo.mouseDown(mouseEvent(logo, centre, leftButton));
    logo.mouseUp(mouseEvent(logo, centre, leftButton));
}

int dialogsIn(const juce::Component& editor)
{
    int count = 0;
    for (auto* child : editor.getChildren())
        count += dynamic_cast<AboutDialog*>(child) != nullptr ? 1 : 0;
    return count;
}

TEST(AboutDialog, clickingTheLogoCoversTheEditorAndCloseRemovesIt)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    // This point over the CH3 button is the probe: with the dialog open, a hit test there must
    // find the dialog or something inside it, and after closing the button again.
    const auto onCh3 = editor.getChannelButton(2).getBounds().getCentre();
    ASSERT_EQ(editor.getAboutDialog(), nullptr);

    clickLogo(editor);
    auto* dialog = editor.getAboutDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->getBounds(), editor.getLocalBounds());
    EXPECT_TRUE(dialog->isParentOf(editor.getComponentAt(onCh3)) || editor.getComponentAt(onCh3) == dialog);

    const auto lines = juce::StringArray::fromLines(dialog->getAboutLabel().getText());
    EXPECT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines[0].startsWith("Tarnwick"));
    EXPECT_TRUE(lines[6].isEmpty());
    EXPECT_EQ(dialog->getHomeLink().getButtonText(), "tarnwick.example");
    EXPECT_EQ(dialog->getHomeLink().getURL().getDomain(), "tarnwick.example");

    dialog->getCloseButton().triggerClick();
    // triggerClick only posts a message, so the loop has to run before the dialog can disappear.
    ASSERT_TRUE(dispatchUntil([&] { return editor.getAboutDialog() == nullptr; }));
    EXPECT_EQ(dialogsIn(editor.getContent()), 0);
    EXPECT_EQ(editor.getComponentAt(onCh3), &editor.getChannelButton(2));
}

TEST(AboutDialog, aSecondClickReplacesTheOpenDialog)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;

    clickLogo(editor);
    // A SafePointer turns null when its component is deleted. A raw pointer could not prove that,
    // as the new dialog might get the same address.
    juce::Component::SafePointer<AboutDialog> first(editor.getAboutDialog());
    clickLogo(editor);

    EXPECT_EQ(first.getComponent(), nullptr);
    ASSERT_NE(editor.getAboutDialog(), nullptr);
    EXPECT_EQ(dialogsIn(editor.getContent()), 1);
    EXPECT_EQ(editor.getAboutDialog()->getBounds(), editor.getLocalBounds());
}

struct DialogLayoutCase
{
    int width, height;
    juce::Rectangle<int> close, link, text;
};

TEST(AboutDialog, leavesTheTop100PixelsEmptyAndPutsTheCloseButtonAlongTheBottom)
{
    // At height 350 the close button takes the bottom 20, the link sits at 100 to 120, and the
    // text gets 330 - 120 = 210. At 130 only 10 pixels remain for the link and none for the text.
    // At 15 the button takes the full height.
    const DialogLayoutCase cases[] = {
        {1000, 350, {0, 330, 1000, 20}, {0, 100, 1000, 20}, {0, 120, 1000, 210}},
        {400, 130, {0, 110, 400, 20}, {0, 100, 400, 10}, {0, 120, 400, 0}},
        {300, 15, {0, 0, 300, 15}, {0, 0, 300, 0}, {0, 120, 300, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        AboutDialog dialog([] {});
        dialog.setSize(c.width, c.height);
        EXPECT_EQ(dialog.getCloseButton().getBounds(), c.close);
        EXPECT_EQ(dialog.getHomeLink().getBounds(), c.link);
        EXPECT_EQ(dialog.getAboutLabel().getBounds(), c.text);
    }
}
} // namespace
