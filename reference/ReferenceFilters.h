/*
 * Provides double-precision filters and two Newton solvers for diode circuits, working on one
 * sample per call. The filters hold their history in two slots indexed by channel, so channel must
 * be 0 or 1 and a channel's samples must come in time order. The solvers use a history array the
 * caller owns, where the last voltage found is the first guess for the next sample.
 */
#pragma once

#include "dsp/voicing/BiquadDesigners.h"
#include "dsp/voicing/DiodePairs.h"

#include <algorithm>
#include <array>
#include <cmath>

/** One channel at a time, exactly as the formulas read: the filters and diode solvers of the
    reference engine that the shipped, two-lane engine is checked against. */
namespace reference
{
    struct OnePole
    {
        double coeff = 0.0;
        std::array<double, 2> state {};

        /* A corner of 1000 at a rate of 48000 gives 1 - exp (-0.1309), about 0.123 of the
           remaining distance per sample. */
        void setCorner (double frequency, double rate) noexcept { coeff = 1.0 - std::exp (-twoPi * frequency / rate); }

        double lowPass (double x, int channel) noexcept
        {
            auto& s = state[static_cast<size_t> (channel)];
            s += (x - s) * coeff;
            return s;
        }

        /* This advances the same state as lowPass, so calling both for one sample would step the
           filter twice. */
        double lowCut (double x, int channel) noexcept { return x - lowPass (x, channel); }
        void clear() noexcept { state = {}; }
    };

    struct Biquad : BiquadCoefficients
    {
        std::array<double, 2> s1 {}, s2 {};

        void setCoefficients (const BiquadCoefficients& designed) noexcept { static_cast<BiquadCoefficients&> (*this) = designed; }

        double process (double x, int channel) noexcept
        {
            const auto k = static_cast<size_t> (channel);
            const double y = b0 * x + s1[k];
            /* s1 takes in the s2 of the previous sample, so it must be updated before s2 is
               overwritten. */
            s1[k] = b1 * x - a1 * y + s2[k];
            s2[k] = b2 * x - a2 * y;
            return y;
        }

        void clear() noexcept { s1 = {}; s2 = {}; }
    };

    /* A biquad whose middle input coefficient is zero and whose last is -b0, so a constant input
       fades to nothing once the filter has settled. */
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

    /* Finds the v at which the resistor's current, (input - v) / seriesResistance, equals the net
       diode current. */
    inline double solveSeriesDiodes (std::array<double, 2>& state, int channel, double input, double seriesResistance,
                                     const DiodePair& pair) noexcept
    {
        using namespace voicing;
        auto& stored = state[static_cast<size_t> (channel)];
        double v = stored;
        for (int step = 0; step < diodeNewtonSteps; ++step)
        {
            const double e = std::exp (v / pair.slopeVoltage);
            const double forward = pair.forwardCurrent * e;
            const double reverse = (1.0 / e) * pair.reverseCurrent;
            const double f = (input - v) / seriesResistance - (forward - reverse);
            const double slope = (-1.0 / seriesResistance) - (reverse + forward) / pair.slopeVoltage;
            /* The exponential can throw a Newton step far off, so the length of one step is
               limited. */
            const double delta = std::clamp (f / slope, -diodeStepLimit, diodeStepLimit);
            v -= delta;
            if (std::abs (delta) < diodeSettledStep)
                break;
        }
        stored = std::clamp (v, -diodeVoltageLimit, diodeVoltageLimit);
        return stored;
    }

    /* Here the current is given, and the resistor's share v / feedbackResistance plus the diodes'
       share must add up to it. */
    inline double solveFeedbackDiodes (std::array<double, 2>& state, int channel, double current,
                                       double feedbackResistance) noexcept
    {
        using namespace voicing;
        auto& stored = state[static_cast<size_t> (channel)];
        double v = stored;
        const double conductance = 1.0 / feedbackResistance;
        for (int step = 0; step < diodeNewtonSteps; ++step)
        {
            const double e = std::exp (v / feedbackDiodeSlope);
            const double reverse = (1.0 / e) * feedbackDiodeCurrent;
            const double forward = e * feedbackDiodeCurrent;
            const double f = (forward - reverse) + v * conductance - current;
            const double slope = (reverse + forward) / feedbackDiodeSlope + conductance;
            const double delta = std::clamp (f / slope, -diodeStepLimit, diodeStepLimit);
            v -= delta;
            if (std::abs (delta) < diodeSettledStep)
                break;
        }
        stored = std::clamp (v, -diodeVoltageLimit, diodeVoltageLimit);
        return stored;
    }
}
