#include "CaldrithCinderhaulDefinition.h"

#include "CaldrithCinderhaulDSP.h"

#include <CinderhaulBinaryData.h>

PedalDefinition makeCaldrithCinderhaulDefinition()
{
    PedalDefinition definition;
    definition.id = "caldrith";
    definition.displayName = "Caldrith Cinderhaul";

    definition.skinImageData = CinderhaulBinaryData::skin_png;
    definition.skinImageSize = CinderhaulBinaryData::skin_pngSize;
    definition.cropX = 70;
    definition.cropY = 25;
    definition.cropWidth = 1115;
    definition.cropHeight = 1165;
    definition.knobRadius = 56;
    definition.editorWidth = 640;

    constexpr float knobSweepDegrees = 300.0f;
    constexpr int knobRowY = 209;
    const int knobCentresX[parameter::knobCount] = { 230, 429, 625, 822, 1023 };
    for (int knob = 0; knob < parameter::knobCount; ++knob)
        definition.knobs.push_back ({ parameter::table[static_cast<size_t> (knob)].id, knobCentresX[knob], knobRowY, knobSweepDegrees, 0.0f });

    FootSwitchSpec footSwitch;
    footSwitch.parameterId = parameter::table[parameter::active].id;
    footSwitch.centreX = 626;
    footSwitch.centreY = 846;
    footSwitch.radius = 68;
    footSwitch.lampX = 626;
    footSwitch.lampY = 746;
    footSwitch.lampRadius = 36;
    footSwitch.shadeColour = 0xff130c08;
    footSwitch.lensColour = 0xff3a1c0a;
    footSwitch.lensRadius = 17;
    definition.footSwitches.push_back (footSwitch);

    ModeSwitchSpec modeSwitch;
    modeSwitch.parameterId = parameter::table[parameter::mode].id;
    modeSwitch.hitX = 992;
    modeSwitch.hitY = 1017;
    modeSwitch.hitWidth = 112;
    modeSwitch.hitHeight = 70;
    modeSwitch.spriteX = 995;
    modeSwitch.spriteY = 1013;
    modeSwitch.frameWidth = 62;
    modeSwitch.frameHeight = 80;
    modeSwitch.spriteImageData = CinderhaulBinaryData::toggle_png;
    modeSwitch.spriteImageSize = CinderhaulBinaryData::toggle_pngSize;
    modeSwitch.frameCount = 3;
    definition.modeSwitches.push_back (modeSwitch);

    // In the engine's index order, from the table the engine reads too.
    for (size_t index = 0; index < parameter::table.size(); ++index)
    {
        const auto& entry = parameter::table[index];
        ParameterSpec spec { entry.id, entry.name, entry.defaultValue, index == parameter::active, {} };
        if (index == parameter::mode)
            for (const auto* modeName : parameter::modeNames)
                spec.choices.add (modeName);
        definition.parameters.push_back (spec);
    }

    definition.activeParameterId = parameter::table[parameter::active].id;
    definition.stereoOnly = false;
    definition.createDSP = [] { return std::unique_ptr<PedalDSP> (std::make_unique<CaldrithCinderhaulDSP>()); };

    return definition;
}
