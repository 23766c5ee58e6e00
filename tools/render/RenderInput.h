#pragma once

#include "cabinet/ImpulseResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The renderer's input files: WAV, AIFF and FLAC through the checked decoders
// the cabinet's response files use (truncated or foreign data is refused),
// MP3 and Ogg Vorbis through the framework's decoders. A file is recognised by
// its first bytes, not its name, and read whole.
namespace RenderInput
{
// File name patterns a folder batch takes.
extern const char* const extensions; // ".wav;.wave;..."
// For messages: "WAV, AIFF, FLAC, MP3 or Ogg Vorbis".
extern const char* const kinds;

struct Audio
{
    ImpulseResponse samples; // the file's channels at its rate
    juce::String kind;       // "WAV", "AIFF", "FLAC", "MP3", "Ogg Vorbis"
    int bitsPerSample = 0;   // of the stored samples; 0 for the lossy formats
    bool floatingPoint = false;
};

// The audio in `file` (at most maxChannels, files of at most maxBytes), or
// the reason it cannot be read; `out` is untouched on failure.
juce::String read(const juce::File& file, Audio& out, int maxChannels, juce::int64 maxBytes);

// The output sample format ("int16", "int24", "float") that keeps the
// input's: float input gives float where the output can hold it (WAV), 16-bit
// input 16-bit; everything else, lossy input included, 24-bit.
juce::String matchingSampleFormat(const Audio& input, const juce::File& output);
} // namespace RenderInput
