#include "VantoriaLookAndFeel.h"

#include "Palette.h"

namespace
{
const juce::Colour background{Palette::background};
const juce::Colour darkPanel{Palette::darkPanel};
const juce::Colour lightGrey{Palette::lightGrey};
const juce::Colour goldenrod{Palette::goldenrod};
const juce::Colour gold{Palette::gold};

const juce::Identifier textHeightProperty{"textHeight"};
const juce::Identifier oneOfProperty{"oneOf"};

// The text height set on `component`, else on its parent (a slider's value
// box takes its slider's), else none.
float textHeightOf(const juce::Component& component)
{
    for (const auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (const auto* h = c->getProperties().getVarPointer(textHeightProperty))
            return static_cast<float>(*h);
        if (dynamic_cast<const juce::Slider*>(c) != nullptr || c != &component)
            break;
    }
    return 0.0f;
}
} // namespace

void VantoriaLookAndFeel::setTextHeight(juce::Component& component, float height)
{
    component.getProperties().set(textHeightProperty, height);
}

void VantoriaLookAndFeel::markAsOneOf(juce::ToggleButton& button)
{
    button.getProperties().set(oneOfProperty, true);
}

bool VantoriaLookAndFeel::isOneOf(const juce::Component& component)
{
    return component.getProperties().getWithDefault(oneOfProperty, false);
}

juce::Font VantoriaLookAndFeel::getLabelFont(juce::Label& label)
{
    const float height = textHeightOf(label);
    return height > 0.0f ? font.withHeight(height) : font;
}

juce::Font VantoriaLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    const float height = textHeightOf(box);
    return height > 0.0f ? font.withHeight(height) : font;
}

VantoriaLookAndFeel::VantoriaLookAndFeel()
{
    setColour(juce::ResizableWindow::backgroundColourId, background);

    setColour(juce::Label::backgroundColourId, background);
    setColour(juce::Label::textColourId, lightGrey);

    setColour(juce::Slider::rotarySliderFillColourId, goldenrod);
    setColour(juce::Slider::rotarySliderOutlineColourId, darkPanel);
    setColour(juce::Slider::trackColourId, goldenrod);
    setColour(juce::Slider::thumbColourId, gold);
    setColour(juce::Slider::backgroundColourId, darkPanel);
    setColour(juce::Slider::textBoxBackgroundColourId, background);
    setColour(juce::Slider::textBoxTextColourId, gold);
    setColour(juce::Slider::textBoxOutlineColourId, background);

    setColour(juce::TextButton::textColourOnId, gold);
    setColour(juce::TextButton::textColourOffId, goldenrod);
    setColour(juce::TextButton::buttonColourId, background);
    setColour(juce::TextButton::buttonOnColourId, darkPanel);

    setColour(juce::ToggleButton::textColourId, goldenrod);
    setColour(juce::ToggleButton::tickColourId, goldenrod);
    setColour(juce::ToggleButton::tickDisabledColourId, goldenrod);

    setColour(juce::HyperlinkButton::textColourId, goldenrod);

    setColour(juce::ComboBox::backgroundColourId, background);
    setColour(juce::ComboBox::arrowColourId, goldenrod);
    setColour(juce::ComboBox::outlineColourId, background);
    setColour(juce::ComboBox::focusedOutlineColourId, goldenrod);
    setColour(juce::ComboBox::textColourId, gold);

    setColour(juce::PopupMenu::backgroundColourId, background);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, darkPanel);
    setColour(juce::PopupMenu::textColourId, goldenrod);
    setColour(juce::PopupMenu::highlightedTextColourId, gold);
}

