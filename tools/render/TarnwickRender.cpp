// tarnwick-render: runs the real processor over an audio file (WAV, AIFF,
// FLAC, MP3 or Ogg Vorbis) block by block, as a host would, and writes the
// result as WAV, FLAC or AIFF (in the input's sample format by default:
// 16-bit, 24-bit or 32-bit float).

#include "DemoRiff.h"
#include "RenderInput.h"
#include "RenderOptions.h"
#include "RenderProgress.h"

#include "cabinet/ImpulseResponse.h"
#include "core/ImpulseResponseFile.h"
#include "core/ParameterNames.h"
#include "core/VantoriaAudioProcessor.h"
#include "loudness/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Returns 1 so that a caller can report and leave with the exit status in one statement. The
// message goes to stderr, apart from the results on stdout.
int fail(const juce::String& message)
{
    std::fprintf(stderr, "tarnwick-render: error: %s\n", message.toRawUTF8());
    return 1;
}

void listParameters(juce::AudioProcessor& processor)
{
    // Parameters that are not RangedAudioParameter have no ID or range to show and are passed
    // over.
    for (auto* p : processor.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            const auto range = r->getNormalisableRange();
            juce::String kind = "number";
            if (dynamic_cast<juce::AudioParameterBool*>(r) != nullptr)
                kind = "on/off";
            else if (auto* c = dynamic_cast<juce::AudioParameterChoice*>(r))
                kind = "choice: " + c->choices.joinIntoString(" | ");
            else
                kind = juce::String(range.start) + " .. " + juce::String(range.end);
            // The widths are minimums: a longer list of choices pushes the default to the right
            // and is not cut. The default is stored on the 0..1 scale, and getText turns it into
            // the text a user sees.
            std::printf("%-26s %-60s default %s\n", r->getParameterID().toRawUTF8(), kind.toRawUTF8(),
                        r->getText(r->getDefaultValue(), 32).toRawUTF8());
        }
}

// Loads a state saved by a host (binary chunk) or as XML text.
juce::String loadState(juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
        return "cannot read state file \"" + file.getFullPathName() + "\"";
    const auto text = juce::String::createStringFromData(data.getData(), static_cast<int>(data.getSize()));
    // The first character that is not blank decides the form: "<" means XML text, anything else is
    // taken as a host's binary chunk.
    if (text.trimStart().startsWithChar('<'))
    {
        const auto xml = juce::parseXML(text);
        if (xml == nullptr || !xml->hasTagName("Tarnwick"))
            return "\"" + file.getFullPathName() + "\" is not a Tarnwick state";
        // setStateInformation takes the binary form, so the XML is wrapped the way a host's saved
        // chunk would be.
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        return {};
    }
    // Decoded only to check the tag; the processor is given the original bytes.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    if (xml == nullptr || !xml->hasTagName("Tarnwick"))
        return "\"" + file.getFullPathName() + "\" is not a Tarnwick state";
    processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    return {};
}

void listPresets(PresetLibrary& library)
{
    std::printf("Factory presets:\n");
    for (int i = 0; i < library.getNumFactoryPresets(); ++i)
    {
        juce::String error;
        // A factory preset that cannot be read gets its error in place of a description, and the
        // list goes on.
        const auto preset = library.getFactoryPreset(i, error);
        const auto about =
            preset.has_value() ? describePreset(*preset, library.getReader()) : "unreadable: " + error;
        std::printf("  %-24s %s\n", library.getFactoryPresetNames()[i].toRawUTF8(), about.toRawUTF8());
    }
    const auto user = library.findUserPresets();
    std::printf("User presets (%s):%s\n", library.getUserPresetFolder().getFullPathName().toRawUTF8(),
                user.isEmpty() ? " none" : "");
    for (const auto& file : user)
        std::printf("  %s\n", file.getFileNameWithoutExtension().toRawUTF8());
}

