/*
 * Turns linear peaks into a falling bar, a held peak mark and a latched clip light. refresh takes
 * the peak from the feed, updates the levels and requests repaints; paint only reads that state
 * and maps decibels to pixels through yOf. Bar and mark rest at floorDb - 1, just below the scale,
 * which paint takes as nothing to draw.
 */
#include "LevelMeter.h"

#include "Palette.h"

#include <cmath>

namespace
{
const juce::Colour trough{Palette::darkPanel};
const juce::Colour bar{Palette::goldenrod};
const juce::Colour hot{Palette::meterHot};
const juce::Colour mark{Palette::gold};
const juce::Colour scaleText{Palette::scaleText};
const juce::Colour rangeEdge{Palette::meterRange};
const juce::Colour rangeBand{rangeEdge.withAlpha(0.2f)};
const juce::Colour clipOn{Palette::clipLight};
} // namespace

LevelMeter::LevelMeter(LevelMeterFeed& feed, const juce::String& name) : source(feed)
{
    setName(name);
    setTitle(name + " level");
    setDescription("Peak level in dBFS; click the light to clear the clip indication");
    setRepaintsOnMouseActivity(false);
}

void LevelMeter::setRange(float lowDb, float highDb, const juce::String& why)
{
    hasRange = true;
    rangeLow = lowDb;
    rangeHigh = highDb;
    setHelpText(why);
    repaint();
}

void LevelMeter::refresh(double seconds)
{
    const float peak = source.take();
    // Silence has no logarithm, so it gets the resting value of -61 dB.
    const float db = peak > 0.0f ? 20.0f * std::log10(peak) : floorDb - 1.0f;
    const float fallen = barDb - fallDbPerSecond * static_cast<float>(seconds);
    const float before = barDb;
    // A louder peak lifts the bar at once; otherwise it falls with elapsed time. From -10 dB, 0.05
    // s of silence gives -11.2 dB.
    barDb = std::max({db, fallen, floorDb - 1.0f});

    peakAge += seconds;
    // An equal peak also restarts the hold time.
    if (db >= peakDb)
    {
        peakDb = db;
        peakAge = 0.0;
    }
    else if (peakAge > holdSeconds)
        peakDb = std::max(barDb, peakDb - fallDbPerSecond * static_cast<float>(seconds));

    const bool wasClipped = clip;
    // Full scale is a linear peak of 1.0. The flag latches here, and only resetClip clears it.
    clip = clip || peak >= 1.0f;
    if (barDb != before || clip != wasClipped || peakAge <= seconds)
        repaint();
}

void LevelMeter::resetClip()
{
    clip = false;
    repaint();
}

juce::Rectangle<float> LevelMeter::clipLightArea() const
{
    const auto b = getLocalBounds().toFloat();
    return b.withSizeKeepingCentre(12.0f, 12.0f).withY(b.getY() + 1.0f);
}

juce::Rectangle<float> LevelMeter::barArea() const
{
    auto b = getLocalBounds().toFloat();
    // Leaves room for the clip light, which ends 13 pixels down.
    b.removeFromTop(18.0f);
    b.removeFromBottom(4.0f);
    return b.withSizeKeepingCentre(12.0f, b.getHeight());
}

float LevelMeter::yOf(float db, juce::Rectangle<float> area) const
{
    // The span is 66 dB, so 0 dB lies 60/66, about 91 %, of the way up; levels off the scale stick
    // to its ends.
    const float share = (juce::jlimit(floorDb, ceilingDb, db) - floorDb) / (ceilingDb - floorDb);
    return area.getBottom() - share * area.getHeight();
}

void LevelMeter::paint(juce::Graphics& g)
{
    const auto area = barArea();

    // The scale: a tick and its number every 6 dB, numbers every 12 dB.
    g.setFont(juce::Font(12.0f));
    for (float db = floorDb; db <= ceilingDb; db += 6.0f)
    {
        const float y = yOf(db, area);
        g.setColour(scaleText);
        g.drawHorizontalLine(static_cast<int>(std::lround(y)), area.getRight() + 2.0f,
                             area.getRight() + 6.0f);
        // Numbers run from -60 to 0; +6 gets only a tick.
        if (static_cast<int>(db) % 12 == 0)
            g.drawText(juce::String(static_cast<int>(db)),
                       juce::Rectangle<float>(area.getRight() + 8.0f, y - 6.0f, 30.0f, 12.0f),
                       juce::Justification::centredLeft, false);
    }

    g.setColour(trough);
    g.fillRoundedRectangle(area, 2.0f);

    if (hasRange)
    {
        const auto band = juce::Rectangle<float>::leftTopRightBottom(area.getX() - 5.0f, yOf(rangeHigh, area),
                                                                     area.getX() - 2.0f, yOf(rangeLow, area));
        g.setColour(rangeBand);
        // Drawn before the bar, so the level covers the tint.
        g.fillRect(area.withTop(band.getY()).withBottom(band.getBottom()));
        g.setColour(rangeEdge);
        g.fillRect(band);
    }

    if (barDb >= floorDb)
    {
        const float top = yOf(barDb, area);
        const float zero = yOf(0.0f, area);
        g.setColour(bar);
        // y grows downwards, so the larger value stops this colour at 0 dB; at +3 dB the part
        // above is filled in the hot colour.
        g.fillRect(area.withTop(std::max(top, zero)));
        if (top < zero)
        {
            g.setColour(hot);
            g.fillRect(area.withTop(top).withBottom(zero));
        }
    }
    if (peakDb >= floorDb)
    {
        g.setColour(peakDb >= 0.0f ? hot : mark);
        g.fillRect(area.withTop(yOf(peakDb, area) - 1.0f).withHeight(2.0f));
    }

    const auto light = clipLightArea();
    g.setColour(clip ? clipOn : trough);
    g.fillEllipse(light);
    g.setColour(scaleText);
    g.drawEllipse(light, 1.0f);
}

void LevelMeter::mouseUp(const juce::MouseEvent& e)
{
    // The whole meter is the light's target: a small light is hard to hit.
    if (e.mouseWasClicked())
        resetClip();
}
