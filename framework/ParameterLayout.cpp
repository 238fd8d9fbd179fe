/*
 * Walks the definition's list once and gives the layout, which takes ownership, one parameter per
 * entry. The processor later finds the live values by these same ids.
 */
#include "ParameterLayout.h"

#include "HostSafeParameters.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const PedalDefinition& definition)
{
    constexpr int parameterVersionHint = 1;
    constexpr float knobStep = 0.001f;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& parameter : definition.parameters)
    {
        const juce::ParameterID parameterId { parameter.id, parameterVersionHint };

        // Choices are tested first, so an entry that has them ignores its toggle flag. Its default
        // is a position held as a float: 2.0 selects the third name.
        if (! parameter.choices.isEmpty())
            layout.add (std::make_unique<ChoiceParameter> (parameterId, parameter.name, parameter.choices,
                                                           static_cast<int> (parameter.defaultValue)));
        else if (parameter.isToggle)
            layout.add (std::make_unique<ToggleParameter> (parameterId, parameter.name, parameter.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<ContinuousParameter> (parameterId, parameter.name, knobStep, parameter.defaultValue));
    }

    return layout;
}
