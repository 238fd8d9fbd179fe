#include "DiodeSolvers.h"

namespace
{
    constexpr int maxNewtonSteps = 6;
    constexpr double maxStepVolts = 0.08;
    constexpr double convergedStepVolts = 1e-7;
    constexpr double voltageLimit = 0.9;
}

Double2 solveSeriesDiodes (std::array<double, 2>& state, Double2 input, double seriesResistance,
                           const DiodePair& pair) noexcept
{
    auto v = Double2::load (state);
    auto stillSolving = atLeast (Double2 (1.0), 0.0);   // every lane
    // Divisions are slow and sit on the solve's critical path; multiply by reciprocals instead.
    const double conductance = 1.0 / seriesResistance;
    const double inverseSlope = 1.0 / pair.slopeVoltage;

    for (int step = 0; step < maxNewtonSteps && anyLane (stillSolving); ++step)
    {
        const auto e = exp (v * inverseSlope);
        const auto forward = pair.forwardCurrent * e;
        const auto reverse = (1.0 / e) * pair.reverseCurrent;
        const auto f = (input - v) * conductance - (forward - reverse);
        const auto slope = (-conductance) - (reverse + forward) * inverseSlope;
        const auto delta = keepWhere (stillSolving, clamp (f / slope, -maxStepVolts, maxStepVolts));
        v = v - delta;
        stillSolving = maskAnd (stillSolving, atLeast (abs (delta), convergedStepVolts));
    }

    v = clamp (v, -voltageLimit, voltageLimit);
    v.store (state);
    return v;
}

Double2 solveFeedbackDiodes (std::array<double, 2>& state, Double2 current, double feedbackResistance) noexcept
{
    auto v = Double2::load (state);
    auto stillSolving = atLeast (Double2 (1.0), 0.0);
    const double conductance = 1.0 / feedbackResistance;
    constexpr double inverseSlope = 1.0 / feedbackDiodeSlope;

    for (int step = 0; step < maxNewtonSteps && anyLane (stillSolving); ++step)
    {
        const auto e = exp (v * inverseSlope);
        const auto reverse = (1.0 / e) * feedbackDiodeCurrent;
        const auto forward = e * feedbackDiodeCurrent;
        const auto f = (forward - reverse) + v * conductance - current;
        const auto slope = (reverse + forward) * inverseSlope + conductance;
        const auto delta = keepWhere (stillSolving, clamp (f / slope, -maxStepVolts, maxStepVolts));
        v = v - delta;
        stillSolving = maskAnd (stillSolving, atLeast (abs (delta), convergedStepVolts));
    }

    v = clamp (v, -voltageLimit, voltageLimit);
    v.store (state);
    return v;
}
