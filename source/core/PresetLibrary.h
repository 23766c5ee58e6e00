#pragma once

#include "Preset.h"
#include "PresetReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <optional>
#include <vector>

// The presets of one plug-in instance: the factory presets built into the
// plug-in, the user's preset files, loading and saving them, and which preset
// is current and whether the parameters still match it.
//
// A preset file is the processor's state as XML text (see PresetReader). The
// factory presets are the files of resources/presets, embedded at build time;
// their file names start with two digits and a space that give the menu order
// and are not part of the name. User presets are *.xml files in the user
// preset folder, named after the file.
//
// Loading sets every parameter through the host, as one gesture: host undo
// and automation see one change. A preset that cannot be read changes
// nothing. Message thread only, except the current preset's name and mark,
// which a host restoring a state on another thread may set.
class PresetLibrary
{
public:
    explicit PresetLibrary(juce::AudioProcessor& processor);

    // Factory presets, in menu order.
    int getNumFactoryPresets() const { return static_cast<int>(factoryNames.size()); }
    const juce::StringArray& getFactoryPresetNames() const { return factoryNames; }
    // The index of the factory preset called `name` (any case), or -1.
    int findFactoryPreset(const juce::String& name) const;
    std::optional<Preset> getFactoryPreset(int index, juce::String& error) const;

    // Presets in Tarnwick's configuration folder (beside the settings file),
    // unless set otherwise.
    static juce::File defaultUserPresetFolder();
    void setUserPresetFolder(const juce::File& folder) { userFolder = folder; }
    const juce::File& getUserPresetFolder() const { return userFolder; }
    // The *.xml files of the user preset folder, by name, at most maxListedUserPresets.
    juce::Array<juce::File> findUserPresets() const;
    static constexpr int maxListedUserPresets = 500;

    // `file`, with ".xml" added unless it already ends so.
    static juce::File withPresetExtension(const juce::File& file);
    // A file name (without extension) for a preset called `name`: no folder
    // separators or other characters file systems refuse, no leading dots,
    // never empty.
    static juce::String fileNameFor(const juce::String& name);

    const PresetReader& getReader() const { return reader; }

    // Sets every parameter to the preset's value as one gesture; the preset
    // becomes the current one.
    void apply(const Preset& preset);

    // Each returns an empty string on success, or a one-line message saying
    // what could not be done and why; on failure nothing changes. A preset
    // that loads with adjustments (see PresetReader) says what they were in
    // getLoadNote.
    juce::String loadFactoryPreset(int index);
    juce::String loadPresetFile(const juce::File& file);
    // Writes the processor's state to `file` as given, as XML text with
    // line feeds (through a temporary file, so a failed write leaves an
    // existing file whole); the saved preset becomes the current one, named
    // after the file.
    juce::String savePresetFile(const juce::File& file);

    // The preset a new instance plays (no state restored): a factory tone at
    // a sensible level, where the parameters' defaults leave the amp quiet.
    static juce::String newInstancePresetName() { return "Crunch"; }
    // Loads it; an empty string, or why it could not be loaded.
    juce::String loadNewInstancePreset();

    // After a successful load: one line saying what reading the preset had
    // to forgive, or an empty string when it loaded as written.
    const juce::String& getLoadNote() const { return loadNote; }

    // The current preset's name: the one last loaded or saved; empty before.
    juce::String getCurrentName() const;
    // Whether any parameter differs from the current preset (or differed when
    // the state it came back from was saved).
    bool isModified() const;

    // The current preset's name and mark as properties of a state, and back.
    // A state without them (saved before they were kept) has no current
    // preset. Call after the state's parameters are restored.
    void writeToState(juce::ValueTree& state) const;
    void readFromState(const juce::ValueTree& state);
    // The state properties that name the current preset.
    static const juce::Identifier presetNameKey;
    static const juce::Identifier presetModifiedKey;

    // The parameters' values now, as a preset called `name`.
    Preset capture(const juce::String& name) const;

private:
    void makeCurrent(const juce::String& name, bool savedModified = false);

    juce::AudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<std::vector<size_t>> selectionGroups; // parameter indices of each group's members
    PresetReader reader;
    juce::StringArray factoryNames;
    juce::File userFolder = defaultUserPresetFolder();
    juce::String loadNote;

    mutable std::mutex currentLock; // guards the three below
    juce::String currentName;
    std::vector<float> currentValues; // normalised, as the parameters held them when it became current
    bool modifiedWhenSaved = false;   // restored from a state saved while modified: stays modified
};
