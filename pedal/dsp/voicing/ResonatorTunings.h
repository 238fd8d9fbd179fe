#pragma once

#include "CinderhaulParameters.h"

#include <array>

namespace voicing
{
    /** No mode rings with more resonances than this. */
    constexpr int maxResonances = 12;

    /** One candidate resonance of a mode: centre frequency in Hz and weight in the bank's sum. */
    struct ResonanceCandidate
    {
        double frequency = 0.0;
        double weight = 0.0;
    };

    /** The candidates of a mode in the order they are tried; at most 11 per mode. */
    struct ResonanceTable
    {
        std::array<ResonanceCandidate, maxResonances> candidates {};
        int count = 0;
    };

    /** What rings in each mode: in Bridge a slightly stiff string on 98 Hz beside a beam on
        130.8 Hz, in Rail a length of rail bending on its bed, in Ship a hull on 61.7 Hz with the
        plates on it. Worked out in double precision each time a bank is built. */
    ResonanceTable makeResonanceTable (Mode mode) noexcept;
}
