#include "dsp/diodes/SeriesDiodeRoots.h"

#include "dsp/diodes/RootFinding.h"

#include <cmath>

SeriesDiodeRoots::SeriesDiodeRoots (const DiodePair& pairToSolve, double resistance, double span, SafeDistancesAt safeDistancesAt) noexcept
    : pair (pairToSolve),
      seriesResistance (resistance),
      inputSpan (span),
      entries (static_cast<size_t> (2.0 * span * entriesPerVolt))
{
    // The input that puts a voltage v across the pair, and its first two derivatives: the root is
    // its inverse.
    const double inverseSlope = 1.0 / pair.slopeVoltage;
    const auto forwardAt = [&] (double v) { return pair.forwardCurrent * std::exp (v * inverseSlope); };
    const auto reverseAt = [&] (double v) { return pair.reverseCurrent * std::exp (-v * inverseSlope); };
    const auto inputAt = [&] (double v) { return v + seriesResistance * (forwardAt (v) - reverseAt (v)); };
    const auto inputSlopeAt = [&] (double v) { return 1.0 + seriesResistance * inverseSlope * (forwardAt (v) + reverseAt (v)); };
    const auto rootAt = [&] (double input, double low, double high) {
        const double missAtZero = inputAt (0.0) - input;
        if (! (missAtZero < 0.0) && ! (missAtZero > 0.0))
            return 0.0;   // exactly, like a matched pair's at no input
        return landOnRoot ([&] (double v) { return inputAt (v) - input; }, inputSlopeAt, low, high, 0.5 * (low + high), 1e-9);
    };

    /** The root at an entry's edge, its first two derivatives by the entry's position t, and the
        safe distances there. */
    struct Edge
    {
        double root, slope, curvature;
        SafeDistances safeDistances;
    };
    const double width = 1.0 / entriesPerVolt;
    // The root rises with the input, but never as fast: each edge's root lies less than an entry's
    // width above the one before.
    double lastRoot = -1.0, lastRise = 2.0;   // the first edge's root lies between -1 V and 1 V
    const auto edgeAt = [&] (double input) {
        const double v = rootAt (input, lastRoot, lastRoot + lastRise);
        lastRoot = v;
        lastRise = width;
        const double inputCurvature = seriesResistance * inverseSlope * inverseSlope * (forwardAt (v) - reverseAt (v));
        const double slope = 1.0 / inputSlopeAt (v);   // also the resistor's share of the slope
        return Edge { v, slope * width, -inputCurvature * slope * slope * slope * width * width, safeDistancesAt (v, slope) };
    };

    // Each entry is the quintic that matches both edges. Across an entry the safe distances are
    // least at one of its ends: they shrink as the root moves away from where the pair conducts
    // least, and the resistor's share with it.
    auto left = edgeAt (-inputSpan);
    leastSafeDistance = std::numeric_limits<double>::max();
    for (size_t index = 0; index < entries.size(); ++index)
    {
        const auto right = edgeAt (-inputSpan + static_cast<double> (index + 1) * width);
        const double rise = right.root - left.root;
        const SafeDistances safe { std::min (left.safeDistances.fromBeyond, right.safeDistances.fromBeyond),
                                   std::min (left.safeDistances.fromShort, right.safeDistances.fromShort) };
        entries[index] = { { left.root,
                             left.slope,
                             0.5 * left.curvature,
                             10.0 * rise - 6.0 * left.slope - 4.0 * right.slope - 1.5 * left.curvature + 0.5 * right.curvature,
                             -15.0 * rise + 8.0 * left.slope + 7.0 * right.slope + 1.5 * left.curvature - right.curvature,
                             6.0 * rise - 3.0 * left.slope - 3.0 * right.slope - 0.5 * left.curvature + 0.5 * right.curvature },
                           safe };
        leastSafeDistance = std::min ({ leastSafeDistance, safe.fromBeyond, safe.fromShort });
        left = right;
    }
}
