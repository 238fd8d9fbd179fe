/*
 * Tunes and runs a bank of two-pole resonators on a shared stereo drive, giving their weighted sum
 * per sample. build() lays coefficients and gains out per entry and channel, and both process
 * paths read that layout. They also load and store the same states, so successive blocks carry the
 * ringing on whichever path runs. The narrow path takes one entry through the block at a time, the
 * wide path all entries through one sample at a time.
 */
#include "dsp/filters/ResonatorBank.h"

#include <algorithm>

#if CINDERHAUL_WIDE_LANES
 #include <immintrin.h>
#endif

void ResonatorBank::build (const voicing::ResonatorLayout& layout) noexcept
{
    // The count bounds the indices below and picks the case in processWide, so a layout asking for
    // 15 entries is cut to 12 and a negative count gives an empty bank.
    entryCount = std::clamp (layout.count, 0, maxEntries);
    // Clears what a longer previous layout left: going from 6 entries to 5, the sixth still shares
    // a register with the fifth and must have zero gain.
    for (auto* values : { &gain, &a1, &a2 })
        values->fill (0.0);
    for (size_t entry = 0; entry < static_cast<size_t> (entryCount); ++entry)
    {
        const auto& tuned = layout.entries[entry];
        for (size_t channel = 0; channel < 2; ++channel)
        {
            gain[2 * entry + channel] = tuned.weight * tuned.b0;
            a1[2 * entry + channel] = tuned.a1;
            a2[2 * entry + channel] = tuned.a2;
        }
    }
    // The states are scaled by the old b0 and belong to the old poles, so they can't carry over to
    // new coefficients.
    clear();
}

void ResonatorBank::clear() noexcept
{
    s1 = {};
    s2 = {};
}

double ResonatorBank::ringingEnergy() const noexcept
{
    // Gains play no part here: the states are those of the recursion divided by b0, so the figure
    // isn't an output level.
    double energy = 0.0;
    for (const auto* states : { &s1, &s2 })
        for (const double state : *states)
            energy += state * state;
    return energy;
}

void ResonatorBank::processNarrow (const Double2* drive, Double2* sums, int length) noexcept
{
    const auto samples = static_cast<size_t> (length);
    // The entries accumulate into the sums, so these start at zero, and an empty bank gives
    // silence. `drive` must not overlap `sums`, as it is read only after this.
    std::fill (sums, sums + samples, Double2());
    for (int entry = 0; entry < entryCount; ++entry)
    {
        const auto at = static_cast<size_t> (2 * entry);
        const auto entryGain = Double2::loadAt (gain.data() + at), coeffA1 = Double2::loadAt (a1.data() + at),
                   coeffA2 = Double2::loadAt (a2.data() + at);
        auto state1 = Double2::loadAt (s1.data() + at), state2 = Double2::loadAt (s2.data() + at);
        for (size_t i = 0; i < samples; ++i)
        {
            const auto x = drive[i];
            const auto y = x + state1;
            // Takes state2 from the previous sample, so it must come before state2 is replaced.
            // From silence, x = 1 gives y = 1, state1 = -a1 and state2 = -1 - a2.
            state1 = state2 - coeffA1 * y;
            state2 = -x - coeffA2 * y;
            sums[i] = sums[i] + entryGain * y;
        }
        state1.storeAt (s1.data() + at);
        state2.storeAt (s2.data() + at);
    }
}

#if CINDERHAUL_WIDE_LANES
struct ResonatorBank::WidePath
{
    /** Two entries in one register, lanes [first left, first right, second left, second right]. */
    struct EntryPair
    {
        __m256d gain, a1, a2, s1, s2;

        CINDERHAUL_WIDE_TARGET static EntryPair load (const ResonatorBank& bank, size_t at) noexcept
        {
            return { _mm256_loadu_pd (bank.gain.data() + at), _mm256_loadu_pd (bank.a1.data() + at),
                     _mm256_loadu_pd (bank.a2.data() + at), _mm256_loadu_pd (bank.s1.data() + at),
                     _mm256_loadu_pd (bank.s2.data() + at) };
        }

