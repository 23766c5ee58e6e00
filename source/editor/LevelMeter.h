#pragma once

#include "core/LevelMeterFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A vertical peak meter: the bar, a peak-hold mark and a clip light above it.
//
// Scale -60..+6 dBFS, linear in dB, ticks every 6 dB. The bar follows the
// block peaks the audio thread hands over (LevelMeterFeed) and falls at
// 24 dB/s; the mark holds the highest peak for 1.5 s, then falls with the
// bar. The clip light comes on at 0 dBFS and stays on until the meter is
// clicked. An
// optional band marks a range of the scale (the input's DI range).
class LevelMeter : public juce::Component
{
public:
    static constexpr float floorDb = -60.0f;
    static constexpr float ceilingDb = 6.0f;
    static constexpr float fallDbPerSecond = 24.0f;
    static constexpr double holdSeconds = 1.5;

    LevelMeter(LevelMeterFeed& feed, const juce::String& name);

    // Marks lowDb..highDb on the scale, with a tooltip that says why.
    void setRange(float lowDb, float highDb, const juce::String& why);

    // Window timer: takes the peaks since the last call, `seconds` ago.
    void refresh(double seconds);

    float levelDb() const { return barDb; }
    float holdDb() const { return peakDb; }
    bool clipped() const { return clip; }
    void resetClip();

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // The clip light's area, in the meter's coordinates.
    juce::Rectangle<float> clipLightArea() const;

private:
    float yOf(float db, juce::Rectangle<float> bar) const;
    juce::Rectangle<float> barArea() const;

    LevelMeterFeed& source;
    float barDb = floorDb - 1.0f;
    float peakDb = floorDb - 1.0f;
    double peakAge = 0.0;
    bool clip = false;
    bool hasRange = false;
    float rangeLow = 0.0f;
    float rangeHigh = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LevelMeter)
};
