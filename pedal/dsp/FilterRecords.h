#pragma once

#include <array>
#include <cmath>

/** The engine's small recursive filters. Each keeps one state per processed channel (0 or 1);
    coefficients are shared by both channels. All arithmetic is double precision. */

constexpr double twoPi = 6.283185307179586476925286766559;

/** One-pole low-pass: state += (x - state) * coeff. Used as a low cut by taking x - state. */
struct OnePole
{
    double coeff = 0.0;
    std::array<double, 2> state {};

    /** Corner frequency f at the given rate: coeff = 1 - exp(-2 pi f / rate). */
    void setCorner (double frequency, double rate) noexcept { coeff = 1.0 - std::exp (-twoPi * frequency / rate); }

    double lowPass (double x, int channel) noexcept
    {
        auto& s = state[static_cast<size_t> (channel)];
        s += (x - s) * coeff;
        return s;
    }

    double lowCut (double x, int channel) noexcept { return x - lowPass (x, channel); }

    void clear() noexcept { state = {}; }
};

/** Biquad in transposed direct form II, normalised so that a0 = 1:
    y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    std::array<double, 2> s1 {}, s2 {};

    double process (double x, int channel) noexcept
    {
        const auto k = static_cast<size_t> (channel);
        const double y = b0 * x + s1[k];
        s1[k] = b1 * x - a1 * y + s2[k];
        s2[k] = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = {}; s2 = {}; }
};

/** Band-pass biquad with b1 = 0 and b2 = -b0, so only three coefficients:
    y = b0 x + s1;  s1 = s2 - a1 y;  s2 = -b0 x - a2 y. */
struct Resonator
{
    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
    std::array<double, 2> s1 {}, s2 {};

    double process (double x, int channel) noexcept
    {
        const auto k = static_cast<size_t> (channel);
        const double y = b0 * x + s1[k];
        s1[k] = s2[k] - a1 * y;
        s2[k] = (-b0) * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = {}; s2 = {}; }
};