        CINDERHAUL_WIDE_TARGET void storeStates (ResonatorBank& bank, size_t at) const noexcept
        {
            _mm256_storeu_pd (bank.s1.data() + at, s1);
            _mm256_storeu_pd (bank.s2.data() + at, s2);
        }

        /** Steps both entries on x and adds their weighted outputs to the total. */
        CINDERHAUL_WIDE_TARGET __m256d step (__m256d x, __m256d total) noexcept
        {
            const __m256d y = _mm256_add_pd (x, s1);
            // s2 - a1 y, then -a2 y - x; s1 needs the old s2, so it goes first.
            s1 = _mm256_fnmadd_pd (a1, y, s2);
            s2 = _mm256_fnmsub_pd (a2, y, x);
            return _mm256_fmadd_pd (gain, y, total);
        }
    };

    /** A sample's two channels for both entries of a register. */
    CINDERHAUL_WIDE_TARGET static __m256d inBothEntries (Double2 x) noexcept
    {
        // The cast leaves the upper half undefined; the insert fills it.
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (x.v), x.v, 1);
    }

    /** Both entries' outputs added, channel by channel. */
    CINDERHAUL_WIDE_TARGET static Double2 addBothEntries (__m256d outputs) noexcept
    {
        // Lanes [1, 2, 3, 4] give [4, 6].
        return _mm_add_pd (_mm256_castpd256_pd128 (outputs), _mm256_extractf128_pd (outputs, 1));
    }

    /** Every entry in one pass through the block: the states of all of them stay in registers,
        and each sample's steps of the different entries are independent, so they overlap. */
    template <size_t pairs>
    CINDERHAUL_WIDE_TARGET static void runEntryPairs (ResonatorBank& bank, const Double2* drive, Double2* sums, size_t samples) noexcept
    {
        std::array<EntryPair, pairs> entries;
        // A pair spans four doubles, so pair 1 starts at index 4 with entries 2 and 3.
        for (size_t pair = 0; pair < pairs; ++pair)
            entries[pair] = EntryPair::load (bank, 4 * pair);
        for (size_t i = 0; i < samples; ++i)
        {
            const __m256d x = inBothEntries (drive[i]);
            __m256d total = _mm256_setzero_pd();
            for (size_t pair = 0; pair < pairs; ++pair)
                total = entries[pair].step (x, total);
            sums[i] = addBothEntries (total);
        }
        for (size_t pair = 0; pair < pairs; ++pair)
            entries[pair].storeStates (bank, 4 * pair);
    }
};

CINDERHAUL_WIDE_TARGET void ResonatorBank::processWide (const Double2* drive, Double2* sums, int length) noexcept
{
    // Entries past the count are zeroed and add exactly nothing, so the last pair may hold one.
    const auto samples = static_cast<size_t> (length);
    static_assert (maxEntries == 12, "one case per number of pairs");
    // Rounds up to whole pairs: 5 entries run as 3. The default takes 11 and 12, and would drop
    // entries if the maximum grew without new cases.
    switch ((entryCount + 1) / 2)
    {
        case 0: std::fill (sums, sums + samples, Double2()); break;
        case 1: WidePath::runEntryPairs<1> (*this, drive, sums, samples); break;
        case 2: WidePath::runEntryPairs<2> (*this, drive, sums, samples); break;
        case 3: WidePath::runEntryPairs<3> (*this, drive, sums, samples); break;
        case 4: WidePath::runEntryPairs<4> (*this, drive, sums, samples); break;
        case 5: WidePath::runEntryPairs<5> (*this, drive, sums, samples); break;
        default: WidePath::runEntryPairs<6> (*this, drive, sums, samples); break;
    }
}
#else
void ResonatorBank::processWide (const Double2* drive, Double2* sums, int length) noexcept
{
    // Keeps process() valid for either lane width in builds without the wide path.
    processNarrow (drive, sums, length);
}
#endif
