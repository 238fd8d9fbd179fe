#include "ParameterLayout.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const PedalDefinition& definition)
{
    constexpr int parameterVersionHint = 1;
    constexpr float knobStep = 0.001f;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : definition.parameters)
    {
        const juce::ParameterID parameterId { spec.id, parameterVersionHint };

        if (! spec.choices.isEmpty())
            layout.add (std::make_unique<juce::AudioParameterChoice> (parameterId, spec.name, spec.choices,
                                                                      static_cast<int> (spec.defaultValue)));
        else if (spec.isToggle)
            layout.add (std::make_unique<juce::AudioParameterBool> (parameterId, spec.name, spec.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (parameterId, spec.name,
                                                                     juce::NormalisableRange<float> (0.0f, 1.0f, knobStep),
                                                                     spec.defaultValue));
    }

    return layout;
}
