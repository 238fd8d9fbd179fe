#pragma once

#include <algorithm>
#include <array>
#include <cmath>

/** The pedal's three circuits, in the order the mode toggle lists them. */
enum class Mode
{
    bridge,
    rail,
    ship
};

constexpr int modeCount = 3;

/** The pedal's parameters in the order the definition lists them, which is also the index under
    which the engine receives each one. The definition, the engine, the renderer, the benchmark and
    the tests all read this one table. */
namespace parameter
{
    enum Index : int
    {
        boiler,
        pressure,
        firebox,
        draft,
        volume,
        mode,
        active,
        count
    };

    /** The five knobs come first, boiler to volume. */
    constexpr int knobCount = volume + 1;

    struct Entry
    {
        const char* id;
        const char* name;
        float defaultValue;
    };

    constexpr std::array<Entry, count> table { {
        { "boiler", "Boiler", 0.5f },
        { "pressure", "Pressure", 0.5f },
        { "firebox", "Firebox", 0.4f },
        { "draft", "Draft", 0.3f },
        { "volume", "Volume", 0.5f },
        { "mode", "Mode", 0.0f },
        { "active", "Active", 1.0f },
    } };

    constexpr std::array<const char*, modeCount> modeNames { "Bridge", "Rail", "Ship" };

    /** Every parameter at its default, by index. */
    constexpr std::array<float, count> defaults()
    {
        std::array<float, count> values {};
        for (size_t i = 0; i < table.size(); ++i)
            values[i] = table[i].defaultValue;
        return values;
    }
}

/** The mode a parameter value asks for: the nearest whole number (a half goes to the even one),
    held to the three modes. */
inline Mode modeFromParameter (float value) noexcept
{
    const auto nearest = std::nearbyint (value);   // the default rounding is to the even neighbour
    if (! (nearest > 0.0f))
        return Mode::bridge;
    return nearest >= 2.0f ? Mode::ship : Mode::rail;
}
