#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The largest size the window may take on the screen it opens on. A host puts
// the editor in a window of its own, with a frame, a title bar and often a
// bar of its own controls, so the editor keeps `frameAllowance` free of the
// screen's usable area (the screen less its panels and docks).
namespace ScreenFit
{
// Host window frame and title bar, and a host's own bar above the editor, in
// screen pixels.
inline constexpr int frameWidth = 16;
inline constexpr int frameHeight = 80;

// The usable area of the screen `component` is on (the main screen while it
// is on none); empty when there is no screen at all.
juce::Rectangle<int> usableArea(const juce::Component& component);

// Replaces every screen's usable area in this process (a tool drawing the
// window for a screen of its choice, a test); nullopt restores the real ones.
void overrideUsableArea(std::optional<juce::Rectangle<int>> area);

// The largest scale, in percent of a design of designWidth x designHeight,
// at most `wanted` and at least `smallest`, whose window with its frame fits
// `usable`; to a tenth of a percent, rounded down. An empty area (no screen
// known) limits nothing.
double fittingPercent(double wanted, double smallest, juce::Rectangle<int> usable, int designWidth,
                      int designHeight);
} // namespace ScreenFit
