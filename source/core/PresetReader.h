#pragma once

#include "Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// Reads a preset from the plug-in's own state format: the XML that the
// processor's state holds, root "Tarnwick", one PARAM element with "id" and
// "value" per parameter, and on the root "selectionOrder", the members of the
// selection groups that play first.
//
// Preset files come from anywhere: a newer version's, a hand edit, a short
// hand-written one. What is not a preset at all is refused (not XML, a
// document type declaration, another root element, no parameter of this
// plug-in, a parameter given twice); the rest loads what is known and notes
// each thing it forgave in the preset's adjustments:
// - an unknown parameter or element, or stray text, is ignored;
// - a value past a parameter's end is limited to it, one between steps is
//   rounded to the nearest step;
// - an amp parameter that is missing (or has no number) takes its default;
//   the cabinet and gate parameters a preset saved before they existed lacks
//   take the values that keep its sound (both off), silently;
// - a selection group with no member on plays its default member.
// Each selection group ends up with one member on: the member the file says
// plays (a state saved while a host had lit two members of a group keeps only
// the one that played; one saved with none lit names the one that played in
// its order).
class PresetReader
{
public:
    // The parameters a preset must set, in the processor's order.
    explicit PresetReader(const juce::AudioProcessor& processor);

    // The preset in `text`, named `name`; or nothing, with a one-line reason
    // in `error`.
    std::optional<Preset> read(const juce::String& text, const juce::String& name, juce::String& error) const;

    // The preset in a file, named after the file; or nothing, with a one-line
    // reason in `error` (which does not repeat the path).
    std::optional<Preset> readFile(const juce::File& file, juce::String& error) const;

    // Larger files are refused unread; a preset is about 3 kB.
    static constexpr juce::int64 maxFileBytes = 256 * 1024;

    int size() const { return static_cast<int>(definitions.size()); }
    const juce::String& parameterId(int index) const { return definitions[static_cast<size_t>(index)].id; }

private:
    struct Definition
    {
        juce::String id;
        float minimum;
        float maximum;
        bool whole; // booleans, integers and choices
        // Added after the amp's parameters: a file without it (saved before)
        // takes this value, which keeps the sound it was saved with.
        bool optional;
        float absentValue;
        float defaultValue;
    };

    std::vector<Definition> definitions;
};