//==============================================================================
// Toggle: a pill outline inset by 4 px, the text centred in it, and a square
// indicator at (8, 8) that is filled while the toggle is on; a member of a
// one-of choice has a round indicator, a dot in a ring, as radio buttons do.
void VantoriaLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto width = static_cast<float>(button.getWidth());
    const auto height = static_cast<float>(button.getHeight());

    g.setColour(button.findColour(juce::ToggleButton::textColourId));

    // Clamped at zero so that a button smaller than the two insets does not give a negative size.
    // A 100 x 30 button gives a 92 x 22 outline, whose corner radius of 11 makes the ends half
    // circles.
    const juce::Rectangle<float> outline{inset, inset, juce::jmax(width - 2.0f * inset, 0.0f),
                                         juce::jmax(height - 2.0f * inset, 0.0f)};
    g.drawRoundedRectangle(outline, outline.getHeight() * 0.5f, lineThickness);

    // Text takes three quarters of the height, up to 20 px: a height of 20 gives 15, a height of
    // 30 would give 22.5 and is cut to 20. The lower limit keeps the font height above zero for a
    // button with no height.
    g.setFont(font.withHeight(juce::jlimit(0.1f, 10000.0f, juce::jmin(0.75f * height, 20.0f))));
    // isEnabled() is false as well when a parent is disabled.
    if (!button.isEnabled())
        g.setOpacity(0.5f);
    // Only this text is dimmed on a disabled button: the outline is already drawn, and drawTickBox
    // sets its own colours afterwards.
    g.drawFittedText(button.getButtonText(), outline.toNearestInt(), juce::Justification::centred, 10, 0.0f);

    // One more inset on each side inside the outline, taken from the shorter dimension. For a 100
    // x 30 button that is min(92, 22) - 8 = 14, so the square spans 8 to 22 and is centred in the
    // height.
    const auto side =
        juce::jmax(juce::jmin(width - 2.0f * inset, height - 2.0f * inset) - 2.0f * inset, 0.0f);
    drawTickBox(g, button, 2.0f * inset, 2.0f * inset, side, side, button.getToggleState(),
                button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void VantoriaLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y,
                                      float w, float h, bool ticked, bool, bool, bool)
{
    const juce::Rectangle<float> box{x, y, w, h};
    g.setColour(component.findColour(juce::ToggleButton::tickDisabledColourId));
    if (isOneOf(component))
    {
        g.drawEllipse(box.reduced(lineThickness * 0.5f), lineThickness);
        if (ticked)
        {
            g.setColour(component.findColour(juce::ToggleButton::tickColourId));
            g.fillEllipse(box.reduced(w * 0.3f));
        }
        return;
    }
    g.drawRect(box, lineThickness);

    if (ticked)
    {
        g.setColour(component.findColour(juce::ToggleButton::tickColourId));
        g.fillRect(box);
    }
}

//==============================================================================
// Knob: the full travel as a dark arc, the current value as a gold arc over it
// (from the zero of a knob marked "fromZero", a move either way, else from
// the start). There is no thumb; the value box sits in the middle of the dial.
void VantoriaLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    const auto radius = static_cast<float>(juce::jmin(width, height)) * 0.5f;
    const auto lineWidth = juce::jmin(radius * 0.5f, 5.0f);
    const auto arcRadius = radius - lineWidth * 0.5f;
    const auto centreX = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const auto centreY = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    const juce::PathStrokeType stroke{lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt};

    juce::Path travel;
    travel.addCentredArc(centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle,
                         true);
    g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId));
    g.strokePath(travel, stroke);

    if (slider.isEnabled())
    {
        const auto angleAt = [&](double proportion)
        { return rotaryStartAngle + static_cast<float>(proportion) * (rotaryEndAngle - rotaryStartAngle); };
        const auto valueAngle = angleAt(sliderPosProportional);
        const bool fromZero =
            slider.getProperties()["fromZero"] && slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
        const auto fromAngle = fromZero ? angleAt(slider.valueToProportionOfLength(0.0)) : rotaryStartAngle;
        juce::Path value;
        value.addCentredArc(centreX, centreY, arcRadius, arcRadius, 0.0f, std::min(fromAngle, valueAngle),
                            std::max(fromAngle, valueAngle), true);
        g.setColour(slider.findColour(juce::Slider::rotarySliderFillColourId));
        g.strokePath(value, stroke);
    }
}

