#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The Standalone's settings file (audio device, input mute, window place and
// the plug-in's state between runs): Standalone.settings in Tarnwick's
// configuration folder, beside the plug-in's own settings.
//
// The framework's standalone holder reads the input's mute with a default of
// "muted"; the file falls back to unmuted instead, so the amp plays from the
// first start and a mute the player chooses is saved in the file and kept.
namespace StandaloneSettings
{
juce::PropertiesFile::Options options();

// Values the file gives for keys it does not hold; set as its fallback.
juce::PropertySet& defaults();

// Where the framework's own standalone application kept these settings in
// earlier versions: ~/.config/Tarnwick.settings.
juce::File earlierFile();

// When `settings` has no file yet, takes over what `earlier` holds (the audio
// device, the window's place, the last state of the amp), except the input's
// mute: the earlier application wrote "muted" whether or not the player chose
// it. Returns true when it took anything over; `earlier` is left as it is.
bool takeOverEarlier(juce::PropertiesFile& settings, const juce::File& earlier);
} // namespace StandaloneSettings
