#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The three kinds of host parameter a pedal has: JUCE's own types, with two things changed where a
// host sets them.
//
// A value that is not a number leaves the parameter where it was. JUCE's plug-in wrappers pass a
// host's normalised value on unchecked, and JUCE's ranges keep a NaN, so one bad automation point
// would reach the engine (where it stays in every filter) and the editor. Infinities need nothing:
// the ranges clamp them to the ends.
//
// A toggle holds exactly off or on. JUCE's toggle keeps whatever fraction the host set and reads it
// back, while the saved state keeps only off or on, so a restored session would read back something
// other than what the host saw before it saved.
//
// Everything else (ranges, steps, texts, defaults) is JUCE's.

/** A linear 0..1 knob in steps of `step`. */
class ContinuousParameter final : public juce::AudioParameterFloat
{
public:
    ContinuousParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, float step, float defaultValue);
};

/** One of several named positions, held as its index. */
class ChoiceParameter final : public juce::AudioParameterChoice
{
public:
    ChoiceParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, const juce::StringArray& choiceNames,
                     int defaultIndex);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return indexRange; }

private:
    juce::NormalisableRange<float> indexRange;
};

/** Off or on. Its state lives here rather than in JUCE's toggle, which has no way to refuse a value:
    read it through getValue() or get(), never through a pointer to juce::AudioParameterBool. */
class ToggleParameter final : public juce::AudioParameterBool
{
public:
    ToggleParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, bool defaultOn);

    bool get() const noexcept { return isOn.load (std::memory_order_relaxed); }
    operator bool() const noexcept { return get(); }
    ToggleParameter& operator= (bool on);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return offOrOn; }

private:
    float getValue() const override;
    void setValue (float newValue) override;

    std::atomic<bool> isOn;
    juce::NormalisableRange<float> offOrOn;
};
