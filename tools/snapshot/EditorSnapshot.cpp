// tarnwick-snapshot: renders the plug-in's editor window to a PNG file, as it
// looks when a host opens it, without a host or a window on screen.
//
//   tarnwick-snapshot OUTPUT.png [--preset NAME] [--select ID]... [--about] [--scale FACTOR]
//
// --preset loads a factory preset, as choosing it in the preset menu does.
// --select switches a member of a selection group on ("SD", "CH4", "EL34", ...)
// and the other members of its group off, as a click on its button does.
// --about shows the about dialog, as a click on the logo does.

#include "core/VantoriaAudioProcessor.h"
#include "editor/VantoriaAudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

namespace
{
int fail(const juce::String& message)
{
    std::fprintf(stderr, "tarnwick-snapshot: error: %s\n", message.toRawUTF8());
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: tarnwick-snapshot OUTPUT.png [--preset NAME] [--select ID]... [--about] "
                         "[--scale FACTOR]\n");
    return 2;
}

// Switches `id` on and the other members of its selection group off; returns
// false when `id` is not a member of any group.
bool select(VantoriaAudioProcessor& processor, const juce::String& id)
{
    const auto& names = ParameterNames::shared();
    for (const auto* group : {&names.driveTypeNames, &names.preampChannelNames, &names.powerAmpTypeNames})
    {
        if (!group->contains(id))
            continue;
        for (const auto& member : *group)
            processor.getValueTreeState().getParameter(member)->setValueNotifyingHost(member == id ? 1.0f
                                                                                                   : 0.0f);
        return true;
    }
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;

    juce::String output;
    juce::StringArray selections;
    juce::String preset;
    float scale = 1.0f;
    bool showAbout = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if ((arg == "--select" || arg == "--scale" || arg == "--preset") && i + 1 < argc)
        {
            const juce::String value(argv[++i]);
            if (arg == "--select")
                selections.add(value);
            else if (arg == "--preset")
                preset = value;
            else
                scale = value.getFloatValue();
        }
        else if (arg == "--about")
            showAbout = true;
        else if (arg == "-h" || arg == "--help")
            return usage();
        else if (!arg.startsWith("-") && output.isEmpty())
            output = arg;
        else
            return usage();
    }
    if (output.isEmpty())
        return usage();
    if (!(scale >= 0.25f && scale <= 8.0f))
        return fail("--scale must be between 0.25 and 8");

    VantoriaAudioProcessor processor;
    if (preset.isNotEmpty())
    {
        auto& library = processor.presetLibrary();
        const int index = library.findFactoryPreset(preset);
        if (index < 0)
            return fail("there is no factory preset \"" + preset + "\"");
        if (const auto error = library.loadFactoryPreset(index); error.isNotEmpty())
            return fail(error);
    }
    for (const auto& id : selections)
        if (!select(processor, id))
            return fail("\"" + id + "\" is not a drive pedal, preamp channel or power tube");

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    if (showAbout)
        if (auto* window = dynamic_cast<VantoriaAudioProcessorEditor*>(editor.get()))
            window->getLogo().onClick();
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, scale);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(output);
    if (!file.getParentDirectory().createDirectory())
        return fail("cannot create the folder of \"" + file.getFullPathName() + "\"");
    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream stream(temporary.getFile());
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
            return fail("cannot write \"" + temporary.getFile().getFullPathName() + "\"");
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail("cannot write \"" + file.getFullPathName() + "\"");

    std::printf("%s: %d x %d\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
