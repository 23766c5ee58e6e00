#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The player's settings that outlive a project: the window size and the
// tuner's reference pitch last chosen, which new windows start from. One
// small file in the user's configuration folder, shared by every instance in
// every process: a change is written a moment later (off the gesture that
// made it) as an update of its own key, under an inter-process lock, into
// the file as it stands then, so no instance undoes another's choice. A
// missing, unreadable or broken file, or a value out of range in it, is
// ignored (the defaults apply); a write that fails leaves the file as it was
// and is tried again at the next save. Message thread only.
class UserSettings : private juce::Timer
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
    ~UserSettings() override;

    // Reads from `file` from now on (tests and tools); pending changes go to
    // the file used so far first.
    void useFile(const juce::File& file);
    juce::File file() const { return path; }

    // As the file says now (another instance's latest choice included), or
    // this instance's own change while it waits to be written.
    double windowScale(); // percent, 100 when none is saved
    void setWindowScale(double percent);
    double tunerReference(); // hertz, 440 when none is saved
    void setTunerReference(double hertz);

    // Writes pending changes now; false when the file could not be locked or
    // written (the changes stay pending).
    bool save();

private:
    void timerCallback() override;
    void set(const char* key, double value);
    double valueIn(const char* key, double low, double high, double fallback);
    void readIfChanged();

    juce::File path;
    std::unique_ptr<juce::InterProcessLock> fileLock; // named after the file
    juce::StringPairArray values;                     // the file as last read, pending changes over it
    juce::StringPairArray pending;                    // changed here, not yet written
    bool hasRead = false;
    juce::Time readModified; // the file's stamp and size when last read
    juce::int64 readSize = -1;
};
