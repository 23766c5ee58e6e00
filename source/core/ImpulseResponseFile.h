#pragma once

#include "cabinet/ImpulseResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

// Cabinet response files and the response's place in the plug-in's state.
//
// A file is read whole: WAV (16/24/32-bit integer, 32/64-bit float), AIFF or
// FLAC, mono or stereo, any rate. A file that is missing, unreadable, of
// another kind, truncated, silent, non-finite, of more than two channels or
// absurdly long is refused with a one-line reason; nothing is guessed.
namespace ImpulseResponseFile
{
// Files larger than this are refused unread (60 s of stereo 64-bit float at
// 96 kHz is about 92 MB).
constexpr juce::int64 maxFileBytes = 128 * 1024 * 1024;

// The response in `file`, or an empty string on success; otherwise the
// reason (which does not repeat the path) and `out` is untouched.
juce::String read(const juce::File& file, ImpulseResponse& out);

// The audio in a WAV, AIFF or FLAC file, decoded whole with the same checks
// against truncation and foreign data (no check of its content: silence and
// any length are audio too); at most maxChannels channels, files of at most
// maxBytes. An empty string on success, else the reason; `out` untouched.
juce::String readAudio(const juce::File& file, ImpulseResponse& out, int maxChannels, juce::int64 maxBytes);

// What a framework reader decodes, read whole into `out` (its rate and
// channels): refused, with the reason, when it has no channel or more than
// maxChannels, no valid rate, no samples, more than maxSeconds of them (a
// response's limit; 0: any length) or more than can be read at once, or when
// the reader fails; `out` is then untouched.
juce::String readWhole(juce::AudioFormatReader& reader, ImpulseResponse& out, int maxChannels,
                       double maxSeconds = 0.0);

// The response as a child of the state: rate, channel count, name and the
// samples as little-endian 32-bit floats in base 64.
juce::ValueTree toState(const juce::Identifier& type, const ImpulseResponse& response,
                        const juce::String& name);
// The response a state child holds; false (and `out` untouched) when it is
// not a valid response.
bool fromState(const juce::ValueTree& tree, ImpulseResponse& out, juce::String& name);
} // namespace ImpulseResponseFile
