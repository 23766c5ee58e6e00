#include "VantoriaSlider.h"

void VantoriaSlider::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);

    if (e.mods.isRightButtonDown() && getTextBoxPosition() != NoTextBox && isTextBoxEditable())
        showTextBox();
}
