#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Every parameter identifier, display name and choice list. Knob identifiers
// are composed as section + " " + type or channel + " " + knob, type outer and
// knob inner, so a knob's position in its list is type * knobCount + knob.
struct ParameterNames
{
    ParameterNames();

    juce::Identifier stateType{"Tarnwick"};
    // Root attribute of the state: which member of each selection group plays,
    // and the order in which the lit ones were switched on.
    juce::Identifier selectionOrder{"selectionOrder"};
    // Root attribute of a state whose microphone knobs are moves (MicMoves);
    // one without it but with the knobs holds the earlier absolute place
    // (%, cm from the grille, degrees), played only in "Custom".
    juce::Identifier micMoves{"micMoves"};
    juce::StringArray ioNames{"Input", "Output"};
    juce::StringArray sectionSwitchNames{"Drive On", "Preamp On", "Poweramp On"};
    juce::StringArray driveTypeNames{"TS", "SD"};
    juce::StringArray driveKnobNames{"Gain", "Tone", "Level"};
    juce::StringArray driveKnobIds;
    juce::StringArray preampChannelNames; // the channel table's names (models/PreampChannels.h)
    juce::StringArray preampKnobNames{"Gain", "Bass", "Middle", "Treble", "Volume", "Level"};
    juce::StringArray preampKnobIds;
    juce::StringArray powerAmpTypeNames{"6L6", "EL34"};
    juce::StringArray powerAmpKnobNames{"Master", "Level", "Presence", "Depth"};
    juce::StringArray powerAmpKnobIds;
    juce::String oversamplingId{"Oversampling"};
    juce::String offlineOversamplingId{"Oversampling Offline"};
    juce::StringArray offlineOversamplingChoices{"Offline - Same", "Offline - 32x", "Offline - 64x",
                                                 "Offline - 128x"};
    juce::String processingModeId{"Processing Mode"};
    juce::StringArray processingModeChoices{"Mono - Left", "Mono - Right", "Auto"};

    // After the amp's 54: the cabinet and the noise gate.
    juce::String cabOnId{"Cab On"};
    juce::String cabId{"Cab"};
    // The built-in cabinets in their order, then the user's response.
    juce::StringArray cabChoices{"1x12 Open Back", "2x12 Open Back", "4x12 Closed Back", "4x12 Off Axis",
                                 "User IR"};
    juce::String cabLowCutId{"Cab Low Cut"};
    juce::String cabHighCutId{"Cab High Cut"};
    juce::String gateOnId{"Gate On"};
    juce::String gateThresholdId{"Gate Threshold"};
    juce::String gateReleaseId{"Gate Release"};
    int userCabChoice() const { return cabChoices.size() - 1; }

    // After the gate: the microphone in front of a built-in cabinet. The
    // knobs move it from where the cabinet has it ("As Built") or from one
    // place for every cabinet ("Custom"); at 0 "As Built" is the cabinet
    // itself. Each move is a share of the way to the end of its travel.
    juce::String micPlacementId{"Mic Placement"};
    juce::StringArray micPlacementChoices{"As Built", "Custom"};
    juce::String micPositionId{"Mic Position"}; // 0..100 %: towards the cone's edge
    juce::String micDistanceId{"Mic Distance"}; // -100..100 %: towards the grille or away
    juce::String micAngleId{"Mic Angle"};       // -100..100 %: turned towards the middle or the edge
    juce::String micId{"Mic"};
    juce::StringArray micChoices{"Dynamic", "Ribbon", "Condenser"};
    juce::StringArray micKnobIds() const { return {micPositionId, micDistanceId, micAngleId, micId}; }

    // The parameters a state saved before them lacks, and the value that
    // keeps its sound: cabinet and gate off, the microphone "As Built" with
    // no moves, the rest at their defaults.
    juce::StringArray addedIds() const
    {
        return {cabOnId,       cabId,          cabLowCutId,   cabHighCutId,  gateOnId,   gateThresholdId,
                gateReleaseId, micPlacementId, micPositionId, micDistanceId, micAngleId, micId};
    }
    // The value an added parameter takes in a state saved without it.
    float absentValue(const juce::String& id, float defaultValue) const
    {
        return id == cabOnId || id == gateOnId ? 0.0f : defaultValue;
    }
    static constexpr int amplifierParameterCount = 54;

    // Root child of the state that holds the user's cabinet response.
    juce::Identifier userResponseType{"USERIR"};

    // The instance with static storage that serves the parameter layout and the editor.
    static const ParameterNames& shared();
};

// The host parameters in the order the host lists them: the amp's 54, then
// the cabinet and the gate, then the microphone.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
