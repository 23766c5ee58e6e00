/*
 * Turns audio files and saved state trees into an ImpulseResponse, and a response back into a
 * tree. Both file entry points share one checked path: the file is loaded whole into memory, its
 * leading bytes choose a decoder, and the result is moved to the caller only when no step reported
 * a problem. WAV goes to the project's own decoder, while AIFF and FLAC go through a framework
 * reader and readWhole. Errors travel as strings, where empty means success. The state functions
 * depend on each other's property names and sample order, so they must change together.
 */
#include "ImpulseResponseFile.h"

#include "cabinet/ResponseShaping.h"
#include "cabinet/WavDecoder.h"

#include <limits>

namespace
{
bool startsWith(const juce::MemoryBlock& data, const char* tag)
{
    // The size test comes first so that memcmp never reads past a block shorter than four bytes.
    return data.getSize() >= 4 && std::memcmp(data.getData(), tag, 4) == 0;
}

// AIFF: the FORM chunk walked within the file, so a sound-data chunk that
// claims more than the file holds is caught (the framework's reader would
// pad it with silence).
juce::String aiffProblem(const juce::MemoryBlock& data)
{
    const auto* b = static_cast<const std::uint8_t*>(data.getData());
    const size_t size = data.getSize();
    if (size < 12 || (std::memcmp(b + 8, "AIFF", 4) != 0 && std::memcmp(b + 8, "AIFC", 4) != 0))
        return "it is not an AIFF file";
    // The first chunk follows the 12-byte FORM header, and the condition guarantees that a whole
    // 8-byte chunk header can be read.
    for (size_t pos = 12; pos + 8 <= size;)
    {
        // Chunk sizes are big-endian: the bytes 00 00 01 02 give 258.
        const size_t chunk = static_cast<size_t>(b[pos + 4]) << 24 | static_cast<size_t>(b[pos + 5]) << 16 |
                             static_cast<size_t>(b[pos + 6]) << 8 | static_cast<size_t>(b[pos + 7]);
        // The loop condition keeps size - pos - 8 from wrapping below zero, and an empty result
        // here means the sound data fits.
        if (std::memcmp(b + pos, "SSND", 4) == 0)
            return chunk > size - pos - 8 ? "it is truncated: its sound data is cut short" : "";
        // Chunks are padded to an even length, so a chunk of 5 bytes advances by 8 + 5 + 1 = 14.
        pos += 8 + chunk + (chunk & 1);
    }
    return "it has no sound data";
}

juce::String readWithFramework(const juce::MemoryBlock& data, juce::AudioFormat& format, ImpulseResponse& out,
                               int maxChannels, bool response)
{
    // The stream refers to the block without copying it, so data must outlive the reader.
    // Ownership of the stream passes to createReaderFor, which deletes it on failure because of
    // the true flag.
    auto stream = std::make_unique<juce::MemoryInputStream>(data, false);
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return "it cannot be decoded as " + format.getFormatName();
    return ImpulseResponseFile::readWhole(*reader, out, maxChannels,
                                          response ? maximumResponseFileSeconds : 0.0);
}

// response: the file is a cabinet response (at most 60 s, checked as one).
juce::String readAudioChecked(const juce::File& file, ImpulseResponse& out, int maxChannels,
                              juce::int64 maxBytes, bool response)
{
    // Tested before existsAsFile, which is false for a folder too and would give the wrong reason.
    if (file.isDirectory())
        return "it is a folder, not an audio file";
    if (!file.existsAsFile())
        return "the file does not exist";
    // The size is checked before loading, so an oversized file never takes up memory.
    if (file.getSize() > maxBytes)
        return "the file is too large (" + juce::String(file.getSize()) + " bytes)";
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return "the file cannot be read";
    if (data.getSize() == 0)
        return "the file is empty";

    // Decoding fills a local response, which keeps the caller's one untouched on every failure.
    ImpulseResponse audio;
    juce::String error;
    const auto* bytes = static_cast<const std::uint8_t*>(data.getData());
    if (looksLikeWav(bytes, data.getSize()))
    {
        auto decoded = decodeWav(bytes, data.getSize(), maxChannels);
        error = decoded.error;
        audio = std::move(decoded.audio);
    }
    else if (startsWith(data, "FORM"))
    {
        error = aiffProblem(data);
        juce::AiffAudioFormat aiff;
        if (error.isEmpty())
            error = readWithFramework(data, aiff, audio, maxChannels, response);
    }
    else if (startsWith(data, "fLaC"))
    {
        juce::FlacAudioFormat flac;
        error = readWithFramework(data, flac, audio, maxChannels, response);
    }
    else
        error = "it is not a WAV, AIFF or FLAC file";

    // The content is judged only after decoding succeeded, so a decoder's reason is never replaced
    // by a later one.
    if (error.isEmpty() && response)
        if (const char* problem = responseProblem(audio))
            error = problem;
    if (error.isEmpty())
        out = std::move(audio);
    return error;
}
} // namespace

