#include "DiodeSolvers.h"

#include <cmath>

namespace
{
    /** The root of a rising function inside a bracket that holds it, by Newton's steps from
        `start`, halving the bracket wherever a step would leave it; done once a step is below
        `smallStep` (quadratic convergence leaves the next one negligible). For building tables. */
    template <typename Miss, typename Slope>
    double landOnRoot (Miss miss, Slope slope, double low, double high, double start, double smallStep)
    {
        double x = start;
        for (int step = 0; step < 200; ++step)
        {
            const double missHere = miss (x);
            (missHere < 0.0 ? low : high) = x;
            const double next = x - missHere / slope (x);
            if (std::abs (next - x) < smallStep)
                return next;
            x = next > low && next < high ? next : 0.5 * (low + high);
        }
        return x;
    }
}

SeriesDiodeRoots::SeriesDiodeRoots (const DiodePair& pairToSolve, double resistance, double span, const SafeStarts& starts) noexcept
    : pair (pairToSolve),
      seriesResistance (resistance),
      inputSpan (span),
      safeStarts (starts),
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

    /** The root at an entry's edge and its first two derivatives by the entry's position t. */
    struct Edge
    {
        double root, slope, curvature;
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
        const double slope = 1.0 / inputSlopeAt (v);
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

FeedbackDiodeRoots::FeedbackDiodeRoots() noexcept
    : entries (static_cast<size_t> (rowCount * columnCount)), grid (static_cast<size_t> (gridPointCount))
{
    for (size_t k = 0; k < grid.size(); ++k)
    {
        const double y = static_cast<double> (k) / gridPointsPerUnit;
        grid[k] = { feedbackDiodeCurrent * (std::exp (y) - std::exp (-y)), feedbackDiodeCurrent * (std::exp (y) + std::exp (-y)) / feedbackDiodeSlope };
    }

    const double rowStep = std::log (greatestC / leastC) / (rowCount - 1);
    for (int row = 0; row < rowCount; ++row)
    {
        const double c = leastC * std::exp (row * rowStep);
        const auto sAt = [] (int edge) {
            return std::ldexp (1.0 + (edge % entriesPerOctave) / static_cast<double> (entriesPerOctave),
                               lowestOctave + edge / entriesPerOctave);
        };
        const auto slopeAt = [c] (double y) { return 2.0 * std::cosh (y) + c; };
        const auto rootAt = [&] (double s, double low, double high) {
            return landOnRoot ([&] (double y) { return 2.0 * std::sinh (y) + c * y - s; }, slopeAt, low, high, high, 1e-10);
        };

        // 2 sinh y + c y rises with y, and 2 sinh y alone would reach s at asinh (s / 2); y rises
        // with s ever more slowly, so from one edge to the next by at most the first one's slope.
        double leftS = sAt (0), leftY = rootAt (leftS, 0.0, std::asinh (0.5 * leftS));
        for (int column = 0; column < columnCount; ++column)
        {
            const double rightS = sAt (column + 1);
            const double width = rightS - leftS;
            const double leftSlope = width / slopeAt (leftY);
            const double rightY = rootAt (rightS, leftY, leftY + leftSlope);
            const double rightSlope = width / slopeAt (rightY);
            entries[static_cast<size_t> (column * rowCount + row)] = {
                leftY, leftSlope, 3.0 * (rightY - leftY) - 2.0 * leftSlope - rightSlope, 2.0 * (leftY - rightY) + leftSlope + rightSlope
            };
            leftS = rightS;
            leftY = rightY;
        }
    }
}

FeedbackDiodeRoots::Resistance FeedbackDiodeRoots::describe (double feedbackResistance) noexcept
{
    Resistance described;
    described.ohms = feedbackResistance;
    described.conductance = 1.0 / feedbackResistance;
    const double c = feedbackDiodeSlope / (feedbackResistance * feedbackDiodeCurrent);
    described.inverseOfCPlusTwo = 1.0 / (c + 2.0);
    const double position = std::log (c / leastC) / std::log (greatestC / leastC) * (rowCount - 1);
    if (position >= 0.0 && position < rowCount - 1)
    {
        described.row = static_cast<int> (position);
        described.rowWeight = position - described.row;
    }
    return described;
}
