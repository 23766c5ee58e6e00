#include "VantoriaSlider.h"

// The framework's mouseDown starts the change gesture (and handles the
// double-click modifiers and the popup menu); the drag itself is ours, so a
// change of Shift during it re-anchors instead of jumping.
void VantoriaSlider::mouseDown(const juce::MouseEvent& e)
{
    if (onPress && isEnabled())
        onPress();
    juce::Slider::mouseDown(e);
    dragging = ownsDrag() && isEnabled() && !e.mods.isPopupMenu();
    anchorY = lastY = e.position.y;
    anchorProportion = valueToProportionOfLength(getValue());
    fine = e.mods.isShiftDown();
}

void VantoriaSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
    {
        juce::Slider::mouseDrag(e);
        return;
    }
    // Shift changed since the last move: the knob goes on from where that
    // move left it, at the new rate.
    if (e.mods.isShiftDown() != fine)
    {
        fine = e.mods.isShiftDown();
        anchorY = lastY;
        anchorProportion = valueToProportionOfLength(getValue());
    }
    lastY = e.position.y;
    const double travel = (anchorY - e.position.y) / (fine ? fineDragPixels : dragPixels);
    const double proportion = juce::jlimit(0.0, 1.0, anchorProportion + travel);
    setValue(snapValue(proportionOfLengthToValue(proportion), absoluteDrag), juce::sendNotificationSync);
}

void VantoriaSlider::mouseUp(const juce::MouseEvent& e)
{
    dragging = false;
    juce::Slider::mouseUp(e);

    if (e.mods.isRightButtonDown() && getTextBoxPosition() != NoTextBox && isTextBoxEditable())
        showTextBox();
}
