#pragma once

#include "FilterRecords.h"

/** The Audio EQ Cookbook biquads with a0 divided out, at sample rate `rate`. Each fills the five
    coefficients of a Biquad and leaves any filter state alone. Shelves have a slope of 1. */
void designLowPass (BiquadCoefficients& filter, double rate, double frequency, double q) noexcept;
void designHighPass (BiquadCoefficients& filter, double rate, double frequency, double q) noexcept;
void designPeaking (BiquadCoefficients& filter, double rate, double frequency, double q, double gainDb) noexcept;
void designLowShelf (BiquadCoefficients& filter, double rate, double frequency, double gainDb) noexcept;
void designHighShelf (BiquadCoefficients& filter, double rate, double frequency, double gainDb) noexcept;
