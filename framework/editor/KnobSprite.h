#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One rotary knob of a pedal. It has no artwork of its own: its picture is the square of the
    skin around the knob's centre, which it turns inside a circle as the value moves, so that at
    the middle of the range it looks exactly as painted in the skin (plus any angle offset).

    Everything else is a JUCE rotary slider: a vertical drag of 220 pixels covers the whole range
    whatever the editor's size, a double-click (or Alt-click) returns to the default, and a value
    bubble shows while dragging or hovering.

    Paint cost: one high-quality rotated resample of the full-resolution cut-out per paint; the
    cut-out shares the skin's pixels and is never copied or pre-rotated. */
class KnobSprite : public juce::Slider
{
public:
    /** The sprite is the square cut of the skin (side 2 x knob radius, skin pixels); the sweep is
        the rotation over the whole range, the offset the rotation at its middle, in degrees. */
    KnobSprite (juce::Image spriteToTurn, float sweepDegreesToUse, float angleOffsetDegreesToUse);
    ~KnobSprite() override;

    void paint (juce::Graphics& g) override;

private:
    juce::Image sprite;
    float sweepDegrees;
    float angleOffsetDegrees;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSprite)
};