// True when both paths lead to the same file (through links too): the same
// device and inode.
bool sameFile(const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    }, sb{};
    // stat follows symbolic links. It fails for a path that does not exist yet, so a new output
    // file counts as different from the input.
    if (stat(a.getFullPathName().toRawUTF8(), &sa) != 0 || stat(b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The writer for the output's extension and the sample format asked for.
std::unique_ptr<juce::AudioFormat> formatFor(const juce::File& output, const juce::String& sampleFormat,
                                             int& bits, juce::String& error)
{
    const auto ext = output.getFileExtension().toLowerCase();
    std::unique_ptr<juce::AudioFormat> format;
    if (ext == ".wav" || ext == ".wave")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else
    {
        error = "output \"" + output.getFullPathName() + "\" must end in .wav, .flac, .aif or .aiff";
        return nullptr;
    }
    bits = sampleFormat == "int16" ? 16 : sampleFormat == "float" ? 32 : 24; // int24 unless told
    if (sampleFormat == "float" && ext != ".wav" && ext != ".wave")
    {
        error = "--format float writes WAV files only";
        return nullptr;
    }
    return format;
}

double toDb(double v)
{
    // Silence gives minus infinity instead of the logarithm of 0. An amplitude of 0.5 gives about
    // -6.0.
    return v > 0.0 ? 20.0 * std::log10(v) : -std::numeric_limits<double>::infinity();
}
// What differs between the renders of one run; everything else comes from the shared
// RenderOptions.
struct RenderJob
{
    juce::String input;  // empty: the demo riff
    juce::String output; // empty: derived from the input
    juce::String preset; // empty: none
    bool progressBar = true;
};

// Carries the outcome back instead of printing it, so that runJobs can word it for a single render
// or for a line of a batch.
struct RenderResult
{
    bool ok = false;
    juce::String message; // the summary line, or what went wrong
    juce::String warning;
};

RenderResult renderOne(const RenderOptions& options, const RenderJob& job);
// Declared here because main calls it before its definition below.
int runJobs(const RenderOptions& options);
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    juce::String error;
    const RenderOptions options = parseRenderOptions(args, error);
    if (error.isNotEmpty())
        return fail(error);
    if (options.showHelp)
    {
        std::printf("%s", renderUsage().toRawUTF8());
        return 0;
    }

    if (options.listParameters || options.listPresets)
    {
        VantoriaAudioProcessor processor;
        if (options.listParameters)
            listParameters(processor);
        else
            listPresets(processor.presetLibrary());
        return 0;
    }

    const int status = runJobs(options);
    // Processors released on the render threads leave their latency
    // announcers for this (the message) thread to delete: let it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return status;
}

namespace
{
// One render of a job; the result holds the summary line or the error.
RenderResult renderOne(const RenderOptions& options, const RenderJob& job)
{
    RenderResult result;
    const auto failed = [&result](const juce::String& message)
    {
        result.ok = false;
        result.message = message;
        return result;
    };
    VantoriaAudioProcessor processor;

    // Input: a file, or the built-in riff.
    juce::AudioBuffer<float> input;
    double sampleRate = options.demoSampleRate;
    juce::File inputFile;
    RenderInput::Audio inputAudio; // the demo riff: 24-bit output, as from a 24-bit take
    if (job.input.isNotEmpty())
    {
        inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(job.input);
        if (!inputFile.existsAsFile())
            return failed("input file \"" + inputFile.getFullPathName() + "\" does not exist");
        if (!inputFile.hasReadAccess())
            return failed("input file \"" + inputFile.getFullPathName() + "\" is not readable");
        if (const auto e = RenderInput::read(inputFile, inputAudio, 2, juce::int64{4} << 30); e.isNotEmpty())
            return failed("cannot render \"" + inputFile.getFullPathName() + "\": " + e);
        const auto& audio = inputAudio.samples; // the file's samples at its rate
        sampleRate = audio.sampleRate;
        input.setSize(audio.channelCount(), audio.length());
        for (int c = 0; c < audio.channelCount(); ++c)
            input.copyFrom(c, 0, audio.channels[static_cast<size_t>(c)].data(), audio.length());
    }
    else
    {
        const auto riff = makeDemoRiff(sampleRate);
        input.setSize(1, static_cast<int>(riff.size()));
        input.copyFrom(0, 0, riff.data(), static_cast<int>(riff.size()));
    }

    const int channels =
        options.channels != 0 ? options.channels : (inputFile.existsAsFile() ? input.getNumChannels() : 2);
    const auto layoutSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(layoutSet);
    layout.outputBuses.add(layoutSet);
    if (!processor.setBusesLayout(layout))
        return failed("the processor refused the bus layout");

    // Output path: never the input file.
    juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(
        job.output.isNotEmpty()
            ? job.output
            : (inputFile.existsAsFile() ? inputFile.getFileNameWithoutExtension() + "-tarnwick.wav"
                                        : juce::String("tarnwick-demo.wav")));
    if (inputFile.existsAsFile() && (outputFile == inputFile || sameFile(outputFile, inputFile)))
        return failed("the output would overwrite the input \"" + inputFile.getFullPathName() + "\"");
    if (outputFile.isDirectory())
        return failed("output \"" + outputFile.getFullPathName() + "\" is a folder");
    const auto outputDir = outputFile.getParentDirectory();
    if (!outputDir.isDirectory() || !outputDir.hasWriteAccess())
        return failed("cannot write to folder \"" + outputDir.getFullPathName() + "\"");

    // Settings: what a new plug-in plays (or the parameters' defaults), then a
    // state or a preset, then the individual --set values in order.
    if (!options.startFromDefaults)
        if (const auto e = processor.presetLibrary().loadNewInstancePreset(); e.isNotEmpty())
            return failed(e);
    if (options.statePath.isNotEmpty())
        if (const auto e = loadState(
                processor, juce::File::getCurrentWorkingDirectory().getChildFile(options.statePath));
            e.isNotEmpty())
            return failed(e);
    if (job.preset.isNotEmpty())
    {
        if (const auto e = applyPreset(processor.presetLibrary(), job.preset); e.isNotEmpty())
            return failed(e);
        // What reading it forgave (a newer version's parameter, a value past a knob's end).
        result.warning = processor.presetLibrary().getLoadNote();
    }
    if (options.irPath.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.irPath);
        if (const auto e = processor.loadCabinetFile(file); e.isNotEmpty())
            return failed("cannot use \"" + file.getFullPathName() + "\" as a cabinet response: " + e);
    }
    for (const auto& [id, value] : options.settings)
        if (const auto e = applySetting(processor, id, value); e.isNotEmpty())
            return failed(e);

    // A rate no oversampling filter exists for: the factor asked for cannot
    // be given, and a render at another factor is not what was asked.
    {
        auto& tree = processor.getValueTreeState();
        const bool oversampled =
            tree.getRawParameterValue("Oversampling")->load() > 1.0f ||
            (options.offline && tree.getRawParameterValue("Oversampling Offline")->load() > 0.0f);
        if (const char* problem = processor.oversamplingProblem(sampleRate);
            problem != nullptr && oversampled)
            return failed(
                "cannot oversample at " + juce::String(sampleRate) + " Hz (" + problem +
                "); render with --set Oversampling=1 and \"Oversampling Offline\" at \"Offline - Same\"");
        // Nor is a render without the cabinet that was asked for: responses
        // are made for 8 kHz to 768 kHz only.
        if (tree.getRawParameterValue("Cab On")->load() > 0.5f &&
            !(sampleRate >= minimumResponseRate && sampleRate <= maximumResponseRate))
            return failed("cannot play the cabinet at " + juce::String(juce::roundToInt(sampleRate)) +
                          " Hz (cabinets are made for 8 kHz to 768 kHz); render with --set \"Cab On=off\"");
    }

    processor.setNonRealtime(options.offline);
    processor.setRateAndBufferSizeDetails(sampleRate, options.blockSize);
    processor.prepareToPlay(sampleRate, options.blockSize);

    // The sample format asked for, else the input's.
    const auto sampleFormat = options.format.isNotEmpty()
                                  ? options.format
                                  : RenderInput::matchingSampleFormat(inputAudio, outputFile);
    int outputBits = 24;
    juce::String formatError;
    const auto outputFormat = formatFor(outputFile, sampleFormat, outputBits, formatError);
    if (outputFormat == nullptr)
        return failed(formatError);
    const bool integerOutput = sampleFormat != "float";

    // Render through a temporary file beside the output; rename on success only.
    const juce::File temp = outputDir.getNonexistentChildFile("." + outputFile.getFileName(), ".part", false);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temp);
        if (!stream->openedOk())
            return failed("cannot create \"" + temp.getFullPathName() + "\"");
        writer.reset(outputFormat->createWriterFor(stream.get(), sampleRate,
                                                   static_cast<unsigned int>(channels), outputBits, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temp.deleteFile();
            return failed("cannot write " + outputFormat->getFormatName() + " at " +
                          juce::String(sampleRate) + " Hz with " + juce::String(outputBits) + "-bit samples");
        }
        stream.release(); // the writer owns it now
    }

    // The oversampling filters delay the signal; render the latency's worth of
    // extra samples and drop as many from the start, so the output lines up
    // with the input.
    const int latency = processor.getLatencySamples();
    const int totalIn = input.getNumSamples();
    const int totalOut = totalIn + latency;
    juce::AudioBuffer<float> block(channels, options.blockSize);
    juce::MidiBuffer midi;
    // Progress on stderr for renders of more than 10 s: a bar with the time
    // gone and left on a terminal, else a line at every 10 %.
    std::optional<RenderProgress> progress;
    if (job.progressBar && !options.quiet && totalIn > 10 * sampleRate)
        progress.emplace(stderr, isatty(fileno(stderr)) != 0);
    double peak = 0.0, sumSquares = 0.0;
    // The loudness library refuses some rates (above about 2.8 MHz): the render
    // goes on and the summary says the loudness was not measured.
    std::optional<LoudnessMeter> loudness;
    try
    {
        loudness.emplace(channels, sampleRate);
    }
    catch (const std::runtime_error&)
    {
    }
    // Normalising needs the whole render before the first sample is written.
    juce::AudioBuffer<float> held(channels, options.normalizeDb.has_value() ? totalIn : 0);
    int64_t written = 0;
    bool writeOk = true;
    int64_t beyondFullScale = 0; // samples above 0 dBFS (before any normalising)

    // Hosts cut the stream into blocks of any size up to the prepared one, now
    // and then of no samples at all; --random-blocks does the same.
    std::mt19937 randomBlocks(options.randomBlocksSeed.value_or(0));
    std::uniform_int_distribution<int> blockLength(0, options.blockSize);
    // The realtime factor times processBlock alone (not the reader, the
    // writer or the progress display): audio seconds per second of it.
    std::chrono::steady_clock::duration processing{};
    int guitarOnlyOn = -1; // the input that played while the processed one was silent
    for (int pos = 0; pos < totalOut && writeOk;)
    {
        const int wanted =
            options.randomBlocksSeed.has_value() ? blockLength(randomBlocks) : options.blockSize;
        const int n = std::min(wanted, totalOut - pos);
        block.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
        {
            const int src = std::min(c, input.getNumChannels() - 1);
            const int avail = std::max(0, std::min(n, totalIn - pos));
            block.clear(c, 0, n);
            if (avail > 0)
                block.copyFrom(c, 0, input, src, pos, avail);
        }
        const auto blockStart = std::chrono::steady_clock::now();
        processor.processBlock(block, midi);
        processing += std::chrono::steady_clock::now() - blockStart;
        if (const int side = processor.otherInput().signalOnlyOn(); side >= 0)
            guitarOnlyOn = side;

        const int skip = std::max(0, std::min(n, latency - pos));
        const int keep = n - skip;
        if (keep > 0)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = skip; i < n; ++i)
                {
                    const double v = block.getSample(c, i);
                    peak = std::max(peak, std::abs(v));
                    sumSquares += v * v;
                    beyondFullScale += std::abs(v) > 1.0 ? 1 : 0;
                }
            const float* kept[2] = {block.getReadPointer(0, skip), block.getReadPointer(channels - 1, skip)};
            if (loudness)
                loudness->add(kept, keep);
            if (options.normalizeDb.has_value())
                for (int c = 0; c < channels; ++c)
                    held.copyFrom(c, static_cast<int>(written), block, c, skip, keep);
            else
                writeOk = writer->writeFromAudioSampleBuffer(block, skip, keep);
            written += keep;
        }
        pos += n;
        if (progress)
            progress->update(static_cast<double>(pos) / totalOut);
    }
    const double processingSeconds = std::chrono::duration<double>(processing).count();
    double appliedGainDb = 0.0;
    if (options.normalizeDb.has_value() && writeOk)
    {
        if (peak > 0.0)
        {
            const double gain = std::pow(10.0, *options.normalizeDb / 20.0) / peak;
            held.applyGain(static_cast<float>(gain));
            appliedGainDb = 20.0 * std::log10(gain);
            peak *= gain;
            sumSquares *= gain * gain;
        }
        writeOk = writer->writeFromAudioSampleBuffer(held, 0, static_cast<int>(written));
    }
    if (progress)
        progress->finish();

    writer.reset(); // flushes and closes the temporary file
    if (!writeOk)
    {
        temp.deleteFile();
        return failed("writing \"" + outputFile.getFullPathName() + "\" failed (disk full?)");
    }
    if (!temp.moveFileTo(outputFile))
    {
        temp.deleteFile();
        return failed("cannot replace \"" + outputFile.getFullPathName() + "\"");
    }

    if (options.saveStatePath.isNotEmpty())
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation(chunk);
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
        const auto stateFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.saveStatePath);
        if (xml == nullptr || !xml->writeTo(stateFile))
            return failed("cannot write state file \"" + stateFile.getFullPathName() + "\"");
    }

    const double seconds = static_cast<double>(written) / sampleRate;
    const double rms = written > 0 ? std::sqrt(sumSquares / (static_cast<double>(written) * channels)) : 0.0;
    const juce::String normalised = options.normalizeDb.has_value()
                                        ? juce::String::formatted(" (normalised by %+.1f dB)", appliedGainDb)
                                        : "";
    // Integer samples stop at full scale: say so rather than clip in silence.
    const int64_t clipped = !integerOutput                    ? 0
                            : options.normalizeDb.has_value() ? (peak > 1.0 ? -1 : 0)
                                                              : beyondFullScale;
    if (clipped != 0)
        result.warning += (result.warning.isEmpty() ? "" : "; ") + juce::String("the ") +
                          juce::String(outputBits) + "-bit output is clipped at 0 dBFS (peak " +
                          juce::String::formatted("%+.1f", toDb(peak)) + " dBFS" +
                          (clipped > 0 ? ", " + juce::String(clipped) + " samples" : juce::String()) +
                          "); use --format float, --normalize, or a lower \"Output\"";
    // Loudness and true peak scale with the normalising gain, as the peak does.
    const juce::String loudnessText =
        loudness ? juce::String::formatted("true peak %.1f dBTP, ", loudness->truePeakDb() + appliedGainDb)
                 : juce::String();
    const juce::String lufsText =
        loudness ? juce::String::formatted("%.1f LUFS integrated", loudness->integratedLufs() + appliedGainDb)
                 : juce::String("loudness not measured at this rate");
    if (guitarOnlyOn >= 0)
    {
        const juce::String processed = guitarOnlyOn == 0 ? "right" : "left";
        const juce::String playing = guitarOnlyOn == 0 ? "left" : "right";
        const auto other = ParameterNames::shared().processingModeChoices[guitarOnlyOn];
        result.warning += (result.warning.isEmpty() ? "" : "; ") + juce::String("the ") + processed +
                          " input, which \"Processing Mode\" plays, was silent while the " + playing +
                          " one played; use --set \"Processing Mode=" + other + "\"";
    }
    result.ok = true;
    result.message = juce::String::formatted(
        "%s: %.2f s, %d ch, %.0f Hz, %s, peak %.1f dBFS, %sRMS %.1f dBFS, %s%s, %.1fx realtime (processing "
        "alone)",
        outputFile.getFullPathName().toRawUTF8(), seconds, channels, sampleRate,
        integerOutput ? (juce::String(outputBits) + "-bit").toRawUTF8() : "32-bit float", toDb(peak),
        loudnessText.toRawUTF8(), toDb(rms), lufsText.toRawUTF8(), normalised.toRawUTF8(),
        processingSeconds > 0.0 ? seconds / processingSeconds : 0.0);
    return result;
}
// "Modern High Gain" -> "modern-high-gain"; a preset file -> its file's name.
juce::String slug(const juce::String& preset)
{
    const auto name =
        preset.containsChar('/') || preset.endsWithIgnoreCase(".xml")
            ? juce::File::getCurrentWorkingDirectory().getChildFile(preset).getFileNameWithoutExtension()
            : preset;
    juce::String out;
    for (const auto c : name.toLowerCase())
        out << (juce::CharacterFunctions::isLetterOrDigit(c) ? juce::String::charToString(c)
                                                             : juce::String("-"));
    while (out.contains("--"))
        out = out.replace("--", "-");
    return out.trimCharactersAtStart("-").trimCharactersAtEnd("-");
}

