#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A knob that borrows its looks from the skin: it takes the patch of picture around the knob's
    centre and spins it, clipped to a circle, by the value. Halfway through its travel it stands
    just as the artwork painted it (turned by the offset, if one is given).

    The rest is JUCE's rotary slider: dragging 220 pixels up or down sweeps the whole travel at any
    window size, double-click or Alt-click puts it back to its default, and a bubble tells the
    value while it is dragged or hovered.

    Paint cost: one high-quality rotated resample of the full-resolution cut-out per paint; the
    cut-out is a view onto the skin's own pixels, so nothing is copied or turned ahead of time. */
class KnobSprite : public juce::Slider
{
public:
    /** The sprite is a square of the skin around the knob, two radii on a side in skin pixels; the
        sweep is how far it turns from one end of its travel to the other, the offset where it
        points half way, in degrees. */
    KnobSprite (juce::Image spriteToTurn, float sweepDegreesToUse, float angleOffsetDegreesToUse);
    ~KnobSprite() override;

    void paint (juce::Graphics& g) override;

private:
    juce::Image sprite;
    float sweepDegrees;
    float angleOffsetDegrees;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSprite)
};
