#pragma once

#include "dsp/lanes/Double2.h"
#include "dsp/lanes/SmallExponentials.h"
#include "dsp/voicing/Voicing.h"

#include <algorithm>

/** The chuff: a cycle of two decaying pulses, the second weaker and 0.37 of a cycle later, at a
    rate that rises and falls with the supply. It runs in every mode, so its phase carries on
    across mode changes; only Rail listens, where it gates how hard the resonances are struck.

    Cost per oversampled sample: a phase step; in Rail the two pulses, carried from sample to
    sample by a short series and taken afresh with one two-lane exp at the cycle's jumps. */
class Chuff
{
public:
    void prepare (double oversampledRate) noexcept
    {
        setRate (oversampledRate);
        reset();
    }

    /** Another time step; the state goes on where it stands. */
    void setRate (double oversampledRate) noexcept { period = 1.0 / oversampledRate; }

    void reset() noexcept
    {
        phase = envelope = 0.0;
        pulsesCarried = false;
    }

    /** One oversampled sample, at the supply's cube root; returns how hard the resonances are
        struck: in Rail the pulses' envelope, made deeper by the draft, elsewhere 1. */
    double step (double supplyCubeRoot, bool gatesTheRing, double draft) noexcept
    {
        using namespace voicing;
        rate = supplyCubeRoot * chuffRateAtRest;

        phase = rate * period + phase;
        if (phase >= 1.0)
            phase -= 1.0;

        // Only Rail listens to the pulses, so the other modes skip shaping them.
        if (! gatesTheRing)
        {
            pulsesCarried = false;
            return 1.0;
        }

        // Each pulse decays over chuffPulseDecaySeconds: its exponent is the time since it, in
        // seconds (the phase since it over the rate), over that.
        const double sinceSecond = phase >= secondPulseOffset ? phase - secondPulseOffset : phase + (1.0 - secondPulseOffset);
        const auto exponents = Double2 (-phase, -sinceSecond) * (1.0 / (rate * chuffPulseDecaySeconds));

        // Between the jumps at the cycle's start and at the second pulse the exponents fall by
        // about the sample period over the decay time per sample (1/3456 at 48 kHz), so the pulses
        // follow them by a small factor.
        const auto moved = exponents - pulseExponents;
        if (pulsesCarried && ! anyLane (atLeast (abs (moved), verySmallExponent)))
            pulses = pulses * expOfVerySmall (moved);
        else
            pulses = inlineExp (exponents);
        pulseExponents = exponents;
        pulsesCarried = true;
        envelope = std::max (secondPulseLevel * pulses.second(), pulses.first());

        const double depth = chuffGateDepth (draft);
        return envelope * depth + (1.0 - depth);
    }

    double currentPhase() const noexcept { return phase; }
    double currentRate() const noexcept { return rate; }
    double currentEnvelope() const noexcept { return envelope; }

private:
    double period = 1.0 / 176400.0;
    double phase = 0.0;
    double rate = 3.0;   // cycles per second
    double envelope = 0.0;
    Double2 pulseExponents;   // the two pulses' exponents at the last sample, and their exp:
    Double2 pulses;           // between the cycle's jumps they are carried, not recomputed
    bool pulsesCarried = false;
};
