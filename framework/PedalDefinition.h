#pragma once

#include "PedalDSP.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** A knob is a disc of the skin picture itself, turned about its centre as its parameter moves.
    Like every position here, its centre is counted in pixels of the full-size skin. */
struct KnobSpec
{
    juce::String parameterId;
    int32_t centreX = 0;
    int32_t centreY = 0;
    float sweepDegrees = 0.0f;         // rotation over the whole range
    float angleOffsetDegrees = 0.0f;   // where the pointer sits with the knob half way
};

/** A foot switch: where to click, and the lamp beside it. The skin shows the lamp lit; while the
    switch is off the editor shades it over. */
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

/** A lever with a few positions. Its picture is a strip with one frame per position, the first
    at the top; clicks pick a position by which horizontal band of the lever's area they land in. */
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

/** A parameter as the host will see it: a list of choices if it has any, else a switch if
    `isToggle`, else a knob from 0 to 1. The default is given as the engine receives values. */
struct ParameterSpec
{
    juce::String id;
    juce::String name;
    float defaultValue = 0.0f;
    bool isToggle = false;
    juce::StringArray choices;
};

/** A pedal as data: what it is called, what it looks like and where its controls sit, which
    parameters it has (in the order its engine numbers them), which switch bypasses it, and how to
    make its engine. The framework builds everything else from this. Built once, then only copied. */
struct PedalDefinition
{
    juce::String id;
    juce::String displayName;

    const void* skinImageData = nullptr;     // a complete PNG file compiled into the module
    int32_t skinImageSize = 0;

    // The part of the skin the editor shows, in skin pixels; the window keeps its proportions.
    int32_t cropX = 0;
    int32_t cropY = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;

    int32_t knobRadius = 70;
    std::vector<KnobSpec> knobs;
    std::vector<FootSwitchSpec> footSwitches;
    std::vector<ModeSwitchSpec> modeSwitches;

    int32_t editorWidth = 453;               // how wide the window opens, in screen pixels

    std::vector<ParameterSpec> parameters;
    juce::String activeParameterId;          // empty: the pedal is always switched in
    bool stereoOnly = false;

    std::function<std::unique_ptr<PedalDSP>()> createDSP;
};
