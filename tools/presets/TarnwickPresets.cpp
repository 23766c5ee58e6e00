// tarnwick-presets: writes the factory presets as VST3 preset files, so that
// hosts list them beside the plug-in.
//
//   tarnwick-presets --vst3 FOLDER
//
// Each factory preset is loaded into a fresh processor, exactly as the window's
// menu loads it, and its component state goes into FOLDER/<name>.vstpreset.
// Files of other names in FOLDER are left alone.

#include "Vst3PresetFile.h"

#include "core/VantoriaAudioProcessor.h"

#include <cstdio>

namespace
{
int fail(const juce::String& message)
{
    std::fprintf(stderr, "tarnwick-presets: error: %s\n", message.toRawUTF8());
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: tarnwick-presets --vst3 FOLDER\n");
    return 2;
}

// The audio processor class of the VST3 module: the framework's wrapper
// derives it from two fixed words and the manufacturer and plug-in codes.
juce::String processorClassId()
{
    return Vst3PresetFile::classIdText(0xABCDEF01u, 0x9182FAEBu, JucePlugin_ManufacturerCode,
                                       JucePlugin_PluginCode);
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (argc != 3 || juce::String(argv[1]) != "--vst3")
        return usage();

    const auto folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[2]));
    if (!folder.createDirectory())
        return fail("cannot create the folder \"" + folder.getFullPathName() + "\"");

    const int count = VantoriaAudioProcessor().presetLibrary().getNumFactoryPresets();
    for (int i = 0; i < count; ++i)
    {
        VantoriaAudioProcessor processor;
        auto& library = processor.presetLibrary();
        if (const auto error = library.loadFactoryPreset(i); error.isNotEmpty())
            return fail(error);

        const auto data =
            Vst3PresetFile::build(processorClassId(), Vst3PresetFile::componentState(processor));
        const auto file =
            folder.getChildFile(PresetLibrary::fileNameFor(library.getCurrentName()) + ".vstpreset");
        juce::TemporaryFile temporary(file);
        if (!temporary.getFile().replaceWithData(data.getData(), data.getSize()) ||
            !temporary.overwriteTargetFileWithTemporary())
            return fail("cannot write \"" + file.getFullPathName() + "\"");
        std::printf("%s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}
