#include "DiodeSolvers.h"

#include <cmath>

SeriesDiodeRoots::SeriesDiodeRoots (const DiodePair& pairToSolve, double resistance, double span, double safeStart) noexcept
    : pair (pairToSolve),
      seriesResistance (resistance),
      conductance (1.0 / resistance),
      inverseSlope (1.0 / pairToSolve.slopeVoltage),
      inputSpan (span),
      safeStartVolts (safeStart),
      entries (static_cast<size_t> (2.0 * span * entriesPerVolt))
{
    // The input that puts a voltage v across the pair, and its slope: the root is its inverse.
    const auto inputAt = [this] (double v) {
        return v + seriesResistance * (pair.forwardCurrent * std::exp (v * inverseSlope) - pair.reverseCurrent * std::exp (-v * inverseSlope));
    };
    const auto inputSlopeAt = [this] (double v) {
        return 1.0 + seriesResistance * inverseSlope * (pair.forwardCurrent * std::exp (v * inverseSlope) + pair.reverseCurrent * std::exp (-v * inverseSlope));
    };
    const auto rootAt = [&] (double input) {
        // The input grows with v, so halving a bracket that holds every root of the table's
        // inputs converges; it runs once per table.
        double low = -1.0, high = 1.0;
        for (int halving = 0; halving < 64; ++halving)
        {
            const double middle = 0.5 * (low + high);
            const double there = inputAt (middle);
            if (! (there < input) && ! (input < there))
                return middle;   // a matched pair's 0 at 0, exactly
            (there < input ? low : high) = middle;
        }
        return 0.5 * (low + high);
    };

    // Each entry is the cubic through the roots at its two ends with the right slopes there.
    const double width = 1.0 / entriesPerVolt;
    double left = rootAt (-inputSpan);
    for (size_t index = 0; index < entries.size(); ++index)
    {
        const double right = rootAt (-inputSpan + static_cast<double> (index + 1) * width);
        const double leftSlope = width / inputSlopeAt (left), rightSlope = width / inputSlopeAt (right);
        auto& entry = entries[index];
        entry.cubic = { left, leftSlope, 3.0 * (right - left) - 2.0 * leftSlope - rightSlope,
                        2.0 * (left - right) + leftSlope + rightSlope };
        entry.grow = std::exp (left * inverseSlope);
        entry.shrink = std::exp (-left * inverseSlope);
        left = right;
    }
}
