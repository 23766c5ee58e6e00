#include "EditorTestSupport.h"

#include "core/ConfigFolder.h"
#include "core/StandaloneSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
JuceRuntime runtime;
} // namespace

// The framework's standalone holder over the Standalone's settings file: a
// first start plays the input; a mute the player chooses is saved and comes
// back at the next start; unmuting is kept as well.
TEST(StandaloneSettings, theInputPlaysOnFirstStartAndThePlayersMuteIsKept)
{
    EXPECT_EQ(StandaloneSettings::options().getDefaultFile(),
              tarnwickConfigFolder().getChildFile("Standalone.settings"));

    juce::TemporaryFile folder;
    auto options = StandaloneSettings::options();
    options.folderName = folder.getFile().getFullPathName();
    // Devices that do not exist, so that no sound card plays the microphone.
    juce::AudioDeviceManager::AudioDeviceSetup nowhere;
    nowhere.inputDeviceName = nowhere.outputDeviceName = "no such device (test)";
    const auto start = [&](bool* mutedOut, std::optional<bool> choose)
    {
        juce::PropertiesFile settings(options);
        settings.setFallbackPropertySet(&StandaloneSettings::defaults());
        {
            juce::StandalonePluginHolder holder(&settings, false, {}, &nowhere);
            EXPECT_EQ(holder.deviceManager.getCurrentAudioDevice(), nullptr);
            *mutedOut = holder.getMuteInputValue().getValue();
            if (choose.has_value())
                holder.getMuteInputValue() = *choose; // the "Mute audio input" box
        }                                             // the holder saves its device state as it closes
        settings.saveIfNeeded();
    };

    struct Run
    {
        std::optional<bool> choose;
        bool expectedMuted;
    };
    const Run runs[] = {
        {std::nullopt, false}, {true, false}, {std::nullopt, true}, {false, true}, {std::nullopt, false}};
    int n = 0;
    for (const auto& run : runs)
    {
        SCOPED_TRACE("start " + std::to_string(++n));
        bool muted = !run.expectedMuted;
        start(&muted, run.choose);
        EXPECT_EQ(muted, run.expectedMuted);
    }
    folder.getFile().deleteRecursively();
}
