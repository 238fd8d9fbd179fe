#pragma once

#include <array>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define CINDERHAUL_SSE2 1
 #if CINDERHAUL_HAVE_SLEEF
  #include <sleef.h>
 #endif
#else
 #define CINDERHAUL_SSE2 0
#endif

/** Two doubles, one per channel. The engine runs the same steps on the same coefficients for
    both channels, so it keeps them side by side in one SSE2 register (baseline on x86-64) and
    does every step for both at once. The arithmetic is plain IEEE double, lane by lane, so each
    lane computes exactly what a one-channel loop would; only exp and tanh come from a
    vectorised library when the build has it (SLEEF: exp within 1 ulp, tanh within 3.5 ulp). */
struct Double2
{
#if CINDERHAUL_SSE2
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

    friend Double2 exp (Double2 a) noexcept
    {
   #if CINDERHAUL_HAVE_SLEEF
        return Sleef_expd2_u10 (a.v);
   #else
        return { std::exp (a.first()), std::exp (a.second()) };
   #endif
    }

    friend Double2 tanh (Double2 a) noexcept
    {
   #if CINDERHAUL_HAVE_SLEEF
        return Sleef_tanhd2_u35 (a.v);
   #else
        return { std::tanh (a.first()), std::tanh (a.second()) };
   #endif
    }
#else
    double a = 0.0, b = 0.0;

    Double2() noexcept = default;
    explicit Double2 (double both) noexcept : a (both), b (both) {}
    Double2 (double first, double second) noexcept : a (first), b (second) {}

    static Double2 load (const std::array<double, 2>& pair) noexcept { return { pair[0], pair[1] }; }
    static Double2 loadAt (const double* pair) noexcept { return { pair[0], pair[1] }; }
    static Double2 everyLane() noexcept { return { 1.0, 1.0 }; }
    void store (std::array<double, 2>& pair) const noexcept { pair = { a, b }; }
    void storeAt (double* pair) const noexcept { pair[0] = a; pair[1] = b; }

    double first() const noexcept { return a; }
    double second() const noexcept { return b; }

    friend Double2 operator+ (Double2 x, Double2 y) noexcept { return { x.a + y.a, x.b + y.b }; }
    friend Double2 operator- (Double2 x, Double2 y) noexcept { return { x.a - y.a, x.b - y.b }; }
    friend Double2 operator* (Double2 x, Double2 y) noexcept { return { x.a * y.a, x.b * y.b }; }
    friend Double2 operator/ (Double2 x, Double2 y) noexcept { return { x.a / y.a, x.b / y.b }; }
    friend Double2 operator- (Double2 x) noexcept { return { -x.a, -x.b }; }

    friend Double2 abs (Double2 x) noexcept { return { std::abs (x.a), std::abs (x.b) }; }
    friend Double2 min (Double2 x, Double2 y) noexcept { return { y.a < x.a ? y.a : x.a, y.b < x.b ? y.b : x.b }; }
    friend Double2 max (Double2 x, Double2 y) noexcept { return { x.a < y.a ? y.a : x.a, x.b < y.b ? y.b : x.b }; }

    friend Double2 atLeast (Double2 x, double limit) noexcept { return { x.a >= limit ? 1.0 : 0.0, x.b >= limit ? 1.0 : 0.0 }; }
    friend Double2 maskAnd (Double2 x, Double2 y) noexcept { return { x.a * y.a, x.b * y.b }; }
    friend Double2 maskAndNot (Double2 x, Double2 y) noexcept { return { x.a * (1.0 - y.a), x.b * (1.0 - y.b) }; }
    friend bool anyLane (Double2 mask) noexcept { return mask.a != 0.0 || mask.b != 0.0; }

    friend Double2 exp (Double2 x) noexcept { return { std::exp (x.a), std::exp (x.b) }; }
    friend Double2 tanh (Double2 x) noexcept { return { std::tanh (x.a), std::tanh (x.b) }; }
#endif

    friend Double2 operator+ (Double2 a, double b) noexcept { return a + Double2 (b); }
    friend Double2 operator- (Double2 a, double b) noexcept { return a - Double2 (b); }
    friend Double2 operator* (Double2 a, double b) noexcept { return a * Double2 (b); }
    friend Double2 operator/ (Double2 a, double b) noexcept { return a / Double2 (b); }
    friend Double2 operator* (double a, Double2 b) noexcept { return Double2 (a) * b; }
    friend Double2 operator- (double a, Double2 b) noexcept { return Double2 (a) - b; }
    friend Double2 operator/ (double a, Double2 b) noexcept { return Double2 (a) / b; }

    friend Double2 clamp (Double2 x, double low, double high) noexcept { return min (max (x, Double2 (low)), Double2 (high)); }

    /** The lanes of `step` where the mask is set, zero elsewhere. */
    friend Double2 keepWhere (Double2 mask, Double2 step) noexcept
    {
   #if CINDERHAUL_SSE2
        return _mm_and_pd (mask.v, step.v);
   #else
        return { mask.a != 0.0 ? step.a : 0.0, mask.b != 0.0 ? step.b : 0.0 };
   #endif
    }
};
