#include "UserSettings.h"

#include "ConfigFolder.h"

#include "tuner/NoteName.h"

namespace
{
const char* const scaleKey = "windowScale";
const char* const referenceKey = "tunerReference";

juce::PropertiesFile::Options optionsFor()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 500;
    options.doNotSave = false;
    return options;
}

double valueIn(const juce::PropertiesFile& properties, const char* key, double low, double high,
               double fallback)
{
    if (!properties.containsKey(key))
        return fallback;
    const auto text = properties.getValue(key).trim();
    if (!text.containsOnly("0123456789.") || text.isEmpty())
        return fallback;
    const double value = text.getDoubleValue();
    return value >= low && value <= high ? value : fallback;
}
} // namespace

juce::File UserSettings::defaultFile()
{
    return tarnwickConfigFolder().getChildFile("Tarnwick.settings");
}

UserSettings::UserSettings() : UserSettings(defaultFile()) {}

UserSettings::UserSettings(const juce::File& file)
{
    useFile(file);
}

UserSettings::~UserSettings()
{
    save();
}

void UserSettings::useFile(const juce::File& file)
{
    if (properties != nullptr)
        properties->saveIfNeeded();
    // The framework reads the file in the constructor; a file that is not
    // its XML leaves the set empty.
    properties = std::make_unique<juce::PropertiesFile>(file, optionsFor());
}

juce::File UserSettings::file() const
{
    return properties->getFile();
}

double UserSettings::windowScale() const
{
    return valueIn(*properties, scaleKey, smallestScale, largestScale, 100.0);
}

void UserSettings::setWindowScale(double percent)
{
    properties->setValue(scaleKey, juce::jlimit(smallestScale, largestScale, percent));
}

double UserSettings::tunerReference() const
{
    return valueIn(*properties, referenceKey, NoteName::lowestReference, NoteName::highestReference, 440.0);
}

void UserSettings::setTunerReference(double hertz)
{
    properties->setValue(referenceKey,
                         juce::jlimit(NoteName::lowestReference, NoteName::highestReference, hertz));
}

bool UserSettings::save()
{
    return properties->saveIfNeeded();
}
