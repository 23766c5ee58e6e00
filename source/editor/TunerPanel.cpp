/*
 * Shows a tuner reading as a note, a line of cents and hertz and a needle on a scale, and passes
 * the user's reference, mute and close actions to callbacks. show stores the reading, updates the
 * labels and asks for a repaint of the scale, where paint places the needle from the stored
 * reading. setReference and setMuting bring values in without setting off those callbacks. The
 * scale and the labels are laid out separately by fixed heights, so scaleArea and resized must be
 * changed together.
 */
#include "TunerPanel.h"

#include "Palette.h"
#include "ValueText.h"

#include <cmath>

namespace
{
const juce::Colour panel{Palette::tunerPanel};
const juce::Colour edge{Palette::goldenrod};
const juce::Colour dim{Palette::scaleText};
const juce::Colour text{Palette::lightGrey};
const juce::Colour needleOff{Palette::gold};
const juce::Colour needleOn{Palette::inTune};
} // namespace

TunerPanel::TunerPanel()
{
    setTitle("Tuner");
    setDescription("Chromatic tuner of the input, before the amp");

    titleLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setColour(juce::Label::textColourId, edge);
    titleLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(titleLabel);

    noteLabel.setJustificationType(juce::Justification::centred);
    noteLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    noteLabel.setTitle("Note");
    addAndMakeVisible(noteLabel);

    detailLabel.setJustificationType(juce::Justification::centred);
    detailLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    detailLabel.setColour(juce::Label::textColourId, text);
    detailLabel.setTitle("Cents and frequency");
    addAndMakeVisible(detailLabel);

    referenceLabel.setJustificationType(juce::Justification::centredRight);
    referenceLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(referenceLabel);

    // The range comes before the value, because setValue limits the value to the range in force.
    referenceSlider.setRange(NoteName::lowestReference, NoteName::highestReference, 1.0);
    referenceSlider.setValue(440.0, juce::dontSendNotification);
    referenceSlider.setTextValueSuffix(" Hz");
    referenceSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, 24);
    referenceSlider.setDoubleClickReturnValue(true, 440.0);
    referenceSlider.setTitle("Tuner reference A4");
    referenceSlider.setDescription("Pitch of A4 in hertz, 430 to 450");
    // The callback is looked up at each change, so the owner may set it after construction; until
    // then a change goes nowhere.
    referenceSlider.onValueChange = [this]
    {
        if (onReferenceChange)
            onReferenceChange(referenceSlider.getValue());
    };
    addAndMakeVisible(referenceSlider);

    muteButton.setTitle("Mute the output while tuning");
    muteButton.onClick = [this]
    {
        if (onMuteChange)
            onMuteChange(muteButton.getToggleState());
    };
    addAndMakeVisible(muteButton);

    closeButton.setTitle("Close the tuner");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);

    // The note label is still empty here, so show does not return early and the labels get their
    // first texts.
    show({});
}

void TunerPanel::setReference(double hertz)
{
    // Without notification, so a value coming in is not passed back out as a change by the user.
    referenceSlider.setValue(hertz, juce::dontSendNotification);
}

void TunerPanel::setMuting(bool mute)
{
    muteButton.setToggleState(mute, juce::dontSendNotification);
}

void TunerPanel::show(const TunerDisplay& display)
{
    // Only `reading` and `active` are compared, so new cents or a new frequency reach the labels
    // only when `reading` changes with them. The empty-label test below lets the first call
    // through.
    const bool changed = display.reading != current.reading || display.active != current.active;
    current = display;
    if (!changed && noteLabel.getText().isNotEmpty())
        return;

    if (!display.active)
    {
        noteLabel.setText(juce::String::fromUTF8("\xe2\x80\x93"), juce::dontSendNotification); // en dash
        noteLabel.setColour(juce::Label::textColourId, dim);
        detailLabel.setText("play a single note", juce::dontSendNotification);
    }
    else
    {
        const double cents = display.note.cents;
        const bool inTune = std::abs(cents) <= inTuneCents;
        noteLabel.setText(juce::String(display.note.name) + juce::String(display.note.octave),
                          juce::dontSendNotification);
        noteLabel.setColour(juce::Label::textColourId, inTune ? needleOn : needleOff);
        detailLabel.setText(juce::String(ValueText::signedTenths(cents)) + " cents    " +
                                juce::String(display.frequency, 2) + " Hz",
                            juce::dontSendNotification);
    }
    // The labels repaint themselves, so only the scale is left. The margin covers the needle at
    // the ends: at 50 cents it is centred on the right edge, and half of its 4 pixels lies
    // outside.
    repaint(scaleArea().toNearestInt().expanded(4));
}

