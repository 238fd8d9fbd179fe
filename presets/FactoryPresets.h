#pragma once

#include <array>
#include <string_view>

/** The pedal's three voicings, in the order of the Mode toggle and of its saved item index. */
enum class PresetMode { bridge, rail, ship };

/** One factory setting: every control of the pedal, a name a guitarist picks from a host's
    preset list, and one line on what it sounds like. Knobs run from 0 to 1 in steps of 0.001,
    the steps the pedal's parameters keep. */
struct FactoryPreset
{
    std::string_view name;          // also the preset's file name, so no characters a file system refuses
    std::string_view description;
    PresetMode mode;
    float boiler, pressure, firebox, draft, volume;
    bool active;
};

/** The factory presets: the one place they are defined. The build writes them out as VST3
    preset files and LV2 presets, and the renderer finds them by name. */
const std::array<FactoryPreset, 12>& factoryPresets();

/** The preset of that name, compared without regard to letter case; null when there is none. */
const FactoryPreset* findFactoryPreset (std::string_view name);

/** The mode's name as the Mode toggle shows it: "Bridge", "Rail" or "Ship". */
std::string_view modeName (PresetMode mode);

/** One control's value as the pedal's saved state holds it: the parameter's id and its real
    value (a knob 0 to 1, the mode as its item index, the foot switch as 0 or 1). */
struct PresetValue
{
    std::string_view parameterId;
    float value;
};

/** The preset's seven values, in the order of the pedal's parameters. */
std::array<PresetValue, 7> parameterValuesOf (const FactoryPreset& preset);
