#pragma once

#include "dsp/lanes/Double2.h"

/** e^-u and e^u for small u, from their series: a value that follows a slowly moving exponent
    (a diode's current as its voltage settles, a decaying pulse) is carried from one sample to the
    next by multiplying with these instead of taking a fresh exp each time. Each product rounds
    once, so a carried value drifts by about an ulp per step; callers take a fresh exp whenever
    the exponent jumps. */

/** Largest |u| for which expOfSmall is used: there the first term its series leaves out,
    u^12 / 12!, is below 1.3e-16 of the result (under an ulp), and far less for the small moves
    most callers make. */
constexpr double smallExponent = 1.0 / 4.0;
/** Below this |u| (2^-17) two terms of the series are exact to the last bit: u^3 / 6 stays
    under a third of an ulp of 1. The last step of a converged solve always is. */
constexpr double tinyExponent = 1.0 / 131072.0;

struct ExpPair
{
    Double2 ofMinus, ofPlus;   // e^-u and e^u
};

/** e^-u and e^u for |u| <= smallExponent, from the even and odd halves of their series. */
inline ExpPair expOfSmall (Double2 u) noexcept
{
    const auto u2 = u * u;
    if (! anyLane (atLeast (u2, tinyExponent * tinyExponent)))
    {
        const auto even = u2 * 0.5 + 1.0;
        return { even - u, even + u };
    }
    // Evaluated in three independent pieces (u^0, u^4 and u^8 onwards) rather than one long
    // chain: these values sit on a Newton iteration's critical path, where latency counts.
    const auto u4 = u2 * u2;
    const auto u8 = u4 * u4;
    const auto even = ((u2 * 0.5 + 1.0) + u4 * (u2 * (1.0 / 720.0) + 1.0 / 24.0))
                      + u8 * (u2 * (1.0 / 3628800.0) + 1.0 / 40320.0);
    const auto oddOverU = ((u2 * (1.0 / 6.0) + 1.0) + u4 * (u2 * (1.0 / 5040.0) + 1.0 / 120.0))
                          + u8 * (u2 * (1.0 / 39916800.0) + 1.0 / 362880.0);
    const auto odd = oddOverU * u;
    return { even - odd, even + odd };
}

/** Largest |u| for which expOfVerySmall is used: its series stops at u^5, and the first term it
    leaves out, u^6 / 720, is below 5e-18 of the result. */
constexpr double verySmallExponent = 1.0 / 256.0;

/** e^u alone for |u| <= verySmallExponent: what a value decaying by a small factor per sample
    needs (the chuff's pulses fall by about 1/3000 per sample). */
inline Double2 expOfVerySmall (Double2 u) noexcept
{
    const auto u2 = u * u;
    return (u2 * (u2 * (1.0 / 24.0) + 0.5) + 1.0) + u * (u2 * (u2 * (1.0 / 120.0) + 1.0 / 6.0) + 1.0);
}

/** Largest |u| for which expOfModerate is used: beyond every step a diode solver takes. */
constexpr double moderateExponent = 4.0;

/** e^-u and e^u for |u| <= moderateExponent: the series at u / 16, squared four times. Each
    squaring doubles the relative error, so these are good to about 16 ulps: enough for values a
    Newton iteration only uses to choose its next step, and quicker to reach than a library exp. */
inline ExpPair expOfModerate (Double2 u) noexcept
{
    auto pair = expOfSmall (u * (1.0 / 16.0));
    for (int squaring = 0; squaring < 4; ++squaring)
        pair = { pair.ofMinus * pair.ofMinus, pair.ofPlus * pair.ofPlus };
    return pair;
}
