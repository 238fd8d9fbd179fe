#pragma once

#include "dsp/lanes/Double2.h"
#include "dsp/lanes/OctaveSlots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

/** How far from the root a start may lie for a step-by-step solver below to land on it (from
    farther away its six steps of at most 0.08 V may run out first): `fromBeyond` from the side
    away from zero and `fromShort` from the zero side or beyond zero (a start beyond the root steps
    back by at most the slope voltage per step, one short of it overshoots and then does). */
struct SafeDistances
{
    double fromBeyond, fromShort;
};

/** The lanes whose starts lie within their roots' safe distances. */
inline Double2 lanesStartingWithin (Double2 start, Double2 root, const SafeDistances& first, const SafeDistances& second) noexcept
{
    const auto isShort = atLeast ((root - start) * root, std::numeric_limits<double>::min());
    const auto limit = keepWhere (isShort, Double2 (first.fromShort, second.fromShort))
                       + keepWhere (maskAndNot (Double2::everyLane(), isShort), Double2 (first.fromBeyond, second.fromBeyond));
    return maskAndNot (Double2::everyLane(), atLeast (abs (root - start) - limit, 0.0));
}


namespace diodeSolving
{
    /** The safe distances for each eighth of an octave of the resistor share from 2^-6 to 1 (the
        first also for every share below it). Found for the feedback form by trying roots every
        0.5 mV at 31 resistances across its table's range and starts in steps of 0.1 mV on both
        sides, until the first start from which the solver missed the root by more than 1e-11 V:
        each entry lies 5 % inside the least such distance for any root whose share is in its
        range or up to 1 % below it (the share is taken near the root, not at the root itself). */
    constexpr int shareEntriesPerOctave = 8, leastShareOctave = -6;
    constexpr size_t shareEntryCount = shareEntriesPerOctave * -leastShareOctave;
    extern const std::array<SafeDistances, shareEntryCount> safeDistancesByResistorShare;
}

/** Each lane's safe distances for a root of a pair with the feedback diodes' slope voltage (or within a
    fraction of a percent of it) in parallel with, or driven through, a resistor, by the
    resistor's share of the network's slope at the root: g / (g + the pair's slope), near 1 where
    the network is nearly linear and small where the pair clips. Past the knee the solver's steps
    follow the pair, so the distances depend on the resistance and the root only through the
    share; the least distances that fail grow with it, from 0.096 V and 0.120 V deep in clipping. */
inline std::array<const SafeDistances*, 2> safeDistancesForResistorShares (Double2 resistorShares) noexcept
{
    using namespace diodeSolving;
    std::array<std::int64_t, 2> slots;
    Double2 across;
    octaveSlots<shareEntriesPerOctave, leastShareOctave> (resistorShares, slots, across);
    const auto entryAt = [] (std::int64_t slot) {
        return &safeDistancesByResistorShare[static_cast<size_t> (std::clamp<std::int64_t> (slot, 0, static_cast<std::int64_t> (shareEntryCount) - 1))];
    };
    return { entryAt (slots[0]), entryAt (slots[1]) };
}

/** The same for one share. */
inline const SafeDistances& safeDistancesForResistorShare (double resistorShare) noexcept
{
    return *safeDistancesForResistorShares (Double2 (resistorShare))[0];
}

/** The Bridge pair's safe distances through its 1 kOhm, by the root: at least 0.06 V from beyond
    and 0.09 V from short of it, and near zero, where the circuit is nearly linear and Newton's
    steps land at once, up to 0.19 V and 0.25 V less the root's magnitude. Found by trying roots
    and starts in steps of 0.5 mV; each bound lies 5 % or more inside the least distance that
    failed in its range (away from zero, 0.072 V from beyond and 0.110 V from short of the root),
    and a test tries them out to their edges. */
inline SafeDistances bridgeSafeDistances (double root, double) noexcept
{
    const double magnitude = std::abs (root);
    return { std::max (0.06, 0.19 - magnitude), std::max (0.09, 0.25 - magnitude) };
}

/** Rail's pair, whose slope voltage lies within 0.2 % of the feedback diodes', by the resistor's
    share. */
inline SafeDistances railSafeDistances (double, double resistorShare) noexcept { return safeDistancesForResistorShare (resistorShare); }
