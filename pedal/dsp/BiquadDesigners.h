#pragma once

#include "FilterRecords.h"

/** The Audio EQ Cookbook biquads with a0 divided out, at sample rate `rate`: the five coefficients,
    for Biquad::setCoefficients. Shelves have a slope of 1. */
BiquadCoefficients designLowPass (double rate, double frequency, double q) noexcept;
BiquadCoefficients designHighPass (double rate, double frequency, double q) noexcept;
BiquadCoefficients designPeaking (double rate, double frequency, double q, double gainDb) noexcept;
BiquadCoefficients designLowShelf (double rate, double frequency, double gainDb) noexcept;
BiquadCoefficients designHighShelf (double rate, double frequency, double gainDb) noexcept;
