/*
 * Builds, once per object, the tables that findRoot reads: the pair's current and slope on an even
 * grid of y, and cubics that give the root y over s for each row's c. describe then places a
 * feedback resistance between two of those rows, so it has to run again when the resistance
 * changes, while the tables stay as built.
 */
#include "dsp/diodes/FeedbackDiodeRoots.h"

#include "dsp/diodes/RootFinding.h"

#include <cmath>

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
        // Four evenly spaced edges per octave: edge 5 is 1.25 times 2^-7, about 0.0098.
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
            // The slopes are scaled by the entry's width, so the cubic runs over t from 0 to 1; at
            // t = 1 the four coefficients add up to rightY, where the next entry starts.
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
    // The last row is left out because findRoot also reads the row above. A c of about 107, midway
    // between 32 and 360 in ln c, lands at 23.5: row 23, weight 0.5. Outside the range, row stays
    // -1 and solve steps instead.
    if (position >= 0.0 && position < rowCount - 1)
    {
        described.row = static_cast<int> (position);
        described.rowWeight = position - described.row;
    }
    return described;
}
