/*
 * Works out how large the window may be on its screen: usableArea gives the screen's area, or the
 * override while one is set, and fittingPercent turns such an area into a scale.
 */
#include "ScreenFit.h"

#include <cmath>

namespace
{
std::optional<juce::Rectangle<int>>& overridden()
{
    static std::optional<juce::Rectangle<int>> area;
    return area;
}
} // namespace

namespace ScreenFit
{
juce::Rectangle<int> usableArea(const juce::Component& component)
{
    if (overridden().has_value())
        return *overridden();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    if (component.isShowing())
        display = displays.getDisplayForRect(component.getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

void overrideUsableArea(std::optional<juce::Rectangle<int>> area)
{
    overridden() = area;
}

double fittingPercent(double wanted, double smallest, juce::Rectangle<int> usable, int designWidth,
                      int designHeight)
{
    if (usable.isEmpty())
        return juce::jmax(wanted, smallest);
    const double across = 100.0 * (usable.getWidth() - frameWidth) / designWidth;
    const double down = 100.0 * (usable.getHeight() - frameHeight) / designHeight;
    // The tighter direction decides: 1016 x 880 for a 1000 x 1000 design gives 100 across and 80
    // down, so 80. The 1e-9 keeps an 80 computed a hair low from becoming 79.9.
    const double fits = std::floor(10.0 * juce::jmin(across, down) + 1e-9) / 10.0;
    return juce::jmax(smallest, juce::jmin(wanted, fits));
}
} // namespace ScreenFit
