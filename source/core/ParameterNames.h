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
    juce::StringArray ioNames{"Input", "Output"};
    juce::StringArray sectionSwitchNames{"Drive On", "Preamp On", "Poweramp On"};
    juce::StringArray driveTypeNames{"TS", "SD"};
    juce::StringArray driveKnobNames{"Gain", "Tone", "Level"};
    juce::StringArray driveKnobIds;
    juce::StringArray preampChannelNames{"CH1", "CH2", "CH3", "CH4"};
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

    // The instance with static storage that serves the parameter layout and the editor.
    static const ParameterNames& shared();
};

// The 54 host parameters in the order the host lists them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
