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

    /** Where a two-lane solve stands: each lane's voltage, e^(v/n) and e^(-v/n) there, which
        lanes still step, and how many steps each has left. */
    struct SolveInProgress
    {
        Double2 v, grow, shrink, stillSolving, stepsLeft;
        bool exponentialsFollow;   // grow and shrink belong to v in every lane
    };

    /** Each lane starts from its previous voltage, or a settled lane from its known root, with the
        exponentials carried from the last solve or, now and then or after a clamp, taken afresh. */
    [[gnu::always_inline]] inline SolveInProgress startSolve (DiodeState& state, double inverseSlope, Double2 settledLanes, Double2 known) noexcept
    {
        SolveInProgress solve;
        solve.v = choose (settledLanes, known, Double2::load (state.voltage));
        solve.stillSolving = maskAndNot (Double2::everyLane(), settledLanes);
        if (state.carried && ++state.solvesSinceExp < solvesBetweenFreshExps)
        {
            solve.grow = Double2::load (state.grow);
            solve.shrink = Double2::load (state.shrink);
        }
        else
        {
            solve.grow = inlineExp (solve.v * inverseSlope);
            solve.shrink = 1.0 / solve.grow;
            state.solvesSinceExp = 0;
        }
        // A settled lane's exponentials are not its root's, so they cannot be carried on.
        solve.exponentialsFollow = ! anyLane (settledLanes);
        solve.stepsLeft = Double2 (static_cast<double> (maxNewtonSteps));
        return solve;
    }

    /** Far from the root (the input has jumped further than the steps can follow) the steps are
        cut to the largest size, one after another along a line: those points are known before any
        of the steps is taken, so their residuals are taken side by side, and each lane goes on
        from where its run of cut steps ends, with that many steps fewer left. */
    template <typename Residual>
    [[gnu::always_inline]] inline SolveInProgress takeRunOfCutSteps (SolveInProgress solve, double inverseSlope, const Residual& residual) noexcept
    {
        const auto first = residual (solve.v, solve.grow, solve.shrink);
        const auto firstStep = clamp (first.value / first.slope, -maxStepVolts, maxStepVolts);
        auto cutRun = maskAnd (solve.stillSolving, atLeast (abs (firstStep), maxStepVolts));
        if (! anyLane (cutRun))
            return solve;

        // Each cut step moves the exponentials by e^(-+0.08/n).
        const auto largestStepGrowth = inlineExp (Double2 (maxStepVolts * inverseSlope));
        const auto largestStepShrink = 1.0 / largestStepGrowth;
        const auto falling = atLeast (firstStep, 0.0);
        const auto growFactor = choose (falling, largestStepShrink, largestStepGrowth);
        const auto shrinkFactor = choose (falling, largestStepGrowth, largestStepShrink);
        auto along = solve.v, alongGrow = solve.grow, alongShrink = solve.shrink;
        for (int step = 1;; ++step)
        {
            along = along - firstStep;
            alongGrow = alongGrow * growFactor;
            alongShrink = alongShrink * shrinkFactor;
            solve.v = choose (cutRun, along, solve.v);
            solve.grow = choose (cutRun, alongGrow, solve.grow);
            solve.shrink = choose (cutRun, alongShrink, solve.shrink);
            solve.stepsLeft = solve.stepsLeft - keepWhere (cutRun, Double2 (1.0));
            if (step == maxNewtonSteps)
                break;
            const auto next = residual (along, alongGrow, alongShrink);
            cutRun = maskAnd (cutRun, equalTo (clamp (next.value / next.slope, -maxStepVolts, maxStepVolts), firstStep));
        }
        solve.stillSolving = maskAnd (solve.stillSolving, atLeast (solve.stepsLeft, 0.5));
        return solve;
    }

    /** Moves the exponentials along with a step, for the next step or the next sample: by a short
        series for a small move, by a squared series or afresh for a larger one. After every lane's
        last step a large move is not followed, and the exponentials no longer belong to v. */
    [[gnu::always_inline]] inline SolveInProgress followStep (SolveInProgress solve, Double2 step, double inverseSlope) noexcept
    {
        const auto u = step * inverseSlope;
        const auto largestMove = abs (u);
        const bool smallMove = ! anyLane (atLeast (largestMove, smallExponent));
        const bool done = ! anyLane (solve.stillSolving);
        if (smallMove)
        {
            const auto moved = expOfSmall (u);
            solve.grow = solve.grow * moved.ofMinus;
            solve.shrink = solve.shrink * moved.ofPlus;
        }
        else if (! done)
        {
            if (anyLane (atLeast (largestMove, moderateExponent)))
            {
                solve.grow = inlineExp (solve.v * inverseSlope);
                solve.shrink = 1.0 / solve.grow;
            }
            else
            {
                const auto moved = expOfModerate (u);
                solve.grow = solve.grow * moved.ofMinus;
                solve.shrink = solve.shrink * moved.ofPlus;
            }
        }
        else
        {
            solve.exponentialsFollow = false;
        }
        return solve;
    }

    /** Newton's steps, each lane until its step is small (then it moves the rest of the way at
        once) or it has taken its last one. */
    template <typename Residual>
    [[gnu::always_inline]] inline SolveInProgress stepUntilSettled (SolveInProgress solve, double inverseSlope, const Residual& residual) noexcept
    {
        while (anyLane (solve.stillSolving))
        {
            const auto [f, slope, curvature, third] = residual (solve.v, solve.grow, solve.shrink);
            const auto lastStep = below (solve.stepsLeft, 1.5);
            auto delta = keepWhere (solve.stillSolving, clamp (f / slope, -maxStepVolts, maxStepVolts));
            const auto settling = maskAndNot (solve.stillSolving, atLeast (abs (delta), settledStepVolts));
            solve.stillSolving = maskAndNot (maskAnd (solve.stillSolving, atLeast (abs (delta), settledStepVolts)), lastStep);
            // A lane's sixth step is its last one even when it is not small: it gets no completion.
            const auto completing = maskAndNot (settling, lastStep);
            if (anyLane (completing))
            {
                delta = delta + keepWhere (completing, restOfTheWay (delta, curvature / slope, third / slope));
            }
            solve.v = solve.v - delta;
            solve.stepsLeft = solve.stepsLeft - 1.0;
            solve = followStep (solve, delta, inverseSlope);
        }
        return solve;
    }

    /** Stores the voltage, held within the limit, and keeps the exponentials only while they
        belong to it. */
    [[gnu::always_inline]] inline Double2 finishSolve (DiodeState& state, SolveInProgress solve) noexcept
    {
        if (solve.exponentialsFollow && ! anyLane (atLeast (abs (solve.v), voltageLimit)))
        {
            solve.grow.store (state.grow);
            solve.shrink.store (state.shrink);
            state.carried = true;
        }
        else
        {
            state.carried = false;
        }
        const auto v = clamp (solve.v, -voltageLimit, voltageLimit);
        v.store (state.voltage);
        return v;
    }

    /** The Newton iteration shared by both solvers. `residual (v, grow, shrink)` returns the
        equation's residual and its first three derivatives at v, given grow = e^(v/n) and
        shrink = e^(-v/n). Lanes set in `settledLanes` already have their answer in `known` (a
        table's root, where that lane's start was safe): they take no step. */
    template <typename Residual>
    inline Double2 solve (DiodeState& state, double inverseSlope, Residual residual, Double2 settledLanes = {},
                          Double2 known = {}) noexcept
    {
        const auto started = startSolve (state, inverseSlope, settledLanes, known);
        const auto afterCutSteps = takeRunOfCutSteps (started, inverseSlope, residual);
        return finishSolve (state, stepUntilSettled (afterCutSteps, inverseSlope, residual));
    }

    struct Residual
    {
        Double2 value, slope, curvature, third;   // f, f', f'', f'''
    };
}

/** Bridge's and Rail's clippers: the drive pushes a current through the resistor R, and whatever
    the pair does not pass drops across it. Returns the pair's voltage V, where the resistor's
    current (input - V) / R equals the pair's, Ia e^(V/n) - Ib e^(-V/n); found step by step from the
    voltage in `state`. */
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

/** Ship's clipper: the stage's input current i has to leave through its feedback, where the
    resistor Rf and the pair share it. Returns the voltage V at which they take all of it between
    them, Is e^(V/n) - Is e^(-V/n) + V / Rf = i; found step by step from the voltage in `state`. */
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
