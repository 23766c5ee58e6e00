#include "StateCompletion.h"

#include "ParameterNames.h"

namespace
{
juce::ValueTree savedParameter(const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty("id", id);
}

bool isLit(const juce::ValueTree& tree, const juce::String& id)
{
    return static_cast<float>(savedParameter(tree, id).getProperty("value", 0.0f)) > 0.5f;
}
} // namespace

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
            for (int i = 1; i < group->size(); ++i)
                if (isLit(tree, (*group)[i]))
                    playing = i;
            order.add((*group)[playing]);
        }
        tree.setProperty(names.selectionOrder, order.joinIntoString(" "), nullptr);
    }

    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        // (One saved without a value takes its default from the tree.)
        if (savedParameter(tree, id).isValid())
            continue;
        const float byDefault = ranged->convertFrom0to1(ranged->getDefaultValue());
        juce::ValueTree param("PARAM");
        param.setProperty("id", id, nullptr);
        param.setProperty("value", added.contains(id) ? names.absentValue(id, byDefault) : byDefault,
                          nullptr);
        tree.appendChild(param, nullptr);
    }
}
