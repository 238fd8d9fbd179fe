#pragma once

constexpr double twoPi = 6.283185307179586476925286766559;

/** The five coefficients of a biquad, normalised so that a0 = 1. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The Audio EQ Cookbook biquads with a0 divided out, at sample rate `rate`: the five coefficients,
    for Biquad::setCoefficients. Shelves have a slope of 1. */
BiquadCoefficients designLowPass (double rate, double frequency, double q) noexcept;
BiquadCoefficients designHighPass (double rate, double frequency, double q) noexcept;
BiquadCoefficients designPeaking (double rate, double frequency, double q, double gainDb) noexcept;
BiquadCoefficients designLowShelf (double rate, double frequency, double gainDb) noexcept;
BiquadCoefficients designHighShelf (double rate, double frequency, double gainDb) noexcept;
