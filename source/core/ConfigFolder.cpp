/*
 * Picks the base folder at compile time by platform and returns the path of its Tarnwick child,
 * without creating anything on disk.
 */
#include "ConfigFolder.h"

juce::File tarnwickConfigFolder()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's application data folder is always ~/.config here.
    const auto xdg = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    // An unset variable yields an empty string, which is not absolute, so it takes the home folder
    // branch.
    const auto base =
        juce::File::isAbsolutePath(xdg)
            ? juce::File(xdg)
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
#else
    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#endif
    return base.getChildFile("Tarnwick");
}
