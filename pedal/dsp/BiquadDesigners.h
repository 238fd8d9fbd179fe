#pragma once

#include "FilterRecords.h"

/** The Audio EQ Cookbook biquads with a0 divided out, at sample rate `rate`. Each fills the five
    coefficients of a Biquad and leaves its state alone. Shelves have a slope of 1. */
void designLowPass (Biquad& filter, double rate, double frequency, double q) noexcept;
void designHighPass (Biquad& filter, double rate, double frequency, double q) noexcept;
void designPeaking (Biquad& filter, double rate, double frequency, double q, double gainDb) noexcept;
void designLowShelf (Biquad& filter, double rate, double frequency, double gainDb) noexcept;
void designHighShelf (Biquad& filter, double rate, double frequency, double gainDb) noexcept;
