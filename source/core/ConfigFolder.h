#pragma once

#include <juce_core/juce_core.h>

// Tarnwick's folder in the user's configuration folder, which holds the
// settings file and the user presets. Linux: $XDG_CONFIG_HOME/Tarnwick when
// that variable holds an absolute path (the XDG base directory rule ignores a
// relative one), else ~/.config/Tarnwick; elsewhere the system's application
// data folder. Read again at every call, so it follows the environment.
juce::File tarnwickConfigFolder();
