#include "DiodeSolvers.h"

#include <cmath>

SeriesDiodeRoots::SeriesDiodeRoots (const DiodePair& pairToSolve, double resistance, double span, double safeStart) noexcept
    : pair (pairToSolve),
      seriesResistance (resistance),
      inputSpan (span),
      safeStartVolts (safeStart),
      entries (static_cast<size_t> (2.0 * span * entriesPerVolt))
{
    // The input that puts a voltage v across the pair, and its first two derivatives: the root is
    // its inverse.
    const double inverseSlope = 1.0 / pair.slopeVoltage;
    const auto forwardAt = [&] (double v) { return pair.forwardCurrent * std::exp (v * inverseSlope); };
    const auto reverseAt = [&] (double v) { return pair.reverseCurrent * std::exp (-v * inverseSlope); };
    const auto inputAt = [&] (double v) { return v + seriesResistance * (forwardAt (v) - reverseAt (v)); };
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

    /** The root at an entry's edge and its first two derivatives by the entry's position t. */
    struct Edge
    {
        double root, slope, curvature;
    };
    const double width = 1.0 / entriesPerVolt;
    const auto edgeAt = [&] (double input) {
        const double v = rootAt (input);
        const double inputSlope = 1.0 + seriesResistance * inverseSlope * (forwardAt (v) + reverseAt (v));
        const double inputCurvature = seriesResistance * inverseSlope * inverseSlope * (forwardAt (v) - reverseAt (v));
        const double slope = 1.0 / inputSlope;
        return Edge { v, slope * width, -inputCurvature * slope * slope * slope * width * width };
    };

    // Each entry is the quintic that matches both edges.
    auto left = edgeAt (-inputSpan);
    for (size_t index = 0; index < entries.size(); ++index)
    {
        const auto right = edgeAt (-inputSpan + static_cast<double> (index + 1) * width);
        const double rise = right.root - left.root;
        entries[index] = { left.root,
                           left.slope,
                           0.5 * left.curvature,
                           10.0 * rise - 6.0 * left.slope - 4.0 * right.slope - 1.5 * left.curvature + 0.5 * right.curvature,
                           -15.0 * rise + 8.0 * left.slope + 7.0 * right.slope + 1.5 * left.curvature - right.curvature,
                           6.0 * rise - 3.0 * left.slope - 3.0 * right.slope - 0.5 * left.curvature + 0.5 * right.curvature };
        left = right;
    }
}
