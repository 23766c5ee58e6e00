#include "PresetLibrary.h"

#include "ConfigFolder.h"
#include "FactoryPresetData.h"
#include "ParameterNames.h"

namespace
{
// "03 Edge of Breakup.xml" -> "Edge of Breakup".
juce::String factoryPresetName(const juce::String& fileName)
{
    auto name = fileName.upToLastOccurrenceOf(".", false, false);
    const auto number = name.initialSectionContainingOnly("0123456789");
    // Leading digits go only when a space follows them: "50s Clean" keeps its number, and so does
    // a name made of digits alone.
    if (number.isNotEmpty() && name[number.length()] == ' ')
        name = name.substring(number.length() + 1);
    return name.trim();
}

juce::String quoted(const juce::String& s)
{
    return "\"" + s + "\"";
}
} // namespace

PresetLibrary::PresetLibrary(juce::AudioProcessor& p) : processor(p), reader(p)
{
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            parameters.push_back(ranged);

    const auto& names = ParameterNames::shared();
    // Groups hold indices into `parameters`, found by identifier, so that list has to be filled
    // before this loop runs.
    for (const auto* group : {&names.driveTypeNames, &names.preampChannelNames, &names.powerAmpTypeNames})
    {
        std::vector<size_t> members;
        for (const auto& id : *group)
            for (size_t i = 0; i < parameters.size(); ++i)
                if (parameters[i]->getParameterID() == id)
                    members.push_back(i);
        selectionGroups.push_back(std::move(members));
    }

    // Names are added in the order of the embedded files, so one index serves both factoryNames
    // and embedded.files.
    const auto embedded = embeddedFactoryPresets();
    for (size_t i = 0; i < embedded.count; ++i)
        factoryNames.add(factoryPresetName(embedded.files[i].fileName));
}

int PresetLibrary::findFactoryPreset(const juce::String& name) const
{
    for (int i = 0; i < factoryNames.size(); ++i)
        if (factoryNames[i].equalsIgnoreCase(name.trim()))
            return i;
    return -1;
}

std::optional<Preset> PresetLibrary::getFactoryPreset(int index, juce::String& error) const
{
    const auto embedded = embeddedFactoryPresets();
    if (index < 0 || static_cast<size_t>(index) >= embedded.count)
    {
        // Callers count from 0 and the message from 1: index 0 is reported as preset number 1.
        error = "there is no factory preset number " + juce::String(index + 1);
        return std::nullopt;
    }
    const auto& file = embedded.files[static_cast<size_t>(index)];
    return reader.read(
        juce::String::fromUTF8(reinterpret_cast<const char*>(file.data), static_cast<int>(file.size)),
        factoryNames[index], error);
}

juce::File PresetLibrary::defaultUserPresetFolder()
{
    return tarnwickConfigFolder().getChildFile("Presets");
}

juce::Array<juce::File> PresetLibrary::findUserPresets() const
{
    juce::Array<juce::File> found;
    if (!userFolder.isDirectory())
        return found;
    for (const auto& entry : juce::RangedDirectoryIterator(userFolder, false, "*.xml", juce::File::findFiles))
        found.add(entry.getFile());
    struct ByName
    {
        static int compareElements(const juce::File& a, const juce::File& b)
        {
            // Natural order compares runs of digits as numbers, so "Lead 2" comes before "Lead
            // 10".
            return a.getFileName().compareNatural(b.getFileName());
        }
    } byName;
    // Sorted before the cut, so the list is the first presets by name whatever
    // order the file system gives them in.
    found.sort(byName);
    // The count reaches past the end on purpose, as JUCE clips the range: of 620 files the last
    // 120 go, and of 40 none.
    found.removeRange(maxListedUserPresets, found.size());
    return found;
}

juce::File PresetLibrary::withPresetExtension(const juce::File& file)
{
    // The extension is appended to the whole file name, so "Lead.v2" becomes "Lead.v2.xml" and
    // keeps its own dot.
    return file.hasFileExtension("xml") ? file : file.getSiblingFile(file.getFileName() + ".xml");
}

juce::String PresetLibrary::fileNameFor(const juce::String& name)
{
    auto legal = juce::File::createLegalFileName(name.removeCharacters("/\\")).trim();
    // Trimming again after each dot uncovers dots that stood behind spaces: ". .Lead" ends as
    // "Lead", while "..." ends empty and takes the fallback name.
    while (legal.startsWithChar('.'))
        legal = legal.substring(1).trimStart();
    return legal.isEmpty() ? juce::String("Preset") : legal;
}

