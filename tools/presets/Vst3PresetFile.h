#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A VST3 preset file (.vstpreset), as hosts list and load them:
//
//   offset 0   'VST3'                 four bytes
//          4   format version 1       int32, little-endian
//          8   processor class ID     32 ASCII hex digits, the class ID's 16 bytes in order
//         40   chunk list offset      int64, little-endian
//         48   'Comp' chunk data      what the plug-in's component returns from getState
//          L   'List', entry count    four bytes, int32
//              per entry: chunk ID (four bytes), offset and size (int64 each)
//
// Only the component state is stored; a host gives it to the edit
// controller as well when it loads the file.
namespace Vst3PresetFile
{
// The 32 hex digits of a class ID given as four 32-bit words (the order in
// which the SDK declares them; off Windows its bytes are each word big-endian).
juce::String classIdText(juce::uint32 w0, juce::uint32 w1, juce::uint32 w2, juce::uint32 w3);

// The file's bytes for a component state.
juce::MemoryBlock build(const juce::String& classIdText, const juce::MemoryBlock& componentState);

// What the framework's VST3 wrapper returns from getState for a processor
// without a bypass parameter of its own: the processor's state, then the
// wrapper's private section (eight zero bytes, a value tree holding its bypass
// switch, that tree's size as int64 and the text "JUCEPrivateData").
juce::MemoryBlock componentState(juce::AudioProcessor& processor, bool bypassed = false);
} // namespace Vst3PresetFile
