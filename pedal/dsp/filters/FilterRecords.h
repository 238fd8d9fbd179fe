#pragma once

#include "dsp/lanes/Double2.h"
#include "dsp/voicing/BiquadDesigners.h"

#include <array>
#include <cmath>

/** The engine's small recursive filters. Each keeps one state per processed channel (0 and 1)
    and runs both channels together; the coefficients are shared. All in double precision. */

/** One-pole low-pass: state += (x - state) * coeff. Used as a low cut by taking x - state. */
struct OnePole
{
    double coeff = 0.0;
    std::array<double, 2> state {};

    /** Corner frequency f at the given rate: coeff = 1 - exp(-2 pi f / rate). */
    void setCorner (double frequency, double rate) noexcept
    {
        coeff = 1.0 - std::exp (-twoPi * frequency / rate);
        coeffInLanes = Double2 (coeff);
    }

    Double2 lowPass (Double2 x) noexcept
    {
        auto s = Double2::load (state);
        s = s + (x - s) * coeffInLanes;
        s.store (state);
        return s;
    }

    Double2 lowCut (Double2 x) noexcept { return x - lowPass (x); }

    void clear() noexcept { state = {}; }

private:
    Double2 coeffInLanes;   // kept in both lanes, so running the filter needs no shuffle
};

/** Biquad in transposed direct form II:
    y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y. */
struct Biquad
{
    BiquadCoefficients coefficients;
    std::array<double, 2> s1 {}, s2 {};

    void setCoefficients (const BiquadCoefficients& newCoefficients) noexcept
    {
        coefficients = newCoefficients;
        b0 = Double2 (coefficients.b0);
        b1 = Double2 (coefficients.b1);
        b2 = Double2 (coefficients.b2);
        a1 = Double2 (coefficients.a1);
        a2 = Double2 (coefficients.a2);
    }

    Double2 process (Double2 x) noexcept
    {
        const auto y = b0 * x + Double2::load (s1);
        // Summed in this order, each state takes two fused steps rather than three.
        (b1 * x + Double2::load (s2) - a1 * y).store (s1);
        (b2 * x - a2 * y).store (s2);
        return y;
    }

    void clear() noexcept { s1 = {}; s2 = {}; }

private:
    Double2 b0 { 1.0 }, b1, b2, a1, a2;   // the coefficients in both lanes
};
