#pragma once

#include "dsp/diodes/DiodeState.h"
#include "dsp/lanes/Double2.h"
#include "dsp/lanes/SmallExponentials.h"
#include "dsp/voicing/DiodePairs.h"

/* The step-by-step diode solvers, both channels at once: each channel starts from its previous
   voltage in `state`, takes at most six Newton steps of at most 0.08 V, stops once its own step
   has settled (the other channel may go on), and keeps its result within +-0.9 V. They carry
   e^(+-V/n) from step to step and sample to sample instead of taking fresh exps, and finish a
   settled lane in one go; docs/ENGINE.md ("What it costs") says why. */

namespace diodeSolving
{
    constexpr int maxNewtonSteps = voicing::diodeNewtonSteps;
    constexpr double maxStepVolts = voicing::diodeStepLimit;
    /** No pair's slope voltage is smaller; the error bounds below are taken at it. */
    constexpr double smallestSlopeVolts = 0.0336;
    /** A lane is done once its Newton step d falls below this, and then moves on by the rest of
        the way to the root at once. With q = f''/f' and t = f'''/f' at the step's start, the root
        lies at -d - (q/2) d^2 - (q^2/2 - t/6) d^3 + a d^4 + ... from there, and for these
        equations |f^(k)/f'| <= 1/n^(k-1) (n, the slope voltage, at least 0.0336 V), which bounds
        |a| by 1.09 / n^3. So a lane that stops after a step below 4e-4 V ends within 7.3e-10 V of
        the root, where a solver that waits for a step under 1e-7 V also ends (unless that one
        runs out of steps first: stopping at the fifth step, it still takes a sixth and last one,
        which leaves it up to (d / 2n)^3 d, 8.6e-11 V, short of the root). */
    constexpr double settledStepVolts = 4e-4;
    /** Bound on the distance from the root at which a settled lane stops, in volts. */
    constexpr double settledError = (26.0 / 24.0) * (settledStepVolts * settledStepVolts) * (settledStepVolts * settledStepVolts)
                                    / (smallestSlopeVolts * smallestSlopeVolts * smallestSlopeVolts);
    constexpr double voltageLimit = voicing::diodeVoltageLimit;
    /** A quiet signal can go on for ever without a large step; carried values drift by about an
        ulp per step, so every this many solves one starts from a fresh exp. */
    constexpr int solvesBetweenFreshExps = 4096;

    /** What remains of the way to the root after a Newton step d, to the third order, from
        q = f''/f' and t = f'''/f' where the step started (see settledStepVolts). */
    inline Double2 restOfTheWay (Double2 d, Double2 q, Double2 t) noexcept
    {
        return (d * d) * (q * 0.5 + d * (q * q * 0.5 - t * (1.0 / 6.0)));
    }

