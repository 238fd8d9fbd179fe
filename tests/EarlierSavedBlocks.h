#pragma once

#include <array>
#include <cstdint>

/** Blocks that earlier versions of the pedal saved, kept byte for byte in tests/fixtures/saved-states
    (its README says which version wrote each, and how), with the values each holds: what every
    later version must load from them, exactly. Plain data, for the unit tests and the host tests
    alike. */
namespace earlierSavedBlocks
{
    struct Block
    {
        const char* file;
        std::int64_t bytes;            // the file's size as it was committed; another size means it was written again
        std::array<float, 7> values;   // boiler, pressure, firebox, draft, volume, mode, active, as the block
                                       // writes them: a knob on its step of 0.001, in single precision
    };

    inline constexpr Block blocks[] = {
        { "default.state", 316, { 0.5f, 0.5f, 0.4000000059604645f, 0.300000011920929f, 0.5f, 0.0f, 1.0f } },
        { "ship-switched-out.state", 346,
          { 0.7000000476837158f, 0.1000000014901161f, 0.550000011920929f, 0.0f, 0.6200000047683716f, 2.0f, 0.0f } },
        { "preset-cold-start.state", 360,
          { 0.05000000074505806f, 0.550000011920929f, 0.1000000014901161f, 0.800000011920929f, 0.550000011920929f, 0.0f, 1.0f } },
        { "preset-trestle-grind.state", 362,
          { 0.8500000238418579f, 0.4500000178813934f, 0.7500000596046448f, 0.1000000014901161f, 0.4500000178813934f, 0.0f, 1.0f } },
        { "preset-night-freight.state", 345,
          { 0.550000011920929f, 0.300000011920929f, 0.5f, 0.4000000059604645f, 0.5400000214576721f, 1.0f, 1.0f } },
        { "preset-full-steam.state", 317, { 1.0f, 0.7000000476837158f, 1.0f, 0.0f, 0.4900000095367432f, 1.0f, 1.0f } },
        { "preset-harbour-fog.state", 346,
          { 0.2000000029802322f, 0.3500000238418579f, 0.2000000029802322f, 0.5f, 0.550000011920929f, 2.0f, 1.0f } },
    };

    constexpr std::size_t modeIndex = 5, activeIndex = 6;
}