//==============================================================================
void PresetLibrary::apply(const Preset& preset)
{
    jassert(preset.values.size() == parameters.size());
    const auto set = [&](size_t i)
    {
        auto* p = parameters[i];
        p->setValueNotifyingHost(p->convertTo0to1(preset.values[i]));
    };
    std::vector<bool> inGroup(parameters.size(), false);
    for (const auto& group : selectionGroups)
        for (auto i : group)
            inGroup[i] = true;

    for (auto* p : parameters)
        p->beginChangeGesture();
    // Knobs, switches and gains first, so that a pedal, channel or tube
    // switched below starts with its own knobs already set.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (!inGroup[i])
            set(i);
    // In each group the member that is to play goes on before the others go
    // off: the processor plays the member most recently switched on among
    // those still on, so it is the one left playing.
    for (const auto& group : selectionGroups)
    {
        for (auto i : group)
            if (preset.values[i] > 0.5f)
                set(i);
        for (auto i : group)
            if (preset.values[i] <= 0.5f)
                set(i);
    }
    for (auto* p : parameters)
        p->endChangeGesture();

    makeCurrent(preset.name);
    loadNote = preset.adjustments.isEmpty()
                   ? juce::String()
                   : "loaded " + quoted(preset.name) + " with " +
                         (preset.adjustments.size() == 1
                              ? juce::String("one adjustment")
                              : juce::String(preset.adjustments.size()) + " adjustments") +
                         ": " + preset.adjustments.joinIntoString("; ");
}

juce::String PresetLibrary::loadFactoryPreset(int index)
{
    if (!juce::isPositiveAndBelow(index, getNumFactoryPresets()))
        return "there is no factory preset number " + juce::String(index + 1);
    juce::String error;
    const auto preset = getFactoryPreset(index, error);
    if (!preset.has_value())
        return "cannot load factory preset " + quoted(factoryNames[index]) + ": " + error;
    apply(*preset);
    return {};
}

juce::String PresetLibrary::loadPresetFile(const juce::File& file)
{
    juce::String error;
    const auto preset = reader.readFile(file, error);
    if (!preset.has_value())
        return "cannot load " + quoted(file.getFileName()) + ": " + error;
    apply(*preset);
    return {};
}

juce::String PresetLibrary::savePresetFile(const juce::File& file)
{
    const auto fail = [&file](const juce::String& why)
    { return "cannot save " + quoted(file.getFileName()) + ": " + why; };
    if (file.isDirectory())
        return fail("it is a folder");

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr)
        return fail("the plug-in's state could not be read");
    // A preset holds settings only: a loaded cabinet response stays with the
    // project, not with every preset saved from it.
    while (auto* response = xml->getChildByName(ParameterNames::shared().userResponseType.toString()))
        xml->removeChildElement(response, true);
    // Its name is its file's, not the name of the preset it was made from.
    xml->removeAttribute(presetNameKey);
    xml->removeAttribute(presetModifiedKey);

    if (!file.getParentDirectory().createDirectory())
        return fail("its folder cannot be created");
    // Written beside the file and renamed over it, so a failed write leaves
    // an existing file whole.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    if (!xml->writeTo(file, format))
        return fail("the file cannot be written");

    makeCurrent(file.getFileNameWithoutExtension());
    return {};
}

juce::String PresetLibrary::loadNewInstancePreset()
{
    const int index = findFactoryPreset(newInstancePresetName());
    if (index < 0)
        return "there is no factory preset " + quoted(newInstancePresetName());
    return loadFactoryPreset(index);
}

//==============================================================================
const juce::Identifier PresetLibrary::presetNameKey{"presetName"};
const juce::Identifier PresetLibrary::presetModifiedKey{"presetModified"};

void PresetLibrary::makeCurrent(const juce::String& name, bool savedModified)
{
    std::vector<float> values(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
        values[i] = parameters[i]->getValue();
    const std::lock_guard<std::mutex> guard(currentLock);
    currentName = name;
    currentValues = std::move(values);
    modifiedWhenSaved = savedModified && name.isNotEmpty();
}

juce::String PresetLibrary::getCurrentName() const
{
    const std::lock_guard<std::mutex> guard(currentLock);
    return currentName;
}

bool PresetLibrary::isModified() const
{
    const std::lock_guard<std::mutex> guard(currentLock);
    if (currentName.isEmpty())
        return false;
    if (modifiedWhenSaved)
        return true;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getValue() != currentValues[i])
            return true;
    return false;
}

void PresetLibrary::writeToState(juce::ValueTree& state) const
{
    const auto name = getCurrentName();
    if (name.isEmpty())
    {
        state.removeProperty(presetNameKey, nullptr);
        state.removeProperty(presetModifiedKey, nullptr);
        return;
    }
    const bool modified = isModified();
    state.setProperty(presetNameKey, name, nullptr);
    state.setProperty(presetModifiedKey, modified, nullptr);
}

void PresetLibrary::readFromState(const juce::ValueTree& state)
{
    // The saved settings are the preset's as far as anyone can tell now: a
    // preset the state came back from unmodified is compared with them, one
    // saved modified stays marked until another preset is loaded or saved.
    // Name and mark change together, so no reader sees the name unmarked.
    makeCurrent(state.getProperty(presetNameKey).toString().trim(),
                static_cast<bool>(state.getProperty(presetModifiedKey, false)));
}

Preset PresetLibrary::capture(const juce::String& name) const
{
    Preset preset{name, {}, {}};
    for (auto* p : parameters)
        preset.values.push_back(p->convertFrom0to1(p->getValue()));
    return preset;
}
