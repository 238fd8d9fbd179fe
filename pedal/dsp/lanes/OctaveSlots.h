#pragma once

#include "dsp/lanes/Double2.h"

#include <array>
#include <cstdint>

/** Where positive values lie on a scale cut into `slotsPerOctave` equal slots per octave (a power
    of two), counted from 2^lowestOctave: each lane's slot, and how far across it the value lies,
    from 0 to 1. A double's exponent counts its octaves and the top bits of its mantissa its slot
    in the octave, so the bits give both at once, where a logarithm and a floor would take far
    longer. A value below 2^lowestOctave gives a negative slot; callers clamp or keep clear. */
template <int slotsPerOctave, int lowestOctave>
inline void octaveSlots (Double2 values, std::array<std::int64_t, 2>& slots, Double2& across) noexcept
{
    static_assert (slotsPerOctave > 0 && (slotsPerOctave & (slotsPerOctave - 1)) == 0, "a whole number of mantissa bits per slot");
    constexpr int slotBits = [] {
        int bits = 0;
        while ((1 << bits) < slotsPerOctave)
            ++bits;
        return bits;
    }();
    constexpr int restBits = 52 - slotBits;   // the mantissa's bits below the slot's
    constexpr std::int64_t firstSlotBits = (std::int64_t { 1023 } + lowestOctave) * slotsPerOctave;

    const auto bits = _mm_castpd_si128 (values.v);
    const auto slot = _mm_sub_epi64 (_mm_srli_epi64 (bits, restBits), _mm_set1_epi64x (firstSlotBits));
    slots[0] = _mm_cvtsi128_si64 (slot);
    slots[1] = _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (slot, slot));
    // The rest of the mantissa, moved up to fill it, with 1's exponent: 1 + how far across.
    const auto rest = _mm_slli_epi64 (_mm_and_si128 (bits, _mm_set1_epi64x ((std::int64_t { 1 } << restBits) - 1)), slotBits);
    across = Double2 (_mm_castsi128_pd (_mm_or_si128 (rest, _mm_castpd_si128 (_mm_set1_pd (1.0))))) - 1.0;
}