// Linear slider: a flat track at most 8 px high, filled in gold up to the
// value, and a round thumb there (as tall as the control allows, at most
// 18 px) that shows where to grab it.
void VantoriaLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float minSliderPos, float,
                                           juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto trackHeight = juce::jmin(static_cast<float>(height) * 0.5f, 8.0f);
    const auto trackTop = static_cast<float>(y) + static_cast<float>(height) * 0.5f - trackHeight * 0.5f;
    const auto left = static_cast<float>(x);

    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRect(juce::Rectangle<float>{left, trackTop, static_cast<float>(width), trackHeight});

    if (slider.isEnabled())
    {
        g.setColour(slider.findColour(juce::Slider::trackColourId));
        g.fillRect(juce::Rectangle<float>{left, trackTop, sliderPos - minSliderPos, trackHeight});
        const float thumb = juce::jmin(static_cast<float>(height), 18.0f);
        g.setColour(slider.findColour(juce::Slider::thumbColourId));
        g.fillEllipse(
            juce::Rectangle<float>(thumb, thumb)
                .withCentre({sliderPos, static_cast<float>(y) + static_cast<float>(height) * 0.5f}));
    }
}

void VantoriaLookAndFeel::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                                              juce::Label& label)
{
    g.setColour(juce::Colour(Palette::scaleText));
    const auto textFont = getLabelFont(label);
    g.setFont(textFont);
    const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    g.drawFittedText(
        box.getTextWhenNothingSelected(), area, label.getJustificationType(),
        juce::jmax(1, static_cast<int>(static_cast<float>(area.getHeight()) / textFont.getHeight())),
        label.getMinimumHorizontalScale());
}

//==============================================================================
bool VantoriaLookAndFeel::hasCentredTextBox(const juce::Slider& slider)
{
    switch (slider.getTextBoxPosition())
    {
    case juce::Slider::NoTextBox:
    case juce::Slider::TextBoxLeft:
    case juce::Slider::TextBoxRight:
    case juce::Slider::TextBoxAbove:
    case juce::Slider::TextBoxBelow:
        return false;
    // Any position other than the five named ones counts as centred. The default branch in
    // getSliderLayout must cover the same values, or a box on the dial would block drags.
    default:
        return true;
    }
}

// A value box that sits on the dial lets every click through to the slider,
// so a drag that starts on the value text turns the knob. A box beside a
// linear slider keeps its clicks: passed through, a click on the text would
// land past the end of the track and throw the value to its maximum.
juce::Label* VantoriaLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* box = LookAndFeel_V4::createSliderTextBox(slider);
    if (hasCentredTextBox(slider))
        box->setInterceptsMouseClicks(false, false);
    return box;
}

// Keeps the sizes the base class works out and moves only the value box, in the slider's own
// coordinates; the area for the dial or track stays as the base class set it.
juce::Slider::SliderLayout VantoriaLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    auto layout = LookAndFeel_V4::getSliderLayout(slider);
    // A reference, so that moving the box changes the layout that is returned.
    auto& box = layout.textBoxBounds;
    const auto width = slider.getWidth();
    const auto height = slider.getHeight();
    const auto centredX = (width - box.getWidth()) / 2;
    const auto centredY = (height - box.getHeight()) / 2;

    switch (slider.getTextBoxPosition())
    {
    case juce::Slider::NoTextBox:
        break;
    case juce::Slider::TextBoxLeft:
        box.setPosition(0, centredY);
        break;
    case juce::Slider::TextBoxRight:
        box.setPosition(width - box.getWidth(), centredY);
        break;
    case juce::Slider::TextBoxAbove:
        box.setPosition(centredX, 0);
        break;
    case juce::Slider::TextBoxBelow:
        box.setPosition(centredX, height - box.getHeight());
        break;
    default:
        // The middle of the whole slider: a 50 x 20 box on an 80 x 80 knob goes to (15, 30).
        box.setPosition(centredX, centredY);
        break;
    }
    return layout;
}
