/*
 * Each function turns its frequency into an angle per sample, builds the raw coefficients from
 * that angle's sine and cosine, and divides them by a0. Nothing is stored or checked: the
 * frequency must lie between 0 and half the rate, and q above 0. Past half the rate the sine turns
 * negative, which can push the poles outside the unit circle.
 */
#include "dsp/voicing/BiquadDesigners.h"

#include <cmath>

namespace
{
    constexpr double sqrtTwo = 1.4142135623730950488;

    // The square root of the linear gain, because the formulas below apply it twice: 12 dB gives
    // about 1.995, whose square is the full gain of about 3.98.
    double shelfAmplitude (double gainDb) noexcept { return std::pow (10.0, gainDb / 40.0); }
}

BiquadCoefficients designLowPass (double rate, double frequency, double q) noexcept
{
    BiquadCoefficients filter;
    const double w = twoPi * frequency / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    // The three b terms add up to the same sum as 1 + a1 + a2, so the gain at 0 Hz is exactly 1.
    filter.b0 = (1.0 - cosW) / 2.0 / a0;
    filter.b1 = (1.0 - cosW) / a0;
    filter.b2 = filter.b0;
    filter.a1 = -2.0 * cosW / a0;
    filter.a2 = (1.0 - alpha) / a0;
    return filter;
}

BiquadCoefficients designHighPass (double rate, double frequency, double q) noexcept
{
    BiquadCoefficients filter;
    const double w = twoPi * frequency / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    filter.b0 = (1.0 + cosW) / 2.0 / a0;
    // The minus sign makes the b terms cancel at 0 Hz, so DC is blocked.
    filter.b1 = -(1.0 + cosW) / a0;
    filter.b2 = filter.b0;
    filter.a1 = -2.0 * cosW / a0;
    filter.a2 = (1.0 - alpha) / a0;
    return filter;
}

BiquadCoefficients designPeaking (double rate, double frequency, double q, double gainDb) noexcept
{
    BiquadCoefficients filter;
    const double a = shelfAmplitude (gainDb);
    const double w = twoPi * frequency / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // Alpha is divided by the gain here and multiplied by it in b0 and b2, so the centre reaches a
    // squared. At 0 dB the two sides are equal and the signal passes unchanged.
    const double a0 = 1.0 + alpha / a;
    filter.b0 = (1.0 + alpha * a) / a0;
    filter.b1 = -2.0 * cosW / a0;
    filter.b2 = (1.0 - alpha * a) / a0;
    filter.a1 = filter.b1;
    filter.a2 = (1.0 - alpha / a) / a0;
    return filter;
}

BiquadCoefficients designLowShelf (double rate, double frequency, double gainDb) noexcept
{
    BiquadCoefficients filter;
    const double a = shelfAmplitude (gainDb);
    const double w = twoPi * frequency / rate;
    const double cosW = std::cos (w);
    // At a slope of 1 the width no longer depends on the gain, which leaves only the root of two.
    const double alpha = std::sin (w) / 2.0 * sqrtTwo;
    const double beta = 2.0 * std::sqrt (a) * alpha;
    const double a0 = (a + 1.0) + (a - 1.0) * cosW + beta;
    filter.b0 = a * ((a + 1.0) - (a - 1.0) * cosW + beta) / a0;
    filter.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW) / a0;
    filter.b2 = a * ((a + 1.0) - (a - 1.0) * cosW - beta) / a0;
    filter.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cosW) / a0;
    filter.a2 = ((a + 1.0) + (a - 1.0) * cosW - beta) / a0;
    return filter;
}

BiquadCoefficients designHighShelf (double rate, double frequency, double gainDb) noexcept
{
    BiquadCoefficients filter;
    const double a = shelfAmplitude (gainDb);
    const double w = twoPi * frequency / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / 2.0 * sqrtTwo;
    const double beta = 2.0 * std::sqrt (a) * alpha;
    // The low shelf with the cosine's sign flipped: a squared now applies at half the rate, and 0
    // Hz stays at 1.
    const double a0 = (a + 1.0) - (a - 1.0) * cosW + beta;
    filter.b0 = a * ((a + 1.0) + (a - 1.0) * cosW + beta) / a0;
    filter.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW) / a0;
    filter.b2 = a * ((a + 1.0) + (a - 1.0) * cosW - beta) / a0;
    filter.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW) / a0;
    filter.a2 = ((a + 1.0) - (a - 1.0) * cosW - beta) / a0;
    return filter;
}
