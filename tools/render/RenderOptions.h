#pragma once

#include "core/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

// Command line of the renderer.
struct RenderOptions
{
    juce::String inputPath;    // empty: the built-in demo riff (the first of inputs)
    juce::StringArray inputs;  // every -i and every plain argument: files or folders
    juce::StringArray presets; // every --preset (the first is also in preset)
    int jobs = 0;              // renders at once in a batch; 0: one per core
    juce::String outputPath;   // empty: derived from the input, or "tarnwick-demo.wav"
    juce::String statePath;    // a saved state (binary chunk or XML) to load first
    juce::String preset;       // or a preset: a factory or user preset's name, or a preset file
    juce::String saveStatePath;
    juce::String irPath; // a cabinet response file: "Cab" becomes "User IR"
    juce::String format; // sample format: "int16", "int24", "float"; empty: as the input
    std::vector<std::pair<juce::String, juce::String>> settings; // --set "ID=VALUE", in order
    double demoSampleRate = 48000.0;
    int blockSize = 512;
    std::optional<unsigned> randomBlocksSeed; // blocks of random size 0..blockSize, as hosts send
    bool offline = true;
    int channels = 0;               // 0: as the input (demo: stereo), 1: mono, 2: stereo
    bool startFromDefaults = false; // not from the preset a new instance plays
    bool quiet = false;
    bool recursive = false;            // a folder's subfolders too
    std::optional<double> normalizeDb; // scale the output so its peak sits here (dBFS)
    bool showHelp = false;
    bool listParameters = false;
    bool listPresets = false;

    // More than one render: several inputs, a folder, or several presets.
    bool isBatch() const;
};

// Parses argv; on a usage error returns the message (one line) in error.
RenderOptions parseRenderOptions(const juce::StringArray& args, juce::String& error);

juce::String renderUsage();

// The identifier closest to an unknown one (edit distance, case-insensitive).
juce::String closestIdentifier(const juce::String& unknown, const juce::StringArray& known);

// Loads a preset as the window's menu does: `nameOrFile` names a factory
// preset, else a user preset (any case), else a preset file. Returns an error
// message (one line), or an empty string on success; on failure no parameter
// changes.
juce::String applyPreset(PresetLibrary& library, const juce::String& nameOrFile);

// What a preset plays, in a few words: "TS into CH4, 6L6; 8x, offline 64x".
juce::String describePreset(const Preset& preset, const PresetReader& reader);

// Applies "ID=VALUE" to the processor's parameter tree, in the parameter's own
// units (dB, 0..100, 1..16, on/off, a choice index or its text). Returns an
// error message, or an empty string on success.
juce::String applySetting(juce::AudioProcessor& processor, const juce::String& id, const juce::String& value);
