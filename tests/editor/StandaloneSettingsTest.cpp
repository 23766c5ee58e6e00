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

// A first start takes over the earlier application's file (its device, window
// place and last state) but not its mute, which that application wrote as
// "muted" on its own; a file of its own is never overwritten.
TEST(StandaloneSettings, aFirstStartTakesOverTheEarlierFileButNotItsMute)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto earlier = folder.getFile().getChildFile("Tarnwick.settings");
    {
        juce::PropertiesFile old(earlier, {});
        old.setValue("filterState", "the last tone");
        old.setValue("windowX", 120);
        old.setValue("shouldMuteInput", true);
        ASSERT_TRUE(old.saveIfNeeded());
    }
    auto options = StandaloneSettings::options();
    options.folderName = folder.getFile().getChildFile("Tarnwick").getFullPathName();

    struct Case
    {
        const char* name;
        bool hasOwnFile;
        const char* expectedState;
    };
    const Case cases[] = {{"first start", false, "the last tone"}, {"its own file", true, "its own tone"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        options.getDefaultFile().deleteFile();
        if (c.hasOwnFile)
        {
            juce::PropertiesFile own(options);
            own.setValue("filterState", "its own tone");
            ASSERT_TRUE(own.saveIfNeeded());
        }
        juce::PropertiesFile settings(options);
        EXPECT_EQ(StandaloneSettings::takeOverEarlier(settings, earlier), !c.hasOwnFile);
        settings.setFallbackPropertySet(&StandaloneSettings::defaults());
        EXPECT_EQ(settings.getValue("filterState"), c.expectedState);
        EXPECT_FALSE(settings.getBoolValue("shouldMuteInput", true));
        EXPECT_TRUE(juce::PropertiesFile(options).getValue("filterState") == c.expectedState); // on disk
    }
    EXPECT_TRUE(juce::PropertiesFile(earlier, {}).getBoolValue("shouldMuteInput")); // left as it was
    folder.getFile().deleteRecursively();
}
