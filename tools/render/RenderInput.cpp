/*
 * Loads an audio file by its leading tag, which sends it down one of three routes. Ogg and MP3 go
 * through readLossy; a RIFF file that looks like WAV is decoded in place, sample format included;
 * the rest goes to ImpulseResponseFile, after which the header is opened once more for the sample
 * format. Each route fills a local Audio and moves it to the caller's only after it has succeeded,
 * and an empty string means success. matchingSampleFormat later picks an output format from what
 * was recorded.
 */
#include "RenderInput.h"

#include "cabinet/WavDecoder.h"
#include "core/ImpulseResponseFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RenderInput
{
const char* const extensions = ".wav;.wave;.flac;.aif;.aiff;.aifc;.mp3;.ogg;.oga";
const char* const kinds = "WAV, AIFF, FLAC, MP3 or Ogg Vorbis";

namespace
{
bool startsWith(const juce::MemoryBlock& head, const char* tag)
{
    const auto n = std::strlen(tag);
    return head.getSize() >= n && std::memcmp(head.getData(), tag, n) == 0;
}

// An MPEG audio stream starts with an ID3v2 tag or directly with a frame:
// 11 sync bits, then a layer other than the reserved 00 (layer III is 01).
bool looksLikeMp3(const juce::MemoryBlock& head)
{
    const auto* b = static_cast<const std::uint8_t*>(head.getData());
    if (startsWith(head, "ID3"))
        return true;
    // The size is tested before any byte is read, as the head may be shorter than four bytes. FF
    // FB 90 00 passes: FB & E0 is E0, FB & 06 is 02 (layer III), and 90 & F0 is not F0.
    return head.getSize() >= 4 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0 &&
           (b[2] & 0xF0) != 0xF0; // bitrate index 1111 is invalid
}

juce::String readLossy(const juce::File& file, juce::AudioFormat& format, const char* kind, Audio& out,
                       int maxChannels)
{
    // The reader takes over the released stream; the true has the stream deleted when no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return juce::String("it cannot be decoded as ") + kind;
    Audio audio;
    if (const auto error = ImpulseResponseFile::readWhole(*reader, audio.samples, maxChannels);
        error.isNotEmpty())
        return error;
    // One NaN or infinity refuses the whole file, before anything reaches out.
    for (const auto& channel : audio.samples.channels)
        if (!std::all_of(channel.begin(), channel.end(), [](float v) { return std::isfinite(v); }))
            return "it decodes to samples that are not numbers";
    out = std::move(audio);
    return {};
}

// Bits and float-ness of the stored samples, from the header as the
// framework reads it (the samples themselves come from the checked decoder).
void describeStoredSamples(const juce::File& file, juce::AudioFormat& format, Audio& audio)
{
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(file.createInputStream().release(), true));
    // Without a reader the bit depth stays 0, which matchingSampleFormat turns into int24; the
    // samples already read are kept.
    if (reader == nullptr)
        return;
    audio.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    audio.floatingPoint = reader->usesFloatingPointData;
}
} // namespace

juce::String read(const juce::File& file, Audio& out, int maxChannels, juce::int64 maxBytes)
{
    if (file.isDirectory())
        return "it is a folder, not an audio file";
    if (file.getSize() > maxBytes)
        return "the file is too large (" + juce::String(file.getSize()) + " bytes)";
    // The tags tested below need four bytes at most. A file of fewer than twelve bytes just gives
    // a shorter head, which startsWith allows for.
    juce::MemoryBlock head;
    if (auto stream = file.createInputStream())
        stream->readIntoMemoryBlock(head, 12);
    else
        return "the file cannot be read";
    if (head.getSize() == 0)
        return "the file is empty";

    if (startsWith(head, "OggS"))
    {
        juce::OggVorbisAudioFormat ogg;
        const auto error = readLossy(file, ogg, "Ogg Vorbis", out, maxChannels);
        // Set after the read, since readLossy replaces the whole of out, kind included.
        if (error.isEmpty())
            out.kind = "Ogg Vorbis";
        return error;
    }
    if (looksLikeMp3(head))
    {
        juce::MP3AudioFormat mp3;
        const auto error = readLossy(file, mp3, "MP3", out, maxChannels);
        if (error.isEmpty())
            out.kind = "MP3";
        return error;
    }

    Audio audio;
    if (startsWith(head, "RIFF"))
    {
        // The checked decoder itself, which also says how the samples were stored
        // (the framework's reader has no 64-bit float).
        juce::MemoryBlock data;
        if (!file.loadFileAsData(data))
            return "the file cannot be read";
        const auto* bytes = static_cast<const std::uint8_t*>(data.getData());
        // A RIFF file of another type falls through to ImpulseResponseFile with audio still empty.
        if (looksLikeWav(bytes, data.getSize()))
        {
            auto decoded = decodeWav(bytes, data.getSize(), maxChannels);
            if (!decoded.error.empty())
                return juce::String(decoded.error);
            audio.samples = std::move(decoded.audio);
            audio.kind = "WAV";
            audio.bitsPerSample = decoded.bitsPerSample;
            audio.floatingPoint = decoded.floatingPoint;
            out = std::move(audio);
            return {};
        }
    }
    // The text is compared word for word, so it must stay equal to what ImpulseResponseFile
    // returns; otherwise the message would no longer name MP3 and Ogg Vorbis, which this reader
    // takes as well.
    if (const auto error = ImpulseResponseFile::readAudio(file, audio.samples, maxChannels, maxBytes);
        error.isNotEmpty())
        return error == "it is not a WAV, AIFF or FLAC file" ? juce::String("it is not a ") + kinds + " file"
                                                             : error;
    std::unique_ptr<juce::AudioFormat> format;
    if (startsWith(head, "fLaC"))
    {
        audio.kind = "FLAC";
        format = std::make_unique<juce::FlacAudioFormat>();
    }
    else if (startsWith(head, "FORM"))
    {
        audio.kind = "AIFF";
        format = std::make_unique<juce::AiffAudioFormat>();
    }
    else
        return "it is not a " + juce::String(kinds) + " file";
    describeStoredSamples(file, *format, audio);
    out = std::move(audio);
    return {};
}

juce::String matchingSampleFormat(const Audio& input, const juce::File& output)
{
    const auto ext = output.getFileExtension().toLowerCase();
    const bool wav = ext == ".wav" || ext == ".wave";
    // A 32-bit float WAV going to .flac fails this test and the next, so it gets int24, as do
    // 8-bit input and lossy input with its depth of 0.
    if (input.floatingPoint && wav)
        return "float";
    if (!input.floatingPoint && input.bitsPerSample == 16)
        return "int16";
    return "int24";
}
} // namespace RenderInput
