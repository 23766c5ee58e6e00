#pragma once

// Shared helpers for the editor tests: a processor with its editor, simulated
// mouse events, pumping the message loop, and reading rendered pixels.

#include "core/ProcessorTestSupport.h"
#include "editor/ScreenFit.h"
#include "editor/VantoriaAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

struct ProcessorWithEditor
{
    // The player's settings file of the test, not the user's own; removed
    // after the processor, which writes it last.
    juce::TemporaryFile settingsFile{".settings"};
    std::unique_ptr<VantoriaAudioProcessor> processor = std::make_unique<VantoriaAudioProcessor>();
    std::unique_ptr<VantoriaAudioProcessorEditor> editor;

    // A screen on which every size fits, whatever the test machine's display.
    static juce::Rectangle<int> largeScreen() { return {0, 0, 3840, 2160}; }

    ProcessorWithEditor()
    {
        processor->userSettings().useFile(settingsFile.getFile());
        ScreenFit::overrideUsableArea(largeScreen());
    }

    void openEditor()
    {
        editor = std::make_unique<VantoriaAudioProcessorEditor>(*processor, processor->getValueTreeState());
        editor->setVisible(true); // as in a host's window, so that hit tests find its children
    }

    float value(const juce::String& id) const
    {
        return processor->getValueTreeState().getRawParameterValue(id)->load();
    }
};

// Runs the message loop until `done` holds or about a second has passed;
// returns whether it holds.
inline bool dispatchUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 100 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

inline void dispatchFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// A mouse event on `target` at `position` (target's coordinates), pressed at
// `downPosition`, with the given button(s) held.
inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position,
                                   juce::Point<float> downPosition, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                            now, downPosition, now, 1, position != downPosition);
}

inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position,
                                   juce::ModifierKeys mods)
{
    return mouseEvent(target, position, position, mods);
}

inline const juce::ModifierKeys leftButton{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys rightButton{juce::ModifierKeys::rightButtonModifier};

// The knob labelled `name` on a page (the first one, if several share it).
inline const KnobControl* findKnob(const BasicControls& page, const juce::String& name)
{
    for (const auto& knob : page.getKnobs())
        if (knob.label->getText() == name)
            return &knob;
    return nullptr;
}

// The value box of a slider: its one label child.
inline juce::Label* valueBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}