// An input of a batch, with the folder under the one named on the command
// line that holds it (empty for a file named itself or a folder's own files).
struct BatchInput
{
    juce::File file;
    juce::String subfolder;
};

// The files of a folder named on the command line (and of its subfolders with
// --recursive), sorted; what is not taken goes to `skipped` with the reason.
void collectFolder(const juce::File& folder, bool recursive, juce::Array<BatchInput>& inputs,
                   juce::StringArray& skipped)
{
    auto found =
        folder.findChildFiles(recursive ? juce::File::findFiles : juce::File::findFilesAndDirectories,
                              recursive, "*", juce::File::FollowSymlinks::noCycles);
    found.sort();
    for (const auto& entry : found)
    {
        if (entry.isDirectory())
            skipped.add(entry.getFullPathName() + " (a folder; --recursive takes the files in folders)");
        else if (!entry.hasFileExtension(RenderInput::extensions))
            skipped.add(entry.getFullPathName() + " (not named as a " + RenderInput::kinds + " file)");
        else
            inputs.add({entry, entry.getParentDirectory() == folder
                                   ? juce::String()
                                   : entry.getParentDirectory().getRelativePathFrom(folder)});
    }
}

// Every input through every preset, each output named after both; no two
// outputs share a name, and none is an input. With -o, files from subfolders
// go to the same subfolders under it.
juce::String planBatch(const RenderOptions& options, std::vector<RenderJob>& jobs, juce::StringArray& skipped)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::Array<BatchInput> inputs;
    for (const auto& path : options.inputs)
    {
        const auto f = cwd.getChildFile(path);
        if (f.isDirectory())
            collectFolder(f, options.recursive, inputs, skipped);
        else
            inputs.add({f, {}}); // a missing file fails as its own render
    }
    if (inputs.isEmpty())
        return juce::String("no ") + RenderInput::kinds + " files to render";
    juce::File outFolder;
    if (options.outputPath.isNotEmpty())
    {
        outFolder = cwd.getChildFile(options.outputPath);
        if (outFolder.existsAsFile())
            return "with several renders, -o names a folder (\"" + outFolder.getFullPathName() +
                   "\" is a file)";
        if (!outFolder.createDirectory())
            return "cannot create folder \"" + outFolder.getFullPathName() + "\"";
    }
    juce::StringArray presets = options.presets;
    if (presets.isEmpty())
        presets.add({});
    std::set<juce::String> taken;
    for (const auto& in : inputs)
        taken.insert(in.file.getFullPathName());
    for (const auto& in : inputs)
        for (const auto& preset : presets)
        {
            const auto folder =
                outFolder != juce::File()
                    ? (in.subfolder.isEmpty() ? outFolder : outFolder.getChildFile(in.subfolder))
                    : in.file.getParentDirectory();
            if (!folder.isDirectory() && !folder.createDirectory())
                return "cannot create folder \"" + folder.getFullPathName() + "\"";
            const auto stem = in.file.getFileNameWithoutExtension() + "-" +
                              (preset.isEmpty() ? juce::String("tarnwick") : slug(preset));
            auto out = folder.getChildFile(stem + ".wav");
            for (int k = 2; taken.count(out.getFullPathName()) != 0; ++k)
                out = folder.getChildFile(stem + "-" + juce::String(k) + ".wav");
            taken.insert(out.getFullPathName());
            jobs.push_back({in.file.getFullPathName(), out.getFullPathName(), preset, false});
        }
    return {};
}

