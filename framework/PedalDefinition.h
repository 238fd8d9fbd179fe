#pragma once

#include "PedalDSP.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** One rotary knob: a circular cut-out of the skin around its centre that turns with its
    parameter. Positions are in pixels of the full-resolution skin picture. */
struct KnobSpec
{
    juce::String parameterId;
    int32_t centreX = 0;
    int32_t centreY = 0;
    float sweepDegrees = 0.0f;         // rotation over the whole range
    float angleOffsetDegrees = 0.0f;   // rotation at the middle of the range
};

/** A foot switch: an invisible square click area, and the lamp it lights (painted lit in the
    skin, darkened by the editor while the parameter is off). */
struct FootSwitchSpec
{
    juce::String parameterId;
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t radius = 0;                // half the side of the click square
    int32_t lampX = 0;
    int32_t lampY = 0;
    int32_t lampRadius = 0;            // radius of the shade painted while off
    juce::uint32 shadeColour = 0;      // ARGB
    juce::uint32 lensColour = 0;       // ARGB; alpha 0 draws no lens
    int32_t lensRadius = 0;            // below 1 means 0.58 x lampRadius
};

/** A toggle with several positions, its lever drawn from a sprite strip of frames stacked top
    to bottom, one per position. */
struct ModeSwitchSpec
{
    juce::String parameterId;
    int32_t hitX = 0;
    int32_t hitY = 0;
    int32_t hitWidth = 0;
    int32_t hitHeight = 0;
    int32_t spriteX = 0;
    int32_t spriteY = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    const void* spriteImageData = nullptr;   // a complete PNG file compiled into the module
    int32_t spriteImageSize = 0;
    int32_t frameCount = 3;
};

/** One host parameter. With `choices` it is a choice parameter, otherwise `isToggle` makes an
    on/off parameter and its absence a continuous 0..1 one. `defaultValue` is in real units. */
struct ParameterSpec
{
    juce::String id;
    juce::String name;
    float defaultValue = 0.0f;
    bool isToggle = false;
    juce::StringArray choices;
};

/** Everything that makes one pedal product different from another, apart from its engine's code:
    name, skin and control geometry, parameters (their order is the engine's index), the switch
    that takes the pedal in and out, bus rules and the engine factory. A plain value record,
    copied by whoever needs it and never modified after it has been built. */
struct PedalDefinition
{
    juce::String id;
    juce::String displayName;

    const void* skinImageData = nullptr;     // a complete PNG file compiled into the module
    int32_t skinImageSize = 0;

    // The visible region of the skin, in skin pixels; the editor keeps its aspect ratio.
    int32_t cropX = 0;
    int32_t cropY = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;

    int32_t knobRadius = 70;
    std::vector<KnobSpec> knobs;
    std::vector<FootSwitchSpec> footSwitches;
    std::vector<ModeSwitchSpec> modeSwitches;

    int32_t editorWidth = 453;               // initial editor width in screen pixels

    std::vector<ParameterSpec> parameters;
    juce::String activeParameterId;          // empty: the pedal is always switched in
    bool stereoOnly = false;

    std::function<std::unique_ptr<PedalDSP>()> createDSP;
};
