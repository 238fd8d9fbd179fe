#pragma once

#include "Double2.h"
#include "SmallExponentials.h"

#include <array>

/** An anti-parallel diode pair: saturation currents of the diode conducting for positive and for
    negative voltage, and the slope voltage (emission coefficient times thermal voltage). */
struct DiodePair
{
    double forwardCurrent;
    double reverseCurrent;
    double slopeVoltage;
};

/** Germanium-like and slightly mismatched, so it clips asymmetrically. */
constexpr DiodePair bridgeDiodes { 2e-7, 2.6e-7, 0.033605 };
/** Silicon-like and matched. */
constexpr DiodePair railDiodes { 2.5e-9, 2.5e-9, 0.0452375 };

/** The diodes built into the feedback form. */
constexpr double feedbackDiodeCurrent = 2.52e-9;
constexpr double feedbackDiodeSlope = 0.0452892;

/** What a diode pair's solver keeps between samples: the voltage it found on each channel, and
    e^(V/n) and e^(-V/n) there, so the next solve can start without an exp. One state serves one
    pair. */
struct DiodeState
{
    std::array<double, 2> voltage {};
    std::array<double, 2> grow {}, shrink {};   // e^(V/n) and e^(-V/n), if carried
    bool carried = false;
    int solvesSinceExp = 0;                     // a fresh exp now and then bounds the carried values' drift
};

/* Both solvers work on both channels at once: each channel warm-starts from its previous voltage
   in `state`, takes at most six Newton steps of at most 0.08 V, stops once its own step has
   settled (the other channel may go on), and keeps its result within +-0.9 V. The results are
   stored back in `state`. They are inline because they run for every oversampled sample.

   Cost: each sample's solve waits on the previous one, so its latency is what counts. Newton
   steps mostly move V by little, so e^(V/n) and e^(-V/n) are carried along, from step to step
   and from sample to sample, by multiplying with e^(-dV/n) and e^(dV/n) from a short series
   (squared up for moderate steps); a full two-lane exp and a division are taken only after a step
   too large for that. */

namespace diodeSolving
{
    constexpr int maxNewtonSteps = 6;
    constexpr double maxStepVolts = 0.08;
    /** A lane is done once its step falls below this. Newton's steps shrink quadratically:
        after a step d the next is at most |f''/2f'| d^2, and for these equations |f''/f'| <= 1/n
        (n at least 0.0336 V). So after a step below 2e-5 V the next would be below 6e-9 V: a
        solver that waits for a step under 1e-7 V takes just that one more step, and ends within
        6e-9 V of where this one stops. */
    constexpr double settledStepVolts = 2e-5;
    constexpr double voltageLimit = 0.9;
    /** A quiet signal can go on for ever without a large step; carried values drift by about an
        ulp per step, so every this many solves one starts from a fresh exp. */
    constexpr int solvesBetweenFreshExps = 4096;

    /** The Newton iteration shared by both solvers. `residual (v, grow, shrink)` returns the
        equation's residual and its slope at v, given grow = e^(v/n) and shrink = e^(-v/n). */
    template <typename Residual>
    inline Double2 solve (DiodeState& state, double inverseSlope, Residual residual) noexcept
    {
        auto v = Double2::load (state.voltage);
        auto stillSolving = Double2::everyLane();
        Double2 grow, shrink;
        if (state.carried && ++state.solvesSinceExp < solvesBetweenFreshExps)
        {
            grow = Double2::load (state.grow);
            shrink = Double2::load (state.shrink);
        }
        else
        {
            grow = exp (v * inverseSlope);
            shrink = 1.0 / grow;
            state.solvesSinceExp = 0;
        }

        for (int step = 1;; ++step)
        {
            const auto [f, slope] = residual (v, grow, shrink);
            const auto delta = keepWhere (stillSolving, clamp (f / slope, -maxStepVolts, maxStepVolts));
            v = v - delta;
            stillSolving = maskAnd (stillSolving, atLeast (abs (delta), settledStepVolts));

            // Follow V with the exponentials, for the next step or the next sample.
            const auto u = delta * inverseSlope;
            const auto largestMove = abs (u);
            const bool smallMove = ! anyLane (atLeast (largestMove, smallExponent));
            const bool done = step == maxNewtonSteps || ! anyLane (stillSolving);
            if (smallMove)
            {
                const auto moved = expOfSmall (u);
                grow = grow * moved.ofMinus;
                shrink = shrink * moved.ofPlus;
            }
            else if (! done)
            {
                if (anyLane (atLeast (largestMove, moderateExponent)))
                {
                    grow = exp (v * inverseSlope);
                    shrink = 1.0 / grow;
                }
                else
                {
                    const auto moved = expOfModerate (u);
                    grow = grow * moved.ofMinus;
                    shrink = shrink * moved.ofPlus;
                }
            }

            if (done)
            {
                // The exponentials are carried only while they belong to the stored voltage.
                if (smallMove && ! anyLane (atLeast (abs (v), voltageLimit)))
                {
                    grow.store (state.grow);
                    shrink.store (state.shrink);
                    state.carried = true;
                }
                else
                {
                    state.carried = false;
                }
                v = clamp (v, -voltageLimit, voltageLimit);
                break;
            }
        }

        v.store (state.voltage);
        return v;
    }

    struct Residual
    {
        Double2 value, slope;
    };
}

/** A diode pair to ground driven through a series resistor; returns the voltage across the pair,
    which solves (input - V) / R = Ia e^(V/n) - Ib e^(-V/n). */
inline Double2 solveSeriesDiodes (DiodeState& state, Double2 input, double seriesResistance,
                                  const DiodePair& pair) noexcept
{
    // Divisions are slow and sit on the solve's critical path; multiply by reciprocals instead.
    const double conductance = 1.0 / seriesResistance;
    const double inverseSlope = 1.0 / pair.slopeVoltage;
    return diodeSolving::solve (state, inverseSlope, [&] (Double2 v, Double2 grow, Double2 shrink) {
        const auto forward = pair.forwardCurrent * grow;
        const auto reverse = shrink * pair.reverseCurrent;
        return diodeSolving::Residual { (input - v) * conductance - (forward - reverse),
                                        (-conductance) - (reverse + forward) * inverseSlope };
    });
}

/** A current injected into a resistor in parallel with the pair (an amplifier's feedback network);
    returns the voltage across the network, which solves Is e^(V/n) - Is e^(-V/n) + V / Rf = i. */
inline Double2 solveFeedbackDiodes (DiodeState& state, Double2 current, double feedbackResistance) noexcept
{
    const double conductance = 1.0 / feedbackResistance;
    constexpr double inverseSlope = 1.0 / feedbackDiodeSlope;
    return diodeSolving::solve (state, inverseSlope, [&] (Double2 v, Double2 grow, Double2 shrink) {
        const auto reverse = shrink * feedbackDiodeCurrent;
        const auto forward = grow * feedbackDiodeCurrent;
        return diodeSolving::Residual { (forward - reverse) + v * conductance - current,
                                        (reverse + forward) * inverseSlope + conductance };
    });
}
