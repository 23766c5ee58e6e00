#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A saved state restores the sound it was saved with whatever the instance
// played before the restore: a new instance starts from a factory tone, not
// from the parameters' defaults, so nothing may be left to "what the instance
// has now".
//
// Completes `tree` (a state's parameter tree, root "Tarnwick") before it
// replaces the parameters of `parameters`:
// - each of the amp's parameters it lacks takes its default value (what an
//   instance restoring it had before new instances started from a tone);
// - each parameter added after the amp's (cabinet, gate) takes the value
//   that keeps the sound of a state saved before it existed;
// - a state whose microphone knobs held the place itself gets the moves to
//   the same place, and every state is marked as holding moves;
// - without a saved selection order (a state saved before the order was
//   kept), each group plays the member a restore into a default instance
//   played: the last lit one after the default member, else the default
//   member.
void completeSavedState(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);

// The microphone knobs as a state or preset saved them, in their own units.
struct MicrophoneKnobs
{
    float placement, position, distance, angle, microphone;
};

// The knobs' defaults while they held the place itself: "As Built", the
// knobs on the dust cap, 4 cm from the grille, 8 degrees off the axis, the
// dynamic. A state or preset of that time that leaves a knob out meant this.
constexpr MicrophoneKnobs earlierMicrophoneDefaults{0.0f, 0.0f, 4.0f, 8.0f, 0.0f};

// Knobs saved as the place itself ("Mic Position" in % of the cone's radius,
// "Mic Distance" cm in front of the grille, "Mic Angle" degrees off the axis,
// heard only in "Custom") as the moves to the same place: in "Custom" from
// the one start of every cabinet, which reaches every place of that range
// (to the float's rounding); in "As Built" none and the cabinet's own
// microphone, as it played.
MicrophoneKnobs microphoneKnobsAsMoves(const MicrophoneKnobs& saved);
