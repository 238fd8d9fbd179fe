#pragma once

#include "Double2.h"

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

/* Both solvers work on both channels at once: each channel warm-starts from its previous voltage
   in `state`, takes at most six Newton steps of at most 0.08 V, stops once its own step falls
   below 1e-7 V (the other channel may go on), and keeps its result within +-0.9 V. The results
   are stored back in `state`. Cost: up to six two-lane exp calls and twelve divisions; they are
   inline because they run for every oversampled sample. */

namespace diodeSolving
{
    constexpr int maxNewtonSteps = 6;
    constexpr double maxStepVolts = 0.08;
    constexpr double convergedStepVolts = 1e-7;
    constexpr double voltageLimit = 0.9;
}

/** A diode pair to ground driven through a series resistor; returns the voltage across the pair,
    which solves (input - V) / R = Ia e^(V/n) - Ib e^(-V/n). */
inline Double2 solveSeriesDiodes (std::array<double, 2>& state, Double2 input, double seriesResistance,
                                  const DiodePair& pair) noexcept
{
    auto v = Double2::load (state);
    auto stillSolving = Double2::everyLane();
    // Divisions are slow and sit on the solve's critical path; multiply by reciprocals instead.
    const double conductance = 1.0 / seriesResistance;
    const double inverseSlope = 1.0 / pair.slopeVoltage;

    for (int step = 0; step < diodeSolving::maxNewtonSteps && anyLane (stillSolving); ++step)
    {
        const auto e = exp (v * inverseSlope);
        const auto forward = pair.forwardCurrent * e;
        const auto reverse = (1.0 / e) * pair.reverseCurrent;
        const auto f = (input - v) * conductance - (forward - reverse);
        const auto slope = (-conductance) - (reverse + forward) * inverseSlope;
        const auto delta = keepWhere (stillSolving, clamp (f / slope, -diodeSolving::maxStepVolts,
                                                           diodeSolving::maxStepVolts));
        v = v - delta;
        stillSolving = maskAnd (stillSolving, atLeast (abs (delta), diodeSolving::convergedStepVolts));
    }

    v = clamp (v, -diodeSolving::voltageLimit, diodeSolving::voltageLimit);
    v.store (state);
    return v;
}

/** A current injected into a resistor in parallel with the pair (an amplifier's feedback network);
    returns the voltage across the network, which solves Is e^(V/n) - Is e^(-V/n) + V / Rf = i. */
inline Double2 solveFeedbackDiodes (std::array<double, 2>& state, Double2 current, double feedbackResistance) noexcept
{
    auto v = Double2::load (state);
    auto stillSolving = Double2::everyLane();
    const double conductance = 1.0 / feedbackResistance;
    constexpr double inverseSlope = 1.0 / feedbackDiodeSlope;

    for (int step = 0; step < diodeSolving::maxNewtonSteps && anyLane (stillSolving); ++step)
    {
        const auto e = exp (v * inverseSlope);
        const auto reverse = (1.0 / e) * feedbackDiodeCurrent;
        const auto forward = e * feedbackDiodeCurrent;
        const auto f = (forward - reverse) + v * conductance - current;
        const auto slope = (reverse + forward) * inverseSlope + conductance;
        const auto delta = keepWhere (stillSolving, clamp (f / slope, -diodeSolving::maxStepVolts,
                                                           diodeSolving::maxStepVolts));
        v = v - delta;
        stillSolving = maskAnd (stillSolving, atLeast (abs (delta), diodeSolving::convergedStepVolts));
    }

    v = clamp (v, -diodeSolving::voltageLimit, diodeSolving::voltageLimit);
    v.store (state);
    return v;
}
