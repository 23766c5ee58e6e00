#include "EditorTestSupport.h"

#include "editor/ControlGuide.h"

#include <dlfcn.h>

namespace
{
JuceRuntime runtime;

int ignoreXError(void*, void*)
{
    return 0;
}

// On a bare X server with no window manager, a window brought to the front
// raises harmless errors that would otherwise end the program.
void tolerateXErrors()
{
    using Handler = int (*)(void*, void*);
    if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetErrorHandler")))
            setHandler(ignoreXError);
}

// A pointer that rests on a knob of the window on screen brings up that
// knob's tooltip, also through the window's scale.
TEST(Tooltip, appearsWhenThePointerRestsOnAKnob)
{
    tolerateXErrors();
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    editor.setScalePercent(125.0);
    editor.addToDesktop(0);
    editor.setTopLeftPosition(20, 20);
    editor.toFront(true);
    ASSERT_TRUE(dispatchUntil([] { return juce::Process::isForegroundProcess(); }));

    juce::TooltipWindow* tips = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*>(child))
            tips = t;
    ASSERT_NE(tips, nullptr);

    const auto* gain = findKnob(editor.getPreampPage(0), "Gain");
    ASSERT_NE(gain, nullptr);
    auto& slider = *gain->slider;
    const auto centre = slider.localPointToGlobal(slider.getLocalBounds().getCentre()).toFloat();
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    mouse.setScreenPosition(centre);
    ASSERT_TRUE(dispatchUntil([&] { return mouse.getComponentUnderMouse() != nullptr; }));
    EXPECT_EQ(tips->getTipFor(*mouse.getComponentUnderMouse()), ControlGuide::tooltip("Preamp CH1 Gain"));

    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        shown = tips->isVisible();
    }
    EXPECT_TRUE(shown);
    editor.removeFromDesktop();
}
} // namespace
