#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The player's settings that outlive a project: the window size and the
// tuner's reference pitch last chosen, which new windows start from. One
// small file in the user's configuration folder; a missing, unreadable or
// broken file, or a value out of range in it, is ignored (the defaults
// apply). Changes are written a moment later, off the gesture that made
// them. Message thread only.
class UserSettings
{
public:
    // Percent of the window's designed size.
    static constexpr double smallestScale = 75.0;
    static constexpr double largestScale = 200.0;

    // Tarnwick.settings in Tarnwick's configuration folder (Linux:
    // $XDG_CONFIG_HOME/Tarnwick or ~/.config/Tarnwick).
    static juce::File defaultFile();

    UserSettings();
    explicit UserSettings(const juce::File& file);
    ~UserSettings();

    // Reads from `file` from now on (tests and tools).
    void useFile(const juce::File& file);
    juce::File file() const;

    double windowScale() const; // percent, 100 when none is saved
    void setWindowScale(double percent);
    double tunerReference() const; // hertz, 440 when none is saved
    void setTunerReference(double hertz);

    // Writes pending changes now.
    bool save();

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};
