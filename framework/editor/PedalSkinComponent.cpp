#include "PedalSkinComponent.h"

namespace
{
    constexpr int repaintPeriodMs = 50;

    // On/off parameters read back as 0 or 1; the lamp is lit from halfway up.
    constexpr float lampLitThreshold = 0.5f;
    constexpr float toggleOnThreshold = 0.5f;

    // The shade is fully dark out to this share of its radius, then fades out to the rim.
    constexpr float shadeOpaqueProportion = 0.65f;
    // A lens radius below 1 skin pixel means this share of the shade's radius.
    constexpr float defaultLensProportion = 0.58f;
    constexpr float lensOutlineShade = 0.625f;
    constexpr float lensOutlineThicknessProportion = 0.12f;
    constexpr float thinnestLensOutline = 1.0f;

    juce::Colour darkened (juce::Colour colour, float factor)
    {
        const auto channel = [factor] (juce::uint8 value)
        { return static_cast<juce::uint8> (static_cast<float> (value) * factor); };
        return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                             colour.getAlpha());
    }
}

PedalSkinComponent::PedalSkinComponent (const PedalDefinition& definitionToUse,
                                        juce::AudioProcessorValueTreeState& stateToUse,
                                        juce::String idPrefixToUse)
    : definition (definitionToUse),
      state (stateToUse),
      idPrefix (std::move (idPrefixToUse)),
      skinImage (juce::ImageCache::getFromMemory (definition.skinImageData, definition.skinImageSize))
{
    const auto knobRadius = definition.knobRadius;

    for (const auto& knobLayout : definition.knobs)
    {
        // A sub-image: the knob shares the skin's pixels.
        auto sprite = skinImage.getClippedImage ({ knobLayout.centreX - knobRadius, knobLayout.centreY - knobRadius,
                                                   2 * knobRadius, 2 * knobRadius });
        auto* knob = knobSprites.add (new KnobSprite (std::move (sprite), knobLayout.sweepDegrees, knobLayout.angleOffsetDegrees));
        addAndMakeVisible (knob);

        const auto parameterId = idPrefix + knobLayout.parameterId;
        knobAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, *knob));

        if (auto* parameter = state.getParameter (parameterId))
            knob->setDoubleClickReturnValue (true, knob->proportionOfLengthToValue (parameter->getDefaultValue()));
    }

    for (const auto& footSwitchLayout : definition.footSwitches)
    {
        auto* area = footSwitchAreas.add (new FootSwitchArea());
        area->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        area->onClick = [this, parameterId = idPrefix + footSwitchLayout.parameterId] { toggle (parameterId); };
        addAndMakeVisible (area);
    }

    for (const auto& modeSwitchLayout : definition.modeSwitches)
    {
        modeSprites.push_back (juce::ImageCache::getFromMemory (modeSwitchLayout.spriteImageData, modeSwitchLayout.spriteImageSize));

        auto* area = modeSwitchAreas.add (new ModeSwitchArea());
        area->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        area->numPositions = modeSwitchLayout.frameCount;
        area->onPick = [this, parameterId = idPrefix + modeSwitchLayout.parameterId] (int position) { pick (parameterId, position); };
        addAndMakeVisible (area);
    }

    startTimer (repaintPeriodMs);
}

PedalSkinComponent::~PedalSkinComponent() = default;

float PedalSkinComponent::skinToScreenScale() const
{
    // One factor for both directions, taken from the width: the editor holds the window to the
    // pedal's shape, so the height agrees.
    return static_cast<float> (getWidth()) / static_cast<float> (definition.cropWidth);
}

void PedalSkinComponent::resized()
{
    scaledSkin = {};

    const auto scale = skinToScreenScale();
    const auto cropX = definition.cropX;
    const auto cropY = definition.cropY;

    // The side is rounded once for every control of a size, so equal knobs stay equal on screen;
    // the price is that a control's far edge may land a pixel from where exact scaling puts it.
    const auto squareCentredOn = [&] (int centreX, int centreY, int radius)
    {
        const auto radiusOnScreen = static_cast<float> (radius) * scale;
        const auto side = juce::roundToInt (static_cast<float> (2 * radius) * scale);
        return juce::Rectangle<int> (juce::roundToInt (static_cast<float> (centreX - cropX) * scale - radiusOnScreen),
                                     juce::roundToInt (static_cast<float> (centreY - cropY) * scale - radiusOnScreen),
                                     side, side);
    };

    for (size_t i = 0; i < definition.knobs.size(); ++i)
    {
        const auto& knobLayout = definition.knobs[i];
        knobSprites.getUnchecked (static_cast<int> (i))
            ->setBounds (squareCentredOn (knobLayout.centreX, knobLayout.centreY, definition.knobRadius));
    }

    for (size_t i = 0; i < definition.footSwitches.size(); ++i)
    {
        const auto& footSwitchLayout = definition.footSwitches[i];
        footSwitchAreas.getUnchecked (static_cast<int> (i))->setBounds (squareCentredOn (footSwitchLayout.centreX, footSwitchLayout.centreY, footSwitchLayout.radius));
    }

    for (size_t i = 0; i < definition.modeSwitches.size(); ++i)
    {
        const auto& modeSwitchLayout = definition.modeSwitches[i];
        modeSwitchAreas.getUnchecked (static_cast<int> (i))
            ->setBounds (juce::roundToInt (static_cast<float> (modeSwitchLayout.hitX - cropX) * scale),
                         juce::roundToInt (static_cast<float> (modeSwitchLayout.hitY - cropY) * scale),
                         juce::roundToInt (static_cast<float> (modeSwitchLayout.hitWidth) * scale),
                         juce::roundToInt (static_cast<float> (modeSwitchLayout.hitHeight) * scale));
    }
}

