// The factory presets' source files (resources/presets), for tests that take
// one case per file, and the name each file gives its preset.

#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <vector>

namespace juce
{
// How a file test parameter shows in the test's messages.
inline void PrintTo(const File& file, std::ostream* out)
{
    *out << file.getFileName();
}
} // namespace juce

// In file-name order, which is the menu's order.
inline std::vector<juce::File> presetSources()
{
    auto files = juce::File(TARNWICK_PRESET_SOURCES).findChildFiles(juce::File::findFiles, false, "*.xml");
    files.sort();
    return {files.begin(), files.end()};
}

// "03 Edge of Breakup.xml" -> "Edge of Breakup": the number gives the menu order.
inline juce::String presetName(const juce::File& source)
{
    const auto stem = source.getFileNameWithoutExtension();
    const auto number = stem.initialSectionContainingOnly("0123456789");
    return number.isNotEmpty() && stem[number.length()] == ' ' ? stem.substring(number.length() + 1) : stem;
}
