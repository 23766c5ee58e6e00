/*
 * Describes the settings file, its fallback values and the earlier file whose contents can be
 * carried into it. The mute key links the last two: it has a fallback here and is skipped in the
 * takeover, so a new file reads as unmuted.
 */
#include "StandaloneSettings.h"

#include "ConfigFolder.h"

namespace StandaloneSettings
{
namespace
{
const char* const muteKey = "shouldMuteInput"; // the framework holder's key
} // namespace

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Standalone";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    // An absolute path here replaces the platform's base folder, because JUCE resolves it with
    // getChildFile.
    o.folderName = tarnwickConfigFolder().getFullPathName();
    return o;
}

juce::PropertySet& defaults()
{
    static juce::PropertySet values = []
    {
        juce::PropertySet d;
        d.setValue(muteKey, false);
        return d;
    }();
    return values;
}

juce::File earlierFile()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".config/Tarnwick.settings");
}

bool takeOverEarlier(juce::PropertiesFile& settings, const juce::File& earlier)
{
    // An existing settings file wins, so a takeover that was saved is not repeated.
    if (settings.getFile().existsAsFile() || !earlier.existsAsFile())
        return false;
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile old(earlier, o);
    const auto& keys = old.getAllProperties().getAllKeys();
    const auto& values = old.getAllProperties().getAllValues();
    bool took = false;
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i] != muteKey)
        {
            settings.setValue(keys[i], values[i]);
            took = true;
        }
    // Also false when the mute was the sole key or the save failed.
    return took && settings.saveIfNeeded();
}
} // namespace StandaloneSettings