    /** The Newton iteration shared by both solvers. `residual (v, grow, shrink)` returns the
        equation's residual and its first three derivatives at v, given grow = e^(v/n) and
        shrink = e^(-v/n). Lanes set in `settledLanes` already have their answer in `known` (a
        table's root, where that lane's start was safe): they take no step. */
    template <typename Residual>
    inline Double2 solve (DiodeState& state, double inverseSlope, Residual residual, Double2 settledLanes = {},
                          Double2 known = {}) noexcept
    {
        auto v = choose (settledLanes, known, Double2::load (state.voltage));
        auto stillSolving = maskAndNot (Double2::everyLane(), settledLanes);
        Double2 grow, shrink;
        if (state.carried && ++state.solvesSinceExp < solvesBetweenFreshExps)
        {
            grow = Double2::load (state.grow);
            shrink = Double2::load (state.shrink);
        }
        else
        {
            grow = inlineExp (v * inverseSlope);
            shrink = 1.0 / grow;
            state.solvesSinceExp = 0;
        }
        // A settled lane's exponentials are not its root's, so they cannot be carried on.
        bool exponentialsFollow = ! anyLane (settledLanes);

        // Far from the root (the input has jumped further than the steps can follow) the steps
        // are cut to the largest size, one after another along a line: those points are known
        // before any of the steps is taken, so their residuals are taken side by side, and each
        // lane starts stepping where its run of cut steps ends, with that many steps fewer left.
        auto stepsLeft = Double2 (static_cast<double> (maxNewtonSteps));
        {
            const auto first = residual (v, grow, shrink);
            const auto firstStep = clamp (first.value / first.slope, -maxStepVolts, maxStepVolts);
            auto cutRun = maskAnd (stillSolving, atLeast (abs (firstStep), maxStepVolts));
            if (anyLane (cutRun))
            {
                // Each cut step moves the exponentials by e^(-+0.08/n).
                const auto largestStepGrowth = inlineExp (Double2 (maxStepVolts * inverseSlope));
                const auto largestStepShrink = 1.0 / largestStepGrowth;
                const auto falling = atLeast (firstStep, 0.0);
                const auto growFactor = choose (falling, largestStepShrink, largestStepGrowth);
                const auto shrinkFactor = choose (falling, largestStepGrowth, largestStepShrink);
                auto along = v, alongGrow = grow, alongShrink = shrink;
                for (int step = 1;; ++step)
                {
                    along = along - firstStep;
                    alongGrow = alongGrow * growFactor;
                    alongShrink = alongShrink * shrinkFactor;
                    v = choose (cutRun, along, v);
                    grow = choose (cutRun, alongGrow, grow);
                    shrink = choose (cutRun, alongShrink, shrink);
                    stepsLeft = stepsLeft - keepWhere (cutRun, Double2 (1.0));
                    if (step == maxNewtonSteps)
                        break;
                    const auto next = residual (along, alongGrow, alongShrink);
                    cutRun = maskAnd (cutRun, equalTo (clamp (next.value / next.slope, -maxStepVolts, maxStepVolts), firstStep));
                }
                stillSolving = maskAnd (stillSolving, atLeast (stepsLeft, 0.5));
            }
        }

        while (anyLane (stillSolving))
        {
            const auto [f, slope, curvature, third] = residual (v, grow, shrink);
            const auto lastStep = below (stepsLeft, 1.5);
            auto delta = keepWhere (stillSolving, clamp (f / slope, -maxStepVolts, maxStepVolts));
            const auto settling = maskAndNot (stillSolving, atLeast (abs (delta), settledStepVolts));
            stillSolving = maskAndNot (maskAnd (stillSolving, atLeast (abs (delta), settledStepVolts)), lastStep);
            // A lane's sixth step is its last one even when it is not small: it gets no completion.
            const auto completing = maskAndNot (settling, lastStep);
            if (anyLane (completing))
            {
                delta = delta + keepWhere (completing, restOfTheWay (delta, curvature / slope, third / slope));
            }
            v = v - delta;
            stepsLeft = stepsLeft - 1.0;

            // Follow V with the exponentials, for the next step or the next sample.
            const auto u = delta * inverseSlope;
            const auto largestMove = abs (u);
            const bool smallMove = ! anyLane (atLeast (largestMove, smallExponent));
            const bool done = ! anyLane (stillSolving);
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
                    grow = inlineExp (v * inverseSlope);
                    shrink = 1.0 / grow;
                }
                else
                {
                    const auto moved = expOfModerate (u);
                    grow = grow * moved.ofMinus;
                    shrink = shrink * moved.ofPlus;
                }
            }
            else
            {
                exponentialsFollow = false;
            }
        }

        // The exponentials are carried only while they belong to the stored voltage.
        if (exponentialsFollow && ! anyLane (atLeast (abs (v), voltageLimit)))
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
        v.store (state.voltage);
        return v;
    }

    struct Residual
    {
        Double2 value, slope, curvature, third;   // f, f', f'', f'''
    };
}

/** A diode pair to ground driven through a series resistor; returns the voltage across the pair,
    which solves (input - V) / R = Ia e^(V/n) - Ib e^(-V/n), step by step from the voltage in
    `state`. */
inline Double2 solveSeriesDiodes (DiodeState& state, Double2 input, double seriesResistance,
                                  const DiodePair& pair, Double2 settledLanes = {}, Double2 known = {}) noexcept
{
    // Divisions are slow and sit on the solve's critical path; multiply by reciprocals instead.
    const double conductance = 1.0 / seriesResistance;
    const double inverseSlope = 1.0 / pair.slopeVoltage;
    return diodeSolving::solve (state, inverseSlope, [&] (Double2 v, Double2 grow, Double2 shrink) {
        const auto forward = pair.forwardCurrent * grow;
        const auto reverse = shrink * pair.reverseCurrent;
        const auto sumOverSlope = (reverse + forward) * inverseSlope;
        return diodeSolving::Residual { (input - v) * conductance - (forward - reverse),
                                        (-conductance) - sumOverSlope,
                                        (reverse - forward) * (inverseSlope * inverseSlope),
                                        -sumOverSlope * (inverseSlope * inverseSlope) };
    }, settledLanes, known);
}

/** A current injected into a resistor in parallel with the pair (an amplifier's feedback network);
    returns the voltage across the network, which solves Is e^(V/n) - Is e^(-V/n) + V / Rf = i. */
inline Double2 solveFeedbackDiodes (DiodeState& state, Double2 current, double feedbackResistance,
                                    Double2 settledLanes = {}, Double2 known = {}) noexcept
{
    const double conductance = 1.0 / feedbackResistance;
    constexpr double inverseSlope = 1.0 / feedbackDiodeSlope;
    return diodeSolving::solve (state, inverseSlope, [&] (Double2 v, Double2 grow, Double2 shrink) {
        const auto reverse = shrink * feedbackDiodeCurrent;
        const auto forward = grow * feedbackDiodeCurrent;
        const auto sumOverSlope = (reverse + forward) * inverseSlope;
        return diodeSolving::Residual { (forward - reverse) + v * conductance - current,
                                        sumOverSlope + conductance,
                                        (forward - reverse) * (inverseSlope * inverseSlope),
                                        sumOverSlope * (inverseSlope * inverseSlope) };
    }, settledLanes, known);
}

static_assert (diodeSolving::smallestSlopeVolts <= bridgeDiodes.slopeVoltage && diodeSolving::smallestSlopeVolts <= railDiodes.slopeVoltage
                   && diodeSolving::smallestSlopeVolts <= feedbackDiodeSlope,
               "the solvers' error bounds assume no smaller slope voltage");
