#include "DiodeSolvers.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int maxNewtonSteps = 6;
    constexpr double maxStepVolts = 0.08;
    constexpr double convergedStepVolts = 1e-7;
    constexpr double voltageLimit = 0.9;
}

double solveSeriesDiodes (std::array<double, 2>& state, int channel, double input, double seriesResistance,
                          const DiodePair& pair) noexcept
{
    auto& stored = state[static_cast<size_t> (channel)];
    double v = stored;

    for (int step = 0; step < maxNewtonSteps; ++step)
    {
        const double e = std::exp (v / pair.slopeVoltage);
        const double forward = pair.forwardCurrent * e;
        const double reverse = (1.0 / e) * pair.reverseCurrent;
        const double f = (input - v) / seriesResistance - (forward - reverse);
        const double slope = (-1.0 / seriesResistance) - (reverse + forward) / pair.slopeVoltage;
        const double delta = std::clamp (f / slope, -maxStepVolts, maxStepVolts);
        v -= delta;

        if (std::abs (delta) < convergedStepVolts)
            break;
    }

    stored = std::clamp (v, -voltageLimit, voltageLimit);
    return stored;
}

double solveFeedbackDiodes (std::array<double, 2>& state, int channel, double current,
                            double feedbackResistance) noexcept
{
    auto& stored = state[static_cast<size_t> (channel)];
    double v = stored;
    const double conductance = 1.0 / feedbackResistance;

    for (int step = 0; step < maxNewtonSteps; ++step)
    {
        const double e = std::exp (v / feedbackDiodeSlope);
        const double reverse = (1.0 / e) * feedbackDiodeCurrent;
        const double forward = e * feedbackDiodeCurrent;
        const double f = (forward - reverse) + v * conductance - current;
        const double slope = (reverse + forward) / feedbackDiodeSlope + conductance;
        const double delta = std::clamp (f / slope, -maxStepVolts, maxStepVolts);
        v -= delta;

        if (std::abs (delta) < convergedStepVolts)
            break;
    }

    stored = std::clamp (v, -voltageLimit, voltageLimit);
    return stored;
}
