#pragma once

#include <array>
#include <cmath>

// The engine keeps two channels in one SSE2 register throughout. SSE2 is part of x86-64 itself, the
// only processor family the pedal is built for, so there is no copy without it.
#if ! (defined(__SSE2__) || defined(_M_X64))
 #error "The engine needs SSE2: build it for x86-64."
#endif
#include <emmintrin.h>

/** Two doubles, one per channel. The engine runs the same steps on the same coefficients for
    both channels, so it keeps them side by side in one SSE2 register (baseline on x86-64) and
    does every step for both at once. The arithmetic is plain IEEE double, lane by lane, so each
    lane computes exactly what a one-channel loop would; exp and tanh are computed here, inline
    (within an ulp or two), because a library call in the per-sample loop makes the compiler save
    every live register around it. */
struct Double2
{
    __m128d v;

    Double2() noexcept : v (_mm_setzero_pd()) {}
    Double2 (__m128d value) noexcept : v (value) {}
    explicit Double2 (double both) noexcept : v (_mm_set1_pd (both)) {}
    Double2 (double first, double second) noexcept : v (_mm_setr_pd (first, second)) {}

    static Double2 load (const std::array<double, 2>& pair) noexcept { return _mm_loadu_pd (pair.data()); }
    static Double2 loadAt (const double* pair) noexcept { return _mm_loadu_pd (pair); }
    /** A mask with every lane set. */
    static Double2 everyLane() noexcept { return _mm_castsi128_pd (_mm_set1_epi32 (-1)); }
    void store (std::array<double, 2>& pair) const noexcept { _mm_storeu_pd (pair.data(), v); }
    void storeAt (double* pair) const noexcept { _mm_storeu_pd (pair, v); }

    double first() const noexcept { return _mm_cvtsd_f64 (v); }
    double second() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept { return _mm_add_pd (a.v, b.v); }
    friend Double2 operator- (Double2 a, Double2 b) noexcept { return _mm_sub_pd (a.v, b.v); }
    friend Double2 operator* (Double2 a, Double2 b) noexcept { return _mm_mul_pd (a.v, b.v); }
    friend Double2 operator/ (Double2 a, Double2 b) noexcept { return _mm_div_pd (a.v, b.v); }
    friend Double2 operator- (Double2 a) noexcept { return _mm_xor_pd (a.v, _mm_set1_pd (-0.0)); }