int runJobs(const RenderOptions& options)
{
    if (!options.isBatch())
    {
        const auto r = renderOne(options, {options.inputPath, options.outputPath, options.preset, true});
        if (!r.ok)
            return fail(r.message);
        if (r.warning.isNotEmpty())
            std::fprintf(stderr, "tarnwick-render: warning: %s\n", r.warning.toRawUTF8());
        std::printf("%s\n", r.message.toRawUTF8());
        return 0;
    }

    std::vector<RenderJob> jobs;
    juce::StringArray skipped;
    const auto printSkipped = [&skipped]
    {
        for (const auto& what : skipped)
            std::printf("skipped %s\n", what.toRawUTF8());
    };
    if (const auto e = planBatch(options, jobs, skipped); e.isNotEmpty())
    {
        printSkipped();
        return fail(e);
    }
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int workers =
        std::max(1, std::min(static_cast<int>(jobs.size()), options.jobs > 0 ? options.jobs : cores));
    std::atomic<size_t> next{0};
    int done = 0, failures = 0;
    std::mutex printing;
    const auto work = [&]
    {
        for (size_t j = next++; j < jobs.size(); j = next++)
        {
            const auto r = renderOne(options, jobs[j]);
            const std::lock_guard<std::mutex> guard(printing);
            ++done;
            const auto what = juce::File(jobs[j].input).getFileName() +
                              (jobs[j].preset.isNotEmpty() ? " x " + jobs[j].preset : juce::String());
            if (r.ok)
                std::printf("[%d/%zu] %s -> %s%s\n", done, jobs.size(), what.toRawUTF8(),
                            r.message.toRawUTF8(),
                            r.warning.isNotEmpty() ? (" (warning: " + r.warning + ")").toRawUTF8() : "");
            else
            {
                ++failures;
                std::printf("[%d/%zu] %s FAILED: %s\n", done, jobs.size(), what.toRawUTF8(),
                            r.message.toRawUTF8());
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (auto& t : threads)
        t.join();
    std::printf("%zu renders: %d done, %d failed", jobs.size(), done - failures, failures);
    if (!skipped.isEmpty())
        std::printf(", %d skipped", skipped.size());
    std::printf("\n");
    printSkipped();
    return failures == 0 ? 0 : 1;
}
} // namespace