namespace ImpulseResponseFile
{
juce::String readAudio(const juce::File& file, ImpulseResponse& out, int maxChannels, juce::int64 maxBytes)
{
    return readAudioChecked(file, out, maxChannels, maxBytes, false);
}

juce::String read(const juce::File& file, ImpulseResponse& out)
{
    return readAudioChecked(file, out, 2, maxFileBytes, true);
}

juce::String readWhole(juce::AudioFormatReader& reader, ImpulseResponse& out, int maxChannels,
                       double maxSeconds)
{
    if (reader.numChannels < 1)
        return "it has no channels";
    if (static_cast<int>(reader.numChannels) > maxChannels)
        return "it has " + juce::String(reader.numChannels) + " channels (at most " +
               juce::String(maxChannels) + " are read)";
    if (reader.sampleRate <= 0.0)
        return "its sample rate is not valid";
    if (reader.lengthInSamples <= 0)
        return "it holds no samples";
    // A length exactly at the limit passes: 60 seconds at 48000 Hz allows 2880000 samples, and one
    // more is refused.
    if (maxSeconds > 0.0 && static_cast<double>(reader.lengthInSamples) > maxSeconds * reader.sampleRate)
        return "it is longer than " + juce::String(maxSeconds, 0) + " seconds (not an impulse response)";
    // Keeps the narrowing to int below from overflowing.
    if (reader.lengthInSamples > std::numeric_limits<int>::max() / 2)
        return "it is too long to read in one go";
    const auto frames = static_cast<int>(reader.lengthInSamples);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader.numChannels), frames);
    if (!reader.read(&buffer, 0, frames, 0, true, true))
        return "its audio data cannot be read";
    // From here on nothing can be refused, so this is the first write to out.
    out.sampleRate = reader.sampleRate;
    out.channels.assign(reader.numChannels, std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + frames,
                  out.channels[static_cast<size_t>(c)].begin());
    return {};
}

juce::ValueTree toState(const juce::Identifier& type, const ImpulseResponse& response,
                        const juce::String& name)
{
    juce::ValueTree tree(type);
    tree.setProperty("name", name, nullptr);
    tree.setProperty("rate", response.sampleRate, nullptr);
    tree.setProperty("channels", response.channelCount(), nullptr);
    tree.setProperty("length", response.length(), nullptr);
    juce::MemoryOutputStream samples;
    // Samples are stored channel after channel, not interleaved, and fromState reads them back in
    // that order.
    for (const auto& channel : response.channels)
        for (const float x : channel)
            samples.writeFloat(x); // little-endian
    tree.setProperty("samples", samples.getMemoryBlock().toBase64Encoding(), nullptr);
    return tree;
}

bool fromState(const juce::ValueTree& tree, ImpulseResponse& out, juce::String& name)
{
    // A missing property reads as 0 and is refused by the range check below.
    const int channels = tree.getProperty("channels", 0);
    const int length = tree.getProperty("length", 0);
    if (channels < 1 || channels > 2 || length < 1)
        return false;
    juce::MemoryBlock samples;
    // The byte count must match exactly, so the reads below cannot run short: 2 channels of 1000
    // samples need 8000 bytes.
    if (!samples.fromBase64Encoding(tree.getProperty("samples").toString()) ||
        samples.getSize() != static_cast<size_t>(channels) * static_cast<size_t>(length) * sizeof(float))
        return false;
    ImpulseResponse response;
    response.sampleRate = tree.getProperty("rate", 0.0);
    response.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
    juce::MemoryInputStream in(samples, false);
    for (auto& channel : response.channels)
        for (float& x : channel)
            x = in.readFloat();
    // The same checks as a file (a state is outside input too).
    if (responseProblem(response) != nullptr || responseLoudnessDb(response) < -80.0)
        return false;
    out = std::move(response);
    name = tree.getProperty("name").toString();
    return true;
}
} // namespace ImpulseResponseFile
