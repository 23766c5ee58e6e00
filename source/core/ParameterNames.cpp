#include "ParameterNames.h"

namespace
{
juce::StringArray composeIds(const juce::String& section, const juce::StringArray& types,
                             const juce::StringArray& knobs)
{
    juce::StringArray ids;
    for (const auto& t : types)
        for (const auto& k : knobs)
            ids.add(section + " " + t + " " + k);
    return ids;
}
} // namespace

ParameterNames::ParameterNames()
    : driveKnobIds(composeIds("Drive", driveTypeNames, driveKnobNames)),
      preampKnobIds(composeIds("Preamp", preampChannelNames, preampKnobNames)),
      powerAmpKnobIds(composeIds("Poweramp", powerAmpTypeNames, powerAmpKnobNames))
{
}

const ParameterNames& ParameterNames::shared()
{
    static const ParameterNames names;
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto& names = ParameterNames::shared();
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Identifier and display name are the same string; no label, no text conversion.
    auto addBool = [&](const juce::String& id, bool defaultOn) {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, id, defaultOn));
    };
    auto addKnob = [&](const juce::String& id, int minimum, int maximum, int defaultValue)
    {
        layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, 1}, id, minimum, maximum,
                                                             defaultValue));
    };

    for (const auto& id : names.ioNames)
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(-30.0f, 30.0f, 0.01f, 1.0f), 0.0f));

    for (const auto& id : names.sectionSwitchNames)
        addBool(id, true);
    for (int i = 0; i < names.driveTypeNames.size(); ++i)
        addBool(names.driveTypeNames[i], i == 0);
    for (int i = 0; i < names.preampChannelNames.size(); ++i)
        addBool(names.preampChannelNames[i], i == 0);
    for (int i = 0; i < names.powerAmpTypeNames.size(); ++i)
        addBool(names.powerAmpTypeNames[i], i == 0);

    // Drive: Gain 0, Tone 50, Level 50.
    for (int i = 0; i < names.driveKnobIds.size(); ++i)
        addKnob(names.driveKnobIds[i], 0, 100, i % 3 == 0 ? 0 : 50);
    for (const auto& id : names.preampKnobIds)
        addKnob(id, 0, 100, 50);
    // Power amp: Master 30, Level, Presence and Depth 50.
    for (int i = 0; i < names.powerAmpKnobIds.size(); ++i)
        addKnob(names.powerAmpKnobIds[i], 0, 100, i % 4 == 0 ? 30 : 50);

    addKnob(names.oversamplingId, 1, 16, 1);
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{names.offlineOversamplingId, 1},
                                                            names.offlineOversamplingId,
                                                            names.offlineOversamplingChoices, 0));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{names.processingModeId, 1},
                                                            names.processingModeId,
                                                            names.processingModeChoices, 0));
    return layout;
}
