#pragma once

#include "FootSwitchArea.h"
#include "KnobSprite.h"
#include "ModeSwitchArea.h"
#include "PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The pedal's face: the skin picture trimmed to the pedal and scaled to fit, with the controls
    laid on it where the definition says. Knobs spin patches of the picture; clickable patches
    over the foot switches and toggles flip their parameters. Two things the still picture cannot
    show are drawn on top: a shade over each lamp whose switch is off, and each toggle's lever in
    its current position.

    Nothing here knows this pedal: a different pedal brings a different definition. Its geometry is in skin pixels: a skin point
    is moved by the crop's corner and scaled by the window's width over the crop's width.

    Cost: the face repaints every 50 ms, whatever changed, so that the lamp and the levers follow
    host automation; knob sprites also repaint on their own value changes. Resampling the whole
    skin with high quality costs several milliseconds, far too much for 20 repaints a second, so
    the cropped and scaled skin is kept in an image of the face's size in physical pixels (up to
    about 7 MB at the largest size on a 100 % screen, four times that at 200 %) and redrawn only
    when that size changes; each repaint then copies it and draws the overlays and the turned
    knobs on top. */
class PedalSkinComponent : public juce::Component,
                           public juce::Timer
{
public:
    /** Every control's parameter id is `idPrefix` followed by the `parameterId` of its entry in the
        definition. The state must outlive the component. */
    PedalSkinComponent (const PedalDefinition& definitionToUse,
                        juce::AudioProcessorValueTreeState& stateToUse,
                        juce::String idPrefixToUse);
    ~PedalSkinComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    float skinToScreenScale() const;
    void paintScaledSkin (juce::Graphics& g);
    /** The darkened lamp of foot switch `index` while it is off. */
    void paintUnlitLamp (juce::Graphics& g, size_t index) const;
    /** The sprite frame of mode switch `index` for its current position. */
    void paintModeFrame (juce::Graphics& g, size_t index) const;
    void toggle (const juce::String& parameterId);
    void pick (const juce::String& parameterId, int position);

    const PedalDefinition definition;
    juce::AudioProcessorValueTreeState& state;
    const juce::String idPrefix;
    juce::Image skinImage;

    // Kept in the definition's order, kind by kind, so that layout and painting can walk a list
    // of controls and its list of entries side by side. The attachments come after the knobs so
    // that they let go of their sliders before the knobs are destroyed.
    juce::OwnedArray<KnobSprite> knobSprites;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;
    juce::OwnedArray<FootSwitchArea> footSwitchAreas;
    juce::OwnedArray<ModeSwitchArea> modeSwitchAreas;
    std::vector<juce::Image> modeSprites;

    // The black ground and the cropped skin at the face's current size in physical pixels;
    // emptied by resized, redrawn by the next paint.
    juce::Image scaledSkin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalSkinComponent)
};