    friend Double2 abs (Double2 a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a.v); }
    /** Lane-wise min and max with std::min/std::max semantics when no lane is NaN. */
    friend Double2 min (Double2 a, Double2 b) noexcept { return _mm_min_pd (a.v, b.v); }
    friend Double2 max (Double2 a, Double2 b) noexcept { return _mm_max_pd (a.v, b.v); }

    /** Lanes of a whose magnitude is at least the limit: all bits set, else zero. */
    friend Double2 atLeast (Double2 a, double limit) noexcept { return _mm_cmpge_pd (a.v, _mm_set1_pd (limit)); }
    friend Double2 maskAnd (Double2 a, Double2 b) noexcept { return _mm_and_pd (a.v, b.v); }
    /** Lanes set in a and clear in b. */
    friend Double2 maskAndNot (Double2 a, Double2 b) noexcept { return _mm_andnot_pd (b.v, a.v); }
    friend bool anyLane (Double2 mask) noexcept { return _mm_movemask_pd (mask.v) != 0; }
    /** Lanes of a below the limit: all bits set, else zero (zero for NaN). */
    friend Double2 below (Double2 a, double limit) noexcept { return _mm_cmplt_pd (a.v, _mm_set1_pd (limit)); }
    friend bool everyLaneOf (Double2 mask) noexcept { return _mm_movemask_pd (mask.v) == 3; }
    /** Lanes where a equals b: all bits set, else zero. */
    friend Double2 equalTo (Double2 a, Double2 b) noexcept { return _mm_cmpeq_pd (a.v, b.v); }
    /** The lanes of a where the mask is set, of b elsewhere. */
    friend Double2 choose (Double2 mask, Double2 a, Double2 b) noexcept { return _mm_or_pd (_mm_and_pd (mask.v, a.v), _mm_andnot_pd (mask.v, b.v)); }
    /** Each lane rounded towards zero, as integers and as doubles; the lanes must lie within int's range. */
    friend Double2 truncate (Double2 a, std::array<int, 2>& integers) noexcept
    {
        const auto truncated = _mm_cvttpd_epi32 (a.v);
        integers[0] = _mm_cvtsi128_si32 (truncated);
        integers[1] = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (truncated, 1));
        return _mm_cvtepi32_pd (truncated);
    }
    /** a's magnitudes with b's signs. */
    friend Double2 withSignsOf (Double2 a, Double2 b) noexcept
    {
        const auto signBit = _mm_set1_pd (-0.0);
        return _mm_or_pd (_mm_andnot_pd (signBit, a.v), _mm_and_pd (signBit, b.v));
    }

    /** tanh x = 1 - 2 / (e^2|x| + 1), with the sign of x put back. Inline, because the circuits
        call it for every sample and a library call makes the compiler save every live register
        around it. Its error is within a few ulps of 1 in absolute terms (for tiny x that is more
        than a library tanh's relative error, but the circuits scale tanh by constants and add it
        to other signals, where the absolute error is what counts); tanh 0 is exactly 0, beyond
        |x| = 20 it is exactly +-1, and NaN stays NaN. */
    friend Double2 tanh (Double2 x) noexcept
    {
        const auto signBit = _mm_set1_pd (-0.0);
        const auto magnitude = min (Double2 (20.0), abs (x));   // NaN passes through min's second operand
        const auto growth = inlineExp (magnitude + magnitude);
        const auto t = 1.0 - 2.0 / (growth + 1.0);
        return _mm_or_pd (t.v, _mm_and_pd (x.v, signBit));
    }

    /** e^y for |y| <= 700, inline where a library call would make the compiler save every live
        register around it: y = k ln2 + r with |r| <= ln2 / 2, e^r from its series to r^13 (the
        first term left out is below 5e-18 of the result), times 2^k built in the exponent bits. */
    friend Double2 inlineExp (Double2 y) noexcept
    {
        constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52: adding it rounds to an integer
        constexpr double ln2High = 6.93147180369123816490e-01, ln2Low = 1.90821492927058770002e-10;
        const auto shifted = y * 1.4426950408889634074 + roundingShift;
        const auto k = shifted - roundingShift;
        const auto r = (y - k * ln2High) - k * ln2Low;
        const auto r2 = r * r;
        const auto r4 = r2 * r2;
        const auto low = (r + 1.0) + r2 * (r * (1.0 / 6.0) + 0.5);
        const auto middle = (r * (1.0 / 120.0) + 1.0 / 24.0) + r2 * (r * (1.0 / 5040.0) + 1.0 / 720.0);
        const auto high = (r * (1.0 / 362880.0) + 1.0 / 40320.0) + r2 * (r * (1.0 / 39916800.0) + 1.0 / 3628800.0);
        const auto highest = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
        const auto series = (low + r4 * middle) + (r4 * r4) * (high + r4 * highest);
        // The low bits of `shifted` hold k; k + 1023 in the exponent field is 2^k.
        const auto powerOfTwo = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted.v), _mm_set1_epi64x (1023)), 52));
        return series * Double2 (powerOfTwo);
    }

    friend Double2 operator+ (Double2 a, double b) noexcept { return a + Double2 (b); }
    friend Double2 operator- (Double2 a, double b) noexcept { return a - Double2 (b); }
    friend Double2 operator* (Double2 a, double b) noexcept { return a * Double2 (b); }
    friend Double2 operator/ (Double2 a, double b) noexcept { return a / Double2 (b); }
    friend Double2 operator* (double a, Double2 b) noexcept { return Double2 (a) * b; }
    friend Double2 operator- (double a, Double2 b) noexcept { return Double2 (a) - b; }
    friend Double2 operator/ (double a, Double2 b) noexcept { return Double2 (a) / b; }

    /** A NaN passes unchanged, so that a fault upstream shows rather than turning into a limit. */
    friend Double2 clamp (Double2 x, double low, double high) noexcept
    {
        // maxpd and minpd give their second operand where either is NaN.
        return _mm_min_pd (_mm_set1_pd (high), _mm_max_pd (_mm_set1_pd (low), x.v));
    }

    /** The lanes of `step` where the mask is set, zero elsewhere. */
    friend Double2 keepWhere (Double2 mask, Double2 step) noexcept { return _mm_and_pd (mask.v, step.v); }
};
