/*
 * Builds the pedal's whole description as one value: pictures, control positions, parameter list
 * and a factory for the engine. Positions come from the face geometry and ids from the parameter
 * table that the engine also indexes by, so a control and its parameter are tied by the same id
 * string. The definition is filled from local specs and returned by value.
 */
#include "CaldrithCinderhaulDefinition.h"

#include "CaldrithCinderhaulDSP.h"

#include <CinderhaulBinaryData.h>
#include <CinderhaulFaceGeometry.h>

#include <iterator>

PedalDefinition makeCaldrithCinderhaulDefinition()
{
    PedalDefinition definition;
    definition.id = "caldrith";
    definition.displayName = "Caldrith Cinderhaul";

    definition.skinImageData = CinderhaulBinaryData::skin_png;
    definition.skinImageSize = CinderhaulBinaryData::skin_pngSize;
    // Where the pictures put the controls (resources/face-geometry.json).
    definition.cropX = faceGeometry::cropX;
    definition.cropY = faceGeometry::cropY;
    definition.cropWidth = faceGeometry::cropWidth;
    definition.cropHeight = faceGeometry::cropHeight;
    definition.knobRadius = faceGeometry::knobRadius;
    definition.editorWidth = 640;

    constexpr auto knobCount = static_cast<size_t> (parameter::knobCount);
    // Checked at compile time, because the loop below uses one index for both arrays and a shorter
    // list of centres would be read past its end.
    static_assert (std::size (faceGeometry::knobCentresX) == knobCount, "one knob on the face per knob parameter");
    // Works only while the knobs lead the table: volume has index 4, so knobCount is 5 and the
    // loop stops before mode and active.
    for (size_t knob = 0; knob < knobCount; ++knob)
        definition.knobs.push_back ({ parameter::table[knob].id, faceGeometry::knobCentresX[knob], faceGeometry::knobRowY,
                                      static_cast<float> (faceGeometry::knobSweepDegrees), 0.0f });

    FootSwitchSpec footSwitch;
    footSwitch.parameterId = parameter::table[parameter::active].id;
    footSwitch.centreX = faceGeometry::footSwitchX;
    footSwitch.centreY = faceGeometry::footSwitchY;
    footSwitch.radius = faceGeometry::footSwitchRadius;
    footSwitch.lampX = faceGeometry::lampX;
    footSwitch.lampY = faceGeometry::lampY;
    footSwitch.lampRadius = faceGeometry::lampRadius;
    footSwitch.shadeColour = 0xff130c08;
    footSwitch.lensColour = 0xff3a1c0a;
    footSwitch.lensRadius = faceGeometry::lensRadius;
    definition.footSwitches.push_back (footSwitch);

    ModeSwitchSpec modeSwitch;
    modeSwitch.parameterId = parameter::table[parameter::mode].id;
    modeSwitch.hitX = faceGeometry::toggleHitX;
    modeSwitch.hitY = faceGeometry::toggleHitY;
    modeSwitch.hitWidth = faceGeometry::toggleHitWidth;
    modeSwitch.hitHeight = faceGeometry::toggleHitHeight;
    modeSwitch.spriteX = faceGeometry::toggleSpriteX;
    modeSwitch.spriteY = faceGeometry::toggleSpriteY;
    modeSwitch.frameWidth = faceGeometry::toggleFrameWidth;
    modeSwitch.frameHeight = faceGeometry::toggleFrameHeight;
    modeSwitch.spriteImageData = CinderhaulBinaryData::toggle_png;
    modeSwitch.spriteImageSize = CinderhaulBinaryData::toggle_pngSize;
    modeSwitch.frameCount = faceGeometry::togglePositions;
    static_assert (faceGeometry::togglePositions == modeCount, "one toggle position per mode");
    definition.modeSwitches.push_back (modeSwitch);

    // In the engine's index order, from the table the engine reads too.
    for (size_t index = 0; index < parameter::table.size(); ++index)
    {
        const auto& entry = parameter::table[index];
        // The position in this list must equal the engine's index: setParameter stores by number
        // alone, so mode has to stay at 5 and active at 6.
        definition.parameters.push_back ({ entry.id, entry.name, entry.defaultValue, index == parameter::active, {} });
        // Has to follow the push_back, since back() must be the mode entry just added. The names
        // go in as Bridge, Rail, Ship, matching the values 0, 1 and 2 that modeFromParameter tells
        // apart.
        if (index == parameter::mode)
            for (const auto* modeName : parameter::modeNames)
                definition.parameters.back().choices.add (modeName);
    }

    definition.activeParameterId = parameter::table[parameter::active].id;
    definition.stereoOnly = false;
    // Captures nothing, so it outlives this function, and each call makes a separate engine that
    // leaves audio unchanged until prepare accepts a sample rate.
    definition.createDSP = [] { return std::unique_ptr<PedalDSP> (std::make_unique<CaldrithCinderhaulDSP>()); };

    return definition;
}
