#include "ResonatorBank.h"

#include <algorithm>

#if CINDERHAUL_WIDE_LANES
 #include <immintrin.h>
#endif

ResonatorBank::ResonatorBank() noexcept : useWideLanes (processorHasWideLanes())
{
}

void ResonatorBank::setCount (int newCount) noexcept
{
    count = std::clamp (newCount, 0, maxEntries);
    for (auto* values : { &b0, &a1, &a2, &weight })
        std::fill (values->begin() + 2 * count, values->end(), 0.0);
}

void ResonatorBank::setEntry (int index, double newB0, double newA1, double newA2, double newWeight) noexcept
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (maxEntries))
        return;
    const auto at = static_cast<size_t> (2 * index);
    for (size_t channel = 0; channel < 2; ++channel)
    {
        b0[at + channel] = newB0;
        a1[at + channel] = newA1;
        a2[at + channel] = newA2;
        weight[at + channel] = newWeight;
    }
}

void ResonatorBank::clear() noexcept
{
    s1 = {};
    s2 = {};
}

Double2 ResonatorBank::processNarrow (Double2 x) noexcept
{
    // Two running sums, so the additions of neighbouring entries do not wait on each other.
    Double2 evenSum, oddSum;
    for (int entry = 0; entry < count; ++entry)
    {
        const auto at = static_cast<size_t> (2 * entry);
        const auto coeffB0 = Double2::loadAt (b0.data() + at);
        const auto y = coeffB0 * x + Double2::loadAt (s1.data() + at);
        (Double2::loadAt (s2.data() + at) - Double2::loadAt (a1.data() + at) * y).storeAt (s1.data() + at);
        ((-coeffB0) * x - Double2::loadAt (a2.data() + at) * y).storeAt (s2.data() + at);
        auto& sum = (entry & 1) == 0 ? evenSum : oddSum;
        sum = sum + y * Double2::loadAt (weight.data() + at);
    }
    return evenSum + oddSum;
}

#if CINDERHAUL_WIDE_LANES
namespace
{
    /** One register of two entries: steps their states and adds their weighted outputs to `sum`. */
    CINDERHAUL_WIDE_TARGET inline __m256d runEntryPair (ResonatorBank& bank, size_t at, __m256d x, __m256d sum) noexcept
    {
        const __m256d bx = _mm256_mul_pd (_mm256_loadu_pd (bank.b0.data() + at), x);
        const __m256d y = _mm256_add_pd (bx, _mm256_loadu_pd (bank.s1.data() + at));
        const __m256d state2 = _mm256_loadu_pd (bank.s2.data() + at);
        _mm256_storeu_pd (bank.s1.data() + at, _mm256_fnmadd_pd (_mm256_loadu_pd (bank.a1.data() + at), y, state2));
        _mm256_storeu_pd (bank.s2.data() + at, _mm256_fnmsub_pd (_mm256_loadu_pd (bank.a2.data() + at), y, bx));
        return _mm256_fmadd_pd (_mm256_loadu_pd (bank.weight.data() + at), y, sum);
    }
}

CINDERHAUL_WIDE_TARGET Double2 ResonatorBank::processWide (Double2 drive) noexcept
{
    // Entries 2k and 2k+1 share a register: lanes [2k left, 2k right, 2k+1 left, 2k+1 right]. An
    // odd count ends in a zeroed entry, which adds exactly nothing. Two running sums, so
    // neighbouring pairs do not wait on each other.
    const __m256d x = _mm256_insertf128_pd (_mm256_castpd128_pd256 (drive.v), drive.v, 1);
    __m256d evenSum = _mm256_setzero_pd(), oddSum = _mm256_setzero_pd();
    const int pairs = (count + 1) / 2;
    int pair = 0;
    for (; pair + 1 < pairs; pair += 2)
    {
        evenSum = runEntryPair (*this, static_cast<size_t> (4 * pair), x, evenSum);
        oddSum = runEntryPair (*this, static_cast<size_t> (4 * pair + 4), x, oddSum);
    }
    if (pair < pairs)
        evenSum = runEntryPair (*this, static_cast<size_t> (4 * pair), x, evenSum);

    const __m256d total = _mm256_add_pd (evenSum, oddSum);
    return _mm_add_pd (_mm256_castpd256_pd128 (total), _mm256_extractf128_pd (total, 1));
}
#else
Double2 ResonatorBank::processWide (Double2 drive) noexcept
{
    return processNarrow (drive);
}
#endif
