/*
 * Holds the factory presets in one constant table and gives access to it whole, by name, or as a
 * list of parameter values for one preset. The table's order matters beyond this code: the LV2
 * writer pairs each entry with a saved state block by position. Names matter too, since both the
 * lookup and the LV2 preset URIs are derived from them without regard to case, so two names must
 * differ in more than case.
 */
#include "FactoryPresets.h"

#include <algorithm>
#include <cctype>

namespace
{
    // Short names for the table's rows; being constexpr, they also serve as case labels in
    // modeName.
    constexpr auto bridge = PresetMode::bridge;
    constexpr auto rail = PresetMode::rail;
    constexpr auto ship = PresetMode::ship;

    // Chosen from renders of the demo riff and a -20 dBFS sine, measured (see the README's table).
    // name, description, mode, boiler, pressure, firebox, draft, volume, active
    const std::array<FactoryPreset, 12> presets { {
        { "Cold Start", "A clean lift: the signal a little louder and a little fuller, barely touched", bridge, 0.05f, 0.55f, 0.10f, 0.80f, 0.55f, true },
        { "Morning Shunt", "Crunch that cleans up when you play softly", bridge, 0.30f, 0.50f, 0.30f, 0.45f, 0.46f, true },
        { "Iron Bridge", "Mid-heavy drive for riffs, firm and forward", bridge, 0.60f, 0.55f, 0.40f, 0.20f, 0.45f, true },
        { "Trestle Grind", "Hard-clipped and low, the supply sagging under every chord", bridge, 0.85f, 0.45f, 0.75f, 0.10f, 0.45f, true },
        { "Branch Line", "Light biased drive with a gentle chuff behind the notes", rail, 0.25f, 0.50f, 0.30f, 0.30f, 0.63f, true },
        { "Night Freight", "Dark, thick two-stage drive for chugged low strings", rail, 0.55f, 0.30f, 0.50f, 0.40f, 0.54f, true },
        { "Express Whistle", "Bright and biting, with the ring chuffing on each note", rail, 0.75f, 0.80f, 0.40f, 0.60f, 0.50f, true },
        { "Coal Tender", "Heavy, saggy and even-harmonic rich, for slow chords", rail, 0.90f, 0.45f, 0.85f, 0.20f, 0.51f, true },
        { "Harbour Fog", "Soft, warm and swaying, for clean-ish arpeggios", ship, 0.20f, 0.35f, 0.20f, 0.50f, 0.55f, true },
        { "Paddle Steamer", "Rounded overdrive that rolls slowly from side to side", ship, 0.50f, 0.50f, 0.40f, 0.30f, 0.50f, true },
        { "Stoker Shift", "Saturated lead sound that sings on single notes", ship, 0.80f, 0.65f, 0.50f, 0.10f, 0.49f, true },
        { "Full Steam", "Everything open: the most drive, sag and ring the pedal has", rail, 1.00f, 0.70f, 1.00f, 0.00f, 0.49f, true },
    } };

    bool sameIgnoringCase (std::string_view a, std::string_view b)
    {
        // The lengths are compared first because std::equal reads as many characters from b as a
        // has. The casts keep a negative char away from std::tolower, for which that would be
        // undefined behaviour.
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                              { return std::tolower (static_cast<unsigned char> (x)) == std::tolower (static_cast<unsigned char> (y)); });
    }
}

const std::array<FactoryPreset, 12>& factoryPresets()
{
    return presets;
}

const FactoryPreset* findFactoryPreset (std::string_view name)
{
    // The whole name has to match: "full steam" finds "Full Steam", but "full" finds nothing.
    const auto found = std::find_if (presets.begin(), presets.end(), [name] (const auto& preset) { return sameIgnoringCase (preset.name, name); });
    // The pointer leads into the constant table, so it stays valid while the program runs and the
    // caller must not delete it.
    return found == presets.end() ? nullptr : &*found;
}

std::string_view modeName (PresetMode mode)
{
    switch (mode)
    {
        case bridge: return "Bridge";
        case rail:   return "Rail";
        case ship:   return "Ship";
    }
    // Reached only by a value outside the enum, such as a bad cast, and gives an empty view.
    return {};
}

std::array<PresetValue, 7> parameterValuesOf (const FactoryPreset& preset)
{
    // The ids double as LV2 port symbols, so renaming one changes the generated presets as well.
    // The mode travels as its enum index, which ties the enum's order to saved states: "Full
    // Steam" gives 1, 0.7, 1, 0 and 0.49 for the knobs, then mode 1 for Rail and active 1.
    return { { { "boiler", preset.boiler },
               { "pressure", preset.pressure },
               { "firebox", preset.firebox },
               { "draft", preset.draft },
               { "volume", preset.volume },
               { "mode", static_cast<float> (preset.mode) },
               { "active", preset.active ? 1.0f : 0.0f } } };
}