void TunerPanel::NoteLabel::paint(juce::Graphics& g)
{
    g.setColour(findColour(juce::Label::textColourId));
    // The size follows the label's height: 100 high gives a font of 84.
    g.setFont(juce::Font("Roboto", "Bold", 0.84f * static_cast<float>(getHeight())));
    g.drawText(getText(), getLocalBounds(), juce::Justification::centred, false);
}

// The 40 at each side leaves room for the end figures, which are 40 wide and centred on their
// ticks, so they reach 20 past the area. The top at 180 lies below the labels, which end at 8 + 26
// + 100 + 30 = 164.
juce::Rectangle<float> TunerPanel::scaleArea() const
{
    auto b = getLocalBounds().toFloat().reduced(40.0f, 0.0f);
    return b.withTrimmedTop(180.0f).withHeight(50.0f);
}

void TunerPanel::paint(juce::Graphics& g)
{
    g.setColour(panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat().reduced(1.0f), 6.0f);
    g.setColour(edge);
    g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1.0f), 6.0f, 2.0f);

    // The scale: a tick every 10 cents, longer at 0 and +-50, figures every 25.
    const auto area = scaleArea();
    // Maps -50 to 50 cents linearly onto the width: in an area 400 wide, 0 lies at 200 and 10 at
    // 240.
    const auto xOf = [area](double cents)
    { return area.getX() + static_cast<float>((cents + 50.0) / 100.0) * area.getWidth(); };
    // The 16 below the line hold the figures: a gap of 2 and a height of 14.
    const float baseline = area.getBottom() - 16.0f;
    g.setColour(dim);
    g.drawHorizontalLine(static_cast<int>(baseline), area.getX(), area.getRight());
    g.setFont(juce::Font(13.0f));
    for (int c = -50; c <= 50; c += 5)
    {
        const float x = xOf(c);
        // The test for 50 comes first, since its multiples are also multiples of 10. So -50 gets
        // 16, 10 gets 10 and 25 gets 5; negative values work because the remainder is only
        // compared with 0.
        const float len = c % 50 == 0 ? 16.0f : (c % 10 == 0 ? 10.0f : 5.0f);
        g.drawVerticalLine(static_cast<int>(std::lround(x)), baseline - len, baseline);
        if (c % 25 == 0)
            g.drawText(juce::String(c), juce::Rectangle<float>(x - 20.0f, baseline + 2.0f, 40.0f, 14.0f),
                       juce::Justification::centred, false);
    }
    // The in-tune zone.
    g.setColour(needleOn.withAlpha(0.35f));
    // Drawn before the needle, so that the needle lies on top of it.
    g.fillRect(juce::Rectangle<float>::leftTopRightBottom(xOf(-inTuneCents), baseline - 20.0f,
                                                          xOf(inTuneCents), baseline));

    if (current.active)
    {
        // A reading beyond the scale stops at its end: 63 cents is drawn at 50, while the detail
        // label still gives the full figure.
        const double cents = juce::jlimit(-50.0, 50.0, current.note.cents);
        const float x = xOf(cents);
        g.setColour(std::abs(cents) <= inTuneCents ? needleOn : needleOff);
        g.fillRoundedRectangle(
            juce::Rectangle<float>(x - 2.0f, area.getY(), 4.0f, baseline - area.getY() + 4.0f), 2.0f);
    }
}

void TunerPanel::resized()
{
    // Each cut takes from what is left, so the close button must take its 80 before the title gets
    // the rest of the row. What remains between the detail line and the bottom row is left for the
    // scale.
    auto b = getLocalBounds().reduced(12, 8);
    auto top = b.removeFromTop(26);
    closeButton.setBounds(top.removeFromRight(80));
    titleLabel.setBounds(top);

    noteLabel.setBounds(b.removeFromTop(100));
    detailLabel.setBounds(b.removeFromTop(30));

    auto bottom = b.removeFromBottom(30);
    referenceLabel.setBounds(bottom.removeFromLeft(40));
    referenceSlider.setBounds(bottom.removeFromLeft(200));
    muteButton.setBounds(bottom.removeFromRight(180));
}
