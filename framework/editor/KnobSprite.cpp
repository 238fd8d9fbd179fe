#include "KnobSprite.h"

namespace
{
    // Pixels of vertical drag, in the knob's own coordinates, that cover the whole range.
    constexpr int dragPixelsForFullRange = 220;

    // Until the skin binds the knob to a parameter, a double-click returns it here.
    constexpr double provisionalDoubleClickValue = 0.5;

    constexpr int valueBubbleHoverTimeoutMs = 2000;

    // pi / 180 as the nearest float, so the angle is formed entirely in single precision.
    constexpr float radiansPerDegree = 0.017453292f;

    constexpr float middleOfRange = 0.5f;
}

KnobSprite::KnobSprite (juce::Image spriteToTurn, float sweepDegreesToUse, float angleOffsetDegreesToUse)
    : sprite (std::move (spriteToTurn)),
      sweepDegrees (sweepDegreesToUse),
      angleOffsetDegrees (angleOffsetDegreesToUse)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setMouseDragSensitivity (dragPixelsForFullRange);
    setDoubleClickReturnValue (true, provisionalDoubleClickValue);
    // No parent: the bubble is a window of its own, so the host's window cannot clip it.
    setPopupDisplayEnabled (true, true, nullptr, valueBubbleHoverTimeoutMs);
}

KnobSprite::~KnobSprite() = default;

void KnobSprite::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    // Only the round knob turns; the square's corners would otherwise sweep over the face.
    juce::Path knobFace;
    knobFace.addEllipse (0.0f, 0.0f, width, height);
    g.reduceClipRegion (knobFace);

    const auto proportion = static_cast<float> (valueToProportionOfLength (getValue()));
    const auto angle = ((proportion - middleOfRange) * sweepDegrees + angleOffsetDegrees) * radiansPerDegree;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (sprite.isNull() || g.isClipEmpty())
        return;

    const auto transform = juce::AffineTransform::scale (width / static_cast<float> (sprite.getWidth()))
                               .rotated (angle, width * 0.5f, height * 0.5f);
    g.drawImageTransformed (sprite, transform, false);
}
