#pragma once

#include "PedalSkinComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PedalPluginProcessor;

/** The window around the pedal's face. All it decides itself is how the window may be sized: it
    keeps the face's proportions, opens at the definition's width, lets the host or the corner
    grip resize it between two thirds of that width and twice it. A host that sets a size of
    another shape gets the face whole, in proportion and centred on black. Everything shown is read from
    the parameters, so closing and reopening it loses nothing.

    A right-click (or Ctrl-click) anywhere on the pedal opens a menu of the engine's oversampling
    choices, one for playing and one for rendering, the current ones ticked; the face itself does
    not change. */
class PedalPluginEditor : public juce::AudioProcessorEditor
{
public:
    /** The processor's definition and parameter state must outlive the editor, as JUCE ensures. */
    explicit PedalPluginEditor (PedalPluginProcessor& processorToShow);
    ~PedalPluginEditor() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** The menu a right-click opens; empty when the engine offers no choice. Each item sets its
        choice when picked. */
    juce::PopupMenu createOversamplingMenu();

private:
    /** The largest rectangle of the face's proportions inside `area`, centred in it. */
    juce::Rectangle<int> faceBoundsWithin (juce::Rectangle<int> area) const;

    // The constrainer goes first on destruction, then the skin with its controls and timer.
    PedalSkinComponent skin;
    juce::ComponentBoundsConstrainer constrainer;
    PedalPluginProcessor& pedal;
    bool keepsItsWidth = false;   // from the end of construction on, each size is the user's

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginEditor)
};
