// tarnwick-preset-levels: how loud every factory preset plays a guitar, and
// how its gate and its voicing treat the playing.
//
//   tarnwick-preset-levels [--di single-coil|humbucker] [--presets FOLDER] [--write-di FOLDER]
//
// Each factory preset plays the generated DI tracks (GuitarDi: a hummy
// single-coil and a quiet humbucker) through the real processor, live, mono;
// one line per preset and track: integrated loudness (BS.1770), true and
// sample peak, the playing's level and the loudest rest's, the palm mutes'
// depth, the held low E's decay and its fundamental against its octave; for
// a preset with its gate on, how far a held chord falls under the ungated
// render in its first 1.5 s and how often the gate chattered. The presets'
// "Output" values were set from this table. --presets measures the preset
// files of a folder instead; --write-di writes the tracks as 32-bit float WAV
// files, for tarnwick-render.

#include "PresetRender.h"

#include "core/VantoriaAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

namespace
{
int usage()
{
    std::fprintf(stderr, "usage: tarnwick-preset-levels [--di single-coil|humbucker] [--presets FOLDER] "
                         "[--write-di FOLDER]\n");
    return 2;
}

bool writeWav(const GuitarDi::Track& di, const juce::File& file)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), di.sampleRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channel[1] = {di.samples.data()};
    return writer->writeFromFloatArrays(channel, 1, static_cast<int>(di.samples.size()));
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::vector<GuitarDi::Pickup> pickups{GuitarDi::Pickup::singleCoil, GuitarDi::Pickup::humbucker};
    juce::String writeFolder, presetFolder;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--di" && i + 1 < argc)
        {
            const juce::String name(argv[++i]);
            if (name == "single-coil")
                pickups = {GuitarDi::Pickup::singleCoil};
            else if (name == "humbucker")
                pickups = {GuitarDi::Pickup::humbucker};
            else
                return usage();
        }
        else if (arg == "--write-di" && i + 1 < argc)
            writeFolder = argv[++i];
        else if (arg == "--presets" && i + 1 < argc)
            presetFolder = argv[++i];
        else
            return usage();
    }

    if (writeFolder.isNotEmpty())
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(writeFolder);
        if (!folder.createDirectory())
            return std::fprintf(stderr, "tarnwick-preset-levels: cannot create %s\n",
                                writeFolder.toRawUTF8()),
                   1;
        for (const auto pickup : pickups)
        {
            const auto file = folder.getChildFile(juce::String(GuitarDi::nameOf(pickup)) + "-di.wav");
            if (!writeWav(GuitarDi::make(pickup), file))
                return std::fprintf(stderr, "tarnwick-preset-levels: cannot write %s\n",
                                    file.getFullPathName().toRawUTF8()),
                       1;
            std::printf("%s\n", file.getFullPathName().toRawUTF8());
        }
        return 0;
    }

    // The presets: the factory's, or the files of a folder in name order.
    juce::StringArray names;
    juce::Array<juce::File> files;
    if (presetFolder.isNotEmpty())
    {
        files = juce::File::getCurrentWorkingDirectory()
                    .getChildFile(presetFolder)
                    .findChildFiles(juce::File::findFiles, false, "*.xml");
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            names.add(f.getFileNameWithoutExtension());
        if (files.isEmpty())
            return std::fprintf(stderr, "tarnwick-preset-levels: no preset files in %s\n",
                                presetFolder.toRawUTF8()),
                   1;
    }
    else
        names = VantoriaAudioProcessor().presetLibrary().getFactoryPresetNames();
    const auto play = [&](int p, const GuitarDi::Track& di, bool withGate) {
        return files.isEmpty() ? renderFactoryPreset(p, di, withGate)
                               : renderPresetFile(files[p], di, withGate);
    };

    std::printf("%-18s %-11s %6s %6s %6s %7s %6s %6s %6s %6s %6s %6s %5s\n", "preset", "DI", "LUFS", "dBTP",
                "peak", "playing", "rest", "chugs", "note", "chord", "E-oct", "held", "chat");
    for (const auto pickup : pickups)
    {
        const auto di = GuitarDi::make(pickup);
        const auto dry = DiMeasures::measure(di, di.samples);
        std::printf("%-18s %-11s %6.1f %6.1f %6.1f %7.1f %6.1f %6.1f %6.1f %6.1f %6.1f\n", "(the DI itself)",
                    GuitarDi::nameOf(pickup), dry.integratedLufs, dry.truePeakDb, dry.peakDb,
                    dry.playingRmsDb, dry.restRmsDb, dry.chugDepthDb, dry.noteDecayDb, dry.chordDecayDb,
                    dry.lowEOctaveDb);
        double lowest = 1e9, highest = -1e9;
        for (int p = 0; p < names.size(); ++p)
        {
            try
            {
                const auto render = play(p, di, true);
                const auto m = DiMeasures::measure(di, render.output);
                lowest = std::min(lowest, m.integratedLufs);
                highest = std::max(highest, m.integratedLufs);
                juce::String gate = "     -     -";
                if (render.gateOn)
                {
                    const auto open = play(p, di, false);
                    gate = juce::String::formatted(
                        "%6.1f %5d", DiMeasures::heldLossDb(di, render.output, open.output, 1.5),
                        DiMeasures::chatter(di, render.gate));
                }
                std::printf("%-18s %-11s %6.1f %6.1f %6.1f %7.1f %6.1f %6.1f %6.1f %6.1f %6.1f %s\n",
                            names[p].toRawUTF8(), GuitarDi::nameOf(pickup), m.integratedLufs, m.truePeakDb,
                            m.peakDb, m.playingRmsDb, m.restRmsDb, m.chugDepthDb, m.noteDecayDb,
                            m.chordDecayDb, m.lowEOctaveDb, gate.toRawUTF8());
            }
            catch (const std::exception& e)
            {
                std::fprintf(stderr, "tarnwick-preset-levels: %s: %s\n", names[p].toRawUTF8(), e.what());
                return 1;
            }
            std::fflush(stdout);
        }
        std::printf("%-18s %-11s %6.1f LU from %.1f to %.1f LUFS, %+.1f LU from the DI at their middle\n\n",
                    "(spread)", GuitarDi::nameOf(pickup), highest - lowest, lowest, highest,
                    0.5 * (lowest + highest) - dry.integratedLufs);
    }
    return 0;
}
