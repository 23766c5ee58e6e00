// The Standalone application: the framework's standalone window around the
// plug-in, with three changes a guitarist at home needs.
//
// - The input plays from the first start, and a mute the player chooses is
//   kept (core/StandaloneSettings).
// - Its settings live in Tarnwick's configuration folder beside the plug-in's
//   own (XDG_CONFIG_HOME is followed), as Standalone.settings; a first start
//   takes over the earlier application's file.
// - With no audio device open it says what to do, and
//   `Tarnwick --audio-settings` opens the audio settings at once (the desktop
//   entry's "Audio Settings" action).

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The framework's standalone holder and window, as its own application uses them.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "core/StandaloneSettings.h"

namespace
{
const char* const audioSettingsFlag = "--audio-settings";

juce::String noDeviceMessage()
{
    return "Tarnwick could not open an audio device, so nothing plays yet.\n\n"
           "Choose \"Audio Settings...\" (also in Options > Audio/MIDI Settings...), then:\n"
           "- JACK (also PipeWire's JACK): start the JACK server first, or run Tarnwick "
           "through pw-jack, then choose JACK and connect the guitar's input and your speakers' "
           "outputs in your patchbay.\n"
           "- ALSA: choose your audio interface for both input and output; close other "
           "programs that hold it, or choose its \"pulse\" or \"pipewire\" device.\n\n"
           "Choose the input the guitar is plugged into, and a buffer of 128 or 256 samples.";
}
} // namespace

class TarnwickStandaloneApp : public juce::JUCEApplication
{
public:
    TarnwickStandaloneApp() { appProperties.setStorageParameters(StandaloneSettings::options()); }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String& commandLine) override
    {
        auto* settings = appProperties.getUserSettings();
        StandaloneSettings::takeOverEarlier(*settings, StandaloneSettings::earlierFile());
        settings->setFallbackPropertySet(&StandaloneSettings::defaults());

        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings, false);
        mainWindow->setVisible(true);

        auto& holder = *mainWindow->pluginHolder;
        if (commandLine.contains(audioSettingsFlag))
            holder.showAudioSettingsDialog();
        else if (holder.deviceManager.getCurrentAudioDevice() == nullptr)
            showNoDeviceMessage();
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

private:
    void showNoDeviceMessage()
    {
        const auto options = juce::MessageBoxOptions()
                                 .withIconType(juce::MessageBoxIconType::WarningIcon)
                                 .withTitle("No audio device")
                                 .withMessage(noDeviceMessage())
                                 .withButton("Audio Settings...")
                                 .withButton("Later")
                                 .withAssociatedComponent(mainWindow.get());
        juce::AlertWindow::showAsync(options,
                                     [this](int button)
                                     {
                                         if (button == 1 && mainWindow != nullptr)
                                             mainWindow->pluginHolder->showAudioSettingsDialog();
                                     });
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TarnwickStandaloneApp();
}
