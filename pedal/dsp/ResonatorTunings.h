#pragma once

#include <array>

/** One candidate resonance of a mode: centre frequency in Hz and weight in the bank's sum. */
struct ResonanceCandidate
{
    double frequency = 0.0;
    double weight = 0.0;
};

/** The candidates of a mode in the order they are tried; at most 11 per mode. */
struct ResonanceTable
{
    std::array<ResonanceCandidate, 12> candidates {};
    int count = 0;
};

/** The structural resonances of each mode, computed in double precision:
    0 "Bridge" a stiff string on 98 Hz and a free-free beam on 130.8 Hz,
    1 "Rail" a rail section with bending stiffness on an elastic foundation,
    2 "Ship" a hull on 61.7 Hz and a set of plate modes. */
ResonanceTable makeResonanceTable (int mode) noexcept;
