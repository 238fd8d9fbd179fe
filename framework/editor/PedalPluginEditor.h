#pragma once

#include "PedalSkinComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PedalPluginProcessor;

/** The plug-in's window: the pedal's skin filling the whole area, nothing else. What the editor
    itself decides is the window's size rules: the aspect ratio of the pedal's visible region,
    the definition's default width, limits from 0.67 of that width to twice it, and resizing by
    the host and by a corner resizer. It keeps no state: knob angles, the lamp and the toggle are
    read back from the parameters, so a reopened window shows what the last one did. */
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
