#include "ParameterNames.h"

#include "models/PreampChannels.h"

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

juce::StringArray preampChannelNamesOf(const std::array<PreampChannel, 4>& channels)
{
    juce::StringArray names;
    for (const PreampChannel& channel : channels)
        names.add(channel.name);
    return names;
}
} // namespace

ParameterNames::ParameterNames()
    : driveKnobIds(composeIds("Drive", driveTypeNames, driveKnobNames)),
      preampChannelNames(preampChannelNamesOf(preampChannels())),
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

    // Identifier and display name are the same string; knobs and switches have
    // no label and no text conversion of their own.
    auto addBool = [&](const juce::String& id, bool defaultOn) {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, id, defaultOn));
    };
    auto addKnob = [&](const juce::String& id, int minimum, int maximum, int defaultValue)
    {
        layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, 1}, id, minimum, maximum,
                                                             defaultValue));
    };

    // Hosts show the gains as "-3.50 dB".
    for (const auto& id : names.ioNames)
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(-30.0f, 30.0f, 0.01f, 1.0f), 0.0f,
            juce::AudioParameterFloatAttributes{}.withLabel("dB")));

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

    // Cabinet: on, the first built-in one, both cuts off. The cut ranges are
    // skewed so that the knob's travel is about even in octaves.
    using TextOf = std::function<juce::String(float, int)>;
    // Whole units (Hz, dB, ms): a value saved in a state or a preset comes
    // back exactly.
    const auto addFloat = [&](const juce::String& id, float minimum, float maximum, float centre,
                              float defaultValue, const juce::String& unit, TextOf text)
    {
        juce::NormalisableRange<float> range(minimum, maximum, 1.0f);
        range.setSkewForCentre(centre);
        // Typed values: a number in the unit, "8k" or "8 kHz" for kilohertz,
        // "off" for the end where the control does nothing.
        const float offValue = defaultValue;
        auto parse = [offValue](const juce::String& typed)
        {
            const auto t = typed.trim().toLowerCase();
            if (t == "off")
                return offValue;
            const float v = t.getFloatValue();
            return t.containsChar('k') ? v * 1000.0f : v;
        };
        layout.add(
            std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, id, range, defaultValue,
                                                        juce::AudioParameterFloatAttributes{}
                                                            .withLabel(unit)
                                                            .withStringFromValueFunction(std::move(text))
                                                            .withValueFromStringFunction(std::move(parse))));
    };
    const auto whole = [](float v, int) { return juce::String(juce::roundToInt(v)); };
    addBool(names.cabOnId, true);
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{names.cabId, 1}, names.cabId,
                                                            names.cabChoices, 0));
    addFloat(names.cabLowCutId, 20.0f, 300.0f, 80.0f, 20.0f, "Hz",
             [](float v, int)
             { return v <= 20.0f ? juce::String("Off") : juce::String(juce::roundToInt(v)); });
    addFloat(names.cabHighCutId, 2000.0f, 20000.0f, 6300.0f, 20000.0f, "Hz",
             [](float v, int)
             { return v >= 20000.0f ? juce::String("Off") : juce::String(juce::roundToInt(v)); });
    // Gate: off; -60 dB sits above a quiet single coil's hum and below a
    // picked note's decay; 100 ms release.
    addBool(names.gateOnId, false);
    addFloat(names.gateThresholdId, -90.0f, -20.0f, -55.0f, -60.0f, "dB", whole);
    addFloat(names.gateReleaseId, 10.0f, 500.0f, 100.0f, 100.0f, "ms", whole);

    // Microphone: moves from the cabinet's own place ("As Built"), each a
    // share of the way to the end of its travel (see MicMoves): all at 0,
    // the cabinet as built, today's sound. Continuous, so a state's place
    // comes back as it was saved.
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{names.micPlacementId, 1}, names.micPlacementId, names.micPlacementChoices, 0));
    const auto addMove = [&](const juce::String& id, float lowest)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(lowest, 100.0f), 0.0f,
            juce::AudioParameterFloatAttributes{}.withLabel("%").withStringFromValueFunction(
                [lowest](float v, int)
                { return (lowest < 0.0f && v > 0.0f ? "+" : "") + juce::String(v, 1); })));
    };
    addMove(names.micPositionId, 0.0f);
    addMove(names.micDistanceId, -100.0f);
    addMove(names.micAngleId, -100.0f);
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{names.micId, 1}, names.micId,
                                                            names.micChoices, 0));
    return layout;
}
