#include "StandaloneSettings.h"

#include "ConfigFolder.h"

namespace StandaloneSettings
{
juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Standalone";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.folderName = tarnwickConfigFolder().getFullPathName();
    return o;
}

juce::PropertySet& defaults()
{
    static juce::PropertySet values = []
    {
        juce::PropertySet d;
        d.setValue("shouldMuteInput", false); // the framework holder's key
        return d;
    }();
    return values;
}
} // namespace StandaloneSettings
