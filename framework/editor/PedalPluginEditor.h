#pragma once

#include "PedalSkinComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PedalPluginProcessor;

/** The window around the pedal's face. All it decides itself is how the window may be sized: it
    keeps the face's proportions, opens at the definition's width, lets the host or the corner
    grip resize it between two thirds of that width and twice it. Everything shown is read from
    the parameters, so closing and reopening it loses nothing. */
class PedalPluginEditor : public juce::AudioProcessorEditor
{
public:
    /** The processor's definition and parameter state must outlive the editor, as JUCE ensures. */
    explicit PedalPluginEditor (PedalPluginProcessor& processorToShow);
    ~PedalPluginEditor() override;

    void resized() override;

private:
    // The constrainer goes first on destruction, then the skin with its controls and timer.
    PedalSkinComponent skin;
    juce::ComponentBoundsConstrainer constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginEditor)
};