void PedalSkinComponent::paint (juce::Graphics& g)
{
    paintScaledSkin (g);

    // The levers' frames are scaled as smoothly as the skin beneath them, or they would show.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    for (size_t i = 0; i < definition.footSwitches.size(); ++i)
        paintUnlitLamp (g, i);

    for (size_t i = 0; i < definition.modeSwitches.size(); ++i)
        paintModeFrame (g, i);
}

void PedalSkinComponent::paintScaledSkin (juce::Graphics& g)
{
    // A window on a high-density screen, or scaled by the host, has more pixels than the face
    // has points; the kept image matches the pixels so that it is copied, never resampled again.
    const auto pixelsPerPoint = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pixelWidth = juce::roundToInt (static_cast<float> (getWidth()) * pixelsPerPoint);
    const auto pixelHeight = juce::roundToInt (static_cast<float> (getHeight()) * pixelsPerPoint);

    if (pixelWidth <= 0 || pixelHeight <= 0)
        return;

    if (scaledSkin.getWidth() != pixelWidth || scaledSkin.getHeight() != pixelHeight)
    {
        scaledSkin = juce::Image (juce::Image::RGB, pixelWidth, pixelHeight, false);
        juce::Graphics skinGraphics (scaledSkin);
        skinGraphics.addTransform (juce::AffineTransform::scale (pixelsPerPoint));
        skinGraphics.fillAll (juce::Colours::black);
        skinGraphics.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        skinGraphics.drawImage (skinImage, 0, 0, getWidth(), getHeight(),
                                definition.cropX, definition.cropY, definition.cropWidth, definition.cropHeight);
    }

    g.drawImageTransformed (scaledSkin, juce::AffineTransform::scale (1.0f / pixelsPerPoint));
}

void PedalSkinComponent::paintUnlitLamp (juce::Graphics& g, size_t index) const
{
    const auto& footSwitch = definition.footSwitches[index];
    // The skin shows the lamp lit; it is darkened only while the switch is off.
    const auto* value = state.getRawParameterValue (idPrefix + footSwitch.parameterId);
    if (value == nullptr || value->load (std::memory_order_relaxed) >= lampLitThreshold)
        return;

    const auto scale = skinToScreenScale();
    const juce::Point<float> centre { static_cast<float> (footSwitch.lampX - definition.cropX) * scale,
                                      static_cast<float> (footSwitch.lampY - definition.cropY) * scale };
    const auto shadeRadius = static_cast<float> (footSwitch.lampRadius) * scale;

    const auto shadeColour = juce::Colour (footSwitch.shadeColour);
    juce::ColourGradient shade (shadeColour, centre,
                                shadeColour.withAlpha (static_cast<juce::uint8> (0)), centre.translated (shadeRadius, 0.0f),
                                true);
    shade.addColour (shadeOpaqueProportion, shadeColour);
    g.setGradientFill (shade);
    g.fillEllipse (juce::Rectangle<float> (2.0f * shadeRadius, 2.0f * shadeRadius).withCentre (centre));

    const auto lensColour = juce::Colour (footSwitch.lensColour);
    if (lensColour.getAlpha() == 0)
        return;

    const auto lensRadius = footSwitch.lensRadius >= 1 ? static_cast<float> (footSwitch.lensRadius) * scale
                                                 : shadeRadius * defaultLensProportion;
    const auto lens = juce::Rectangle<float> (2.0f * lensRadius, 2.0f * lensRadius).withCentre (centre);
    g.setColour (lensColour);
    g.fillEllipse (lens);
    g.setColour (darkened (lensColour, lensOutlineShade));
    g.drawEllipse (lens, std::max (lensRadius * lensOutlineThicknessProportion, thinnestLensOutline));
}

void PedalSkinComponent::paintModeFrame (juce::Graphics& g, size_t index) const
{
    const auto& modeSwitch = definition.modeSwitches[index];
    const auto& sprite = modeSprites[index];
    const auto* value = state.getRawParameterValue (idPrefix + modeSwitch.parameterId);
    if (sprite.isNull() || value == nullptr)
        return;

    auto frame = juce::roundToInt (value->load (std::memory_order_relaxed));
    if (frame < 0)
        frame = 0;
    if (frame > modeSwitch.frameCount - 1)
        frame = modeSwitch.frameCount - 1;

    const auto scale = skinToScreenScale();
    // The sprite has no alpha: the frame covers its whole rectangle, bezel included.
    g.drawImage (sprite,
                 juce::roundToInt (static_cast<float> (modeSwitch.spriteX - definition.cropX) * scale),
                 juce::roundToInt (static_cast<float> (modeSwitch.spriteY - definition.cropY) * scale),
                 juce::roundToInt (static_cast<float> (modeSwitch.frameWidth) * scale),
                 juce::roundToInt (static_cast<float> (modeSwitch.frameHeight) * scale),
                 0, frame * modeSwitch.frameHeight, modeSwitch.frameWidth, modeSwitch.frameHeight);
}

void PedalSkinComponent::timerCallback()
{
    // The lamp and the levers have no listeners: this is how they follow the host.
    repaint();
}

void PedalSkinComponent::toggle (const juce::String& parameterId)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    // A stomp is a single change, not a gesture.
    parameter->setValueNotifyingHost (parameter->getValue() > toggleOnThreshold ? 0.0f : 1.0f);
}

void PedalSkinComponent::pick (const juce::String& parameterId, int position)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    // A whole gesture on every click, even on the current position, so the host records it.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (position)));
    parameter->endChangeGesture();
}
