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

const std::array<SafeDistances, diodeSolving::shareEntryCount> diodeSolving::safeDistancesByResistorShare { {
    { 0.0909, 0.1137 }, { 0.0916, 0.1145 }, { 0.0917, 0.1146 }, { 0.0918, 0.1147 }, { 0.0918, 0.1148 }, { 0.0919, 0.1149 }, { 0.0920, 0.1150 }, { 0.0922, 0.1152 },
    { 0.0923, 0.1153 }, { 0.0924, 0.1155 }, { 0.0926, 0.1157 }, { 0.0928, 0.1159 }, { 0.0929, 0.1160 }, { 0.0931, 0.1162 }, { 0.0933, 0.1165 }, { 0.0935, 0.1168 },
    { 0.0938, 0.1171 }, { 0.0941, 0.1175 }, { 0.0944, 0.1178 }, { 0.0948, 0.1183 }, { 0.0950, 0.1188 }, { 0.0955, 0.1193 }, { 0.0959, 0.1199 }, { 0.0965, 0.1206 },
    { 0.0970, 0.1214 }, { 0.0976, 0.1222 }, { 0.0983, 0.1232 }, { 0.0990, 0.1243 }, { 0.0999, 0.1256 }, { 0.1007, 0.1764 }, { 0.1018, 0.1770 }, { 0.1030, 0.1777 },
    { 0.1043, 0.1785 }, { 0.1058, 0.1795 }, { 0.1075, 0.1807 }, { 0.1094, 0.1821 }, { 0.1115, 0.1837 }, { 0.1140, 0.1858 }, { 0.1169, 0.1883 }, { 0.1203, 0.1917 },
    { 0.1243, 0.1960 }, { 0.1292, 0.2023 }, { 0.1350, 0.2119 }, { 0.1424, 0.2406 }, { 0.1520, 0.2431 }, { 0.1650, 0.2471 }, { 0.1843, 0.2556 }, { 0.2179, 0.2863 },
} };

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
