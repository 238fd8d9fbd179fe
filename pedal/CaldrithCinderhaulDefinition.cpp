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
    for (const auto& [parameterId, centreX] : { std::pair { "boiler", 230 }, { "pressure", 429 }, { "firebox", 625 },
                                               { "draft", 822 }, { "volume", 1023 } })
        definition.knobs.push_back ({ parameterId, centreX, knobRowY, knobSweepDegrees, 0.0f });

    FootSwitchSpec footSwitch;
    footSwitch.parameterId = "active";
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
    modeSwitch.parameterId = "mode";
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

    // The order is the engine's parameter index.
    definition.parameters = {
        { "boiler", "Boiler", 0.5f, false, {} },
        { "pressure", "Pressure", 0.5f, false, {} },
        { "firebox", "Firebox", 0.4f, false, {} },
        { "draft", "Draft", 0.3f, false, {} },
        { "volume", "Volume", 0.5f, false, {} },
        { "mode", "Mode", 0.0f, false, { "Bridge", "Rail", "Ship" } },
        { "active", "Active", 1.0f, true, {} },
    };

    definition.activeParameterId = "active";
    definition.stereoOnly = false;
    definition.createDSP = [] { return std::unique_ptr<PedalDSP> (std::make_unique<CaldrithCinderhaulDSP>()); };

    return definition;
}
