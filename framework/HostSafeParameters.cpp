/*
 * Builds three kinds of parameter so that a NaN from the host resolves to the value already held.
 * The knob and the choice do this inside the range's mapping from a proportion, which reads the
 * parameter back through a captured pointer. The toggle's range does the same, but it also keeps
 * its own atomic state and refuses a NaN before storing.
 */
#include "HostSafeParameters.h"

#include <cmath>

namespace
{
    using RemapFunction = juce::NormalisableRange<float>::ValueRemapFunction;
}

// The range is built before the base class exists, so the pointer is only stored here; get() runs
// when a proportion is converted later.
ContinuousParameter::ContinuousParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, float step,
                                          float defaultValue)
    : juce::AudioParameterFloat (parameterId, parameterName,
                                 [this, step]
                                 {
                                     // JUCE's linear mapping, except that a NaN maps to where the knob is now.
                                     const RemapFunction fromProportion = [this] (float start, float end, float proportion)
                                     { return std::isnan (proportion) ? get() : start + (end - start) * proportion; };
                                     const RemapFunction toProportion = [] (float start, float end, float realValue)
                                     { return (realValue - start) / (end - start); };

                                     juce::NormalisableRange<float> linear (0.0f, 1.0f, fromProportion, toProportion);
                                     linear.interval = step;
                                     return linear;
                                 }(),
                                 defaultValue)
{
}

// With four names the range ends at 3, so a proportion of 0.4 becomes 1.2 and snaps to index 1.
ChoiceParameter::ChoiceParameter (const juce::ParameterID& parameterId, const juce::String& parameterName,
                                  const juce::StringArray& choiceNames, int defaultIndex)
    : juce::AudioParameterChoice (parameterId, parameterName, choiceNames, defaultIndex),
      // The same mapping as JUCE's choice, except that a NaN maps to the position it holds now.
      indexRange (0.0f, static_cast<float> (choiceNames.size() - 1),
                  [this] (float, float end, float proportion)
                  { return std::isnan (proportion) ? static_cast<float> (getIndex()) : juce::jlimit (0.0f, end, proportion * end); },
                  [] (float, float end, float index) { return juce::jlimit (0.0f, 1.0f, index / end); },
                  [] (float start, float end, float index) { return static_cast<float> (juce::roundToInt (juce::jlimit (start, end, index))); })
{
    indexRange.interval = 1.0f;
}

ToggleParameter::ToggleParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, bool defaultOn)
    : juce::AudioParameterBool (parameterId, parameterName, defaultOn),
      isOn (defaultOn),
      offOrOn (0.0f, 1.0f,
               [this] (float, float, float proportion) { return std::isnan (proportion) ? getValue() : proportion; },
               [] (float, float, float realValue) { return realValue; },
               [] (float, float, float realValue) { return realValue >= 0.5f ? 1.0f : 0.0f; })
{
    offOrOn.interval = 1.0f;
}

ToggleParameter& ToggleParameter::operator= (bool on)
{
    // Setting the state it already has sends the host nothing. Otherwise the call comes back
    // through setValue, which does the storing.
    if (get() != on)
        setValueNotifyingHost (on ? 1.0f : 0.0f);
    return *this;
}

float ToggleParameter::getValue() const { return get() ? 1.0f : 0.0f; }

void ToggleParameter::setValue (float newValue)
{
    // Must come before the threshold: a NaN compares false with 0.5 and would switch the toggle
    // off.
    if (std::isnan (newValue))
        return;

    // The same threshold as JUCE's toggle reads its value with.
    isOn.store (newValue >= 0.5f, std::memory_order_relaxed);
    // This override replaces the base's own, so it has to make the change callback itself.
    valueChanged (get());
}
