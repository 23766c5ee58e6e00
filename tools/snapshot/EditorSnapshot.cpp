// tarnwick-snapshot: renders the plug-in's editor window to a PNG file, as it
// looks when a host opens it, without a host or a window on screen.
//
//   tarnwick-snapshot OUTPUT.png [--preset NAME|FILE] [--select ID]... [--about] [--scale FACTOR]
//                    [--size PERCENT] [--tone HZ] [--tuner] [--mic] [--set ID=VALUE]... [--screen WxH]
//
// --preset loads a factory preset, a user preset (by name) or a preset file,
// as the renderer's --preset does.
// --select switches a member of a selection group on ("SD", "CH4", "EL34", ...)
// and the other members of its group off, as a click on its button does.
// --about shows the about dialog, as a click on the logo does.
// --size sets the window's size, 75 to 200 % of its design, as the size
// choice does (--scale instead renders the same window at a higher pixel
// density, as a high-resolution screen does).
// --screen draws the window as it opens on a screen whose usable area is W x H
// (without it, on a screen large enough for every size).
// --set sets a parameter, as the renderer's --set does ("Mic Distance=-50").
// --mic opens the microphone's panel. --tuner opens the tuner. --tone plays a plucked guitar note of that
// fundamental (peaks near -12 dBFS, at 48 kHz) through the amp first, so the
// meters show it and an open tuner reads it.

#include "core/VantoriaAudioProcessor.h"
#include "editor/ScreenFit.h"
#include "editor/VantoriaAudioProcessorEditor.h"
#include "render/RenderOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
int fail(const juce::String& message)
{
    std::fprintf(stderr, "tarnwick-snapshot: error: %s\n", message.toRawUTF8());
    return 1;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: tarnwick-snapshot OUTPUT.png [--preset NAME|FILE] [--select ID]... [--about] "
                 "[--scale FACTOR] [--size PERCENT] [--tone HZ] [--tuner] [--mic] [--set ID=VALUE]... "
                 "[--screen WxH]\n");
    return 2;
}

// A plucked string: partials k f0 (k = 1..12) at 1/k, each decaying faster
// the higher it is, peak-normalised to 0.25 (-12 dBFS).
std::vector<float> pluckedNote(double f0, double rate, double seconds)
{
    const auto length = static_cast<size_t>(seconds * rate);
    std::vector<float> x(length);
    double peak = 0.0;
    std::vector<double> y(length);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int k = 1; k <= 12 && k * f0 < 0.45 * rate; ++k)
            v += std::sin(2.0 * juce::MathConstants<double>::pi * k * f0 * t) / k *
                 std::exp(-t * (1.5 + 0.8 * k));
        y[i] = v;
        peak = std::max(peak, std::abs(v));
    }
    for (size_t i = 0; i < length; ++i)
        x[i] = static_cast<float>(0.25 * y[i] / peak);
    return x;
}

// Plays `note` through the processor in blocks, as a host would.
void play(VantoriaAudioProcessor& processor, const std::vector<float>& note, double rate)
{
    const int block = 512;
    processor.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < note.size(); pos += block)
    {
        const int n = static_cast<int>(std::min<size_t>(block, note.size() - pos));
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, note.data() + pos, n);
        processor.processBlock(buffer, midi);
    }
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
    double size = 0.0;
    double tone = 0.0;
    bool showAbout = false;
    bool showTuner = false;
    bool showMicrophone = false;
    juce::StringArray settings;
    juce::Rectangle<int> screen{0, 0, 100000, 100000};
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if ((arg == "--select" || arg == "--scale" || arg == "--preset" || arg == "--size" ||
             arg == "--tone" || arg == "--screen" || arg == "--set") &&
            i + 1 < argc)
        {
            const juce::String value(argv[++i]);
            if (arg == "--select")
                selections.add(value);
            else if (arg == "--set")
                settings.add(value);
            else if (arg == "--preset")
                preset = value;
            else if (arg == "--size")
                size = value.getDoubleValue();
            else if (arg == "--tone")
                tone = value.getDoubleValue();
            else if (arg == "--screen")
            {
                const auto w = value.upToFirstOccurrenceOf("x", false, true).getIntValue();
                const auto h = value.fromFirstOccurrenceOf("x", false, true).getIntValue();
                if (w < 320 || h < 200)
                    return fail("--screen takes WIDTHxHEIGHT in pixels, e.g. 1920x1160");
                screen = {0, 0, w, h};
            }
            else
                scale = value.getFloatValue();
        }
        else if (arg == "--about")
            showAbout = true;
        else if (arg == "--tuner")
            showTuner = true;
        else if (arg == "--mic")
            showMicrophone = true;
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
    if (size != 0.0 && !(size >= UserSettings::smallestScale && size <= UserSettings::largestScale))
        return fail("--size must be between 75 and 200 (percent)");
    if (tone != 0.0 && !(tone >= 30.0 && tone <= 1400.0))
        return fail("--tone must be between 30 and 1400 (Hz)");

    // The picture does not depend on, nor change, the user's own settings
    // (the file outlives the processor, which writes it last).
    juce::TemporaryFile settingsFile(".settings");
    VantoriaAudioProcessor processor;
    processor.userSettings().useFile(settingsFile.getFile());
    if (preset.isNotEmpty())
        if (const auto error = applyPreset(processor.presetLibrary(), preset); error.isNotEmpty())
            return fail(error.replace("(--list-presets", "(tarnwick-render --list-presets"));
    for (const auto& id : selections)
        if (!select(processor, id))
            return fail("\"" + id + "\" is not a drive pedal, preamp channel or power tube");
    for (const auto& setting : settings)
        if (const auto error =
                applySetting(processor, setting.upToFirstOccurrenceOf("=", false, false).trim(),
                             setting.fromFirstOccurrenceOf("=", false, false).trim());
            error.isNotEmpty())
            return fail(error);

    ScreenFit::overrideUsableArea(screen);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* window = dynamic_cast<VantoriaAudioProcessorEditor*>(editor.get());
    if (window == nullptr)
        return fail("the editor is not Tarnwick's window");
    if (size != 0.0)
        window->setScalePercent(size);
    if (showAbout)
        window->getLogo().onClick();
    if (showTuner)
    {
        // A click is delivered through the message loop.
        window->getTunerButton().triggerClick();
        for (int i = 0; i < 100 && !processor.tuner().isListening(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    if (showMicrophone)
    {
        window->getCabinetGatePanel().getMicButton().triggerClick();
        for (int i = 0; i < 100 && !window->getMicrophonePanel().isVisible(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    if (tone != 0.0)
    {
        const double rate = 48000.0;
        play(processor, pluckedNote(tone, rate, 0.6), rate);
        // The tuner's thread reads the note as it drains its ring.
        for (int i = 0; i < 200 && showTuner && !processor.tuner().display().active; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        if (showTuner && !processor.tuner().display().active)
            return fail("the tuner did not read the tone");
    }
    window->refreshDisplays(0.0);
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
