/*
 * Fills in a saved state tree so that it no longer depends on what the instance holds.
 * completeSavedState first derives a missing selection order, then converts microphone knobs saved
 * as a place into moves, and last appends the parameters still absent. The conversion has to
 * precede the appending, because it takes a placement entry in the tree as proof that the state
 * itself saved one.
 */
#include "StateCompletion.h"

#include "ParameterNames.h"

#include "cabinet/MicPlacement.h"

#include <algorithm>
#include <cmath>

namespace
{
// Gives an invalid tree when the id is absent; reading a property from that yields the caller's
// fallback, so isLit and savedValue need no check of their own.
juce::ValueTree savedParameter(const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty("id", id);
}

bool isLit(const juce::ValueTree& tree, const juce::String& id)
{
    return static_cast<float>(savedParameter(tree, id).getProperty("value", 0.0f)) > 0.5f;
}

float savedValue(const juce::ValueTree& tree, const juce::String& id, float otherwise)
{
    return static_cast<float>(savedParameter(tree, id).getProperty("value", otherwise));
}

// Changes an entry the tree already holds and adds none; absent ones are left to the loop in
// completeSavedState.
void setSaved(juce::ValueTree& tree, const juce::String& id, double value)
{
    if (auto param = savedParameter(tree, id); param.isValid())
        param.setProperty("value", static_cast<float>(value), nullptr);
}

// Knobs the state lacks are read as the earlier defaults, in the earlier units, before converting.
// Placement steers the conversion but is not written back.
void microphoneKnobsToMoves(juce::ValueTree& tree, const ParameterNames& names)
{
    const MicrophoneKnobs& earlier = earlierMicrophoneDefaults;
    MicrophoneKnobs knobs{savedValue(tree, names.micPlacementId, earlier.placement),
                          savedValue(tree, names.micPositionId, earlier.position),
                          savedValue(tree, names.micDistanceId, earlier.distance),
                          savedValue(tree, names.micAngleId, earlier.angle),
                          savedValue(tree, names.micId, earlier.microphone)};
    knobs = microphoneKnobsAsMoves(knobs);
    setSaved(tree, names.micPositionId, knobs.position);
    setSaved(tree, names.micDistanceId, knobs.distance);
    setSaved(tree, names.micAngleId, knobs.angle);
    setSaved(tree, names.micId, knobs.microphone);
}
} // namespace

// Turns percent, centimetres and degrees into a fraction, metres and radians, then expresses that
// place as moves from the common origin. Position 50, distance 4 and angle 8 become 0.5, 0.04 and
// about 0.14. On return, the first three moves are scaled by 100, so 0.25 is saved as 25, while
// the microphone is passed on unscaled.
MicrophoneKnobs microphoneKnobsAsMoves(const MicrophoneKnobs& saved)
{
    MicMoves moves;
    if (saved.placement >= 0.5f)
    {
        constexpr double degree = 3.14159265358979323846 / 180.0;
        // NaN needs its own test, since std::clamp would let it through. Otherwise a distance of
        // 45 is limited to 30.
        const auto within = [](float v, double lowest, double highest)
        { return std::isnan(v) ? lowest : std::clamp(static_cast<double>(v), lowest, highest); };
        const int kind = static_cast<int>(saved.microphone);
        const MicPlacement place = micPlacementFromGrille(
            within(saved.position, 0.0, 100.0) * 0.01, within(saved.distance, 0.0, 30.0) * 0.01,
            within(saved.angle, 0.0, 60.0) * degree,
            static_cast<MicrophoneKind>(kind >= 0 && kind < microphoneKindCount ? kind : 0));
        moves = micMovesBetween(micScaleOrigin(), place);
    }
    return {saved.placement >= 0.5f ? 1.0f : 0.0f, static_cast<float>(moves.position * 100.0),
            static_cast<float>(moves.distance * 100.0), static_cast<float>(moves.angle * 100.0),
            static_cast<float>(moves.microphone)};
}

void completeSavedState(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    const auto& names = ParameterNames::shared();
    const auto added = names.addedIds();

    if (!tree.hasProperty(names.selectionOrder))
    {
        // Restoring into a default instance switched on, in the tree's order,
        // each lit member but the default one, which was on already; the last
        // one switched on played.
        juce::StringArray order;
        for (const auto* group : {&names.driveTypeNames, &names.preampChannelNames, &names.powerAmpTypeNames})
        {
            int playing = 0;
            // With members 1 and 3 lit, playing ends at 3; with none lit it stays 0.
            for (int i = 1; i < group->size(); ++i)
                if (isLit(tree, (*group)[i]))
                    playing = i;
            order.add((*group)[playing]);
        }
        tree.setProperty(names.selectionOrder, order.joinIntoString(" "), nullptr);
    }

    if (!tree.hasProperty(names.micMoves) && savedParameter(tree, names.micPlacementId).isValid())
        microphoneKnobsToMoves(tree, names);
    // Set even when nothing was converted, so completing the same tree again cannot convert moves
    // as if they were a place.
    tree.setProperty(names.micMoves, true, nullptr);

    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        // (One saved without a value takes its default from the tree.)
        if (savedParameter(tree, id).isValid())
            continue;
        // The tree holds values in the parameter's own units, while getDefaultValue is normalised:
        // on a linear range of 0 to 10, 0.5 is written as 5.
        const float byDefault = ranged->convertFrom0to1(ranged->getDefaultValue());
        juce::ValueTree param("PARAM");
        param.setProperty("id", id, nullptr);
        param.setProperty("value", added.contains(id) ? names.absentValue(id, byDefault) : byDefault,
                          nullptr);
        tree.appendChild(param, nullptr);
    }
}
