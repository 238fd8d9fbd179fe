#pragma once

#include "dsp/diodes/DiodeState.h"
#include "dsp/diodes/NewtonDiodeSolvers.h"
#include "dsp/diodes/SafeDistances.h"
#include "dsp/lanes/OctaveSlots.h"
#include "dsp/voicing/DiodePairs.h"

#include <array>
#include <cstdint>
#include <vector>

/** The feedback form's root, found without a starting point, so that one sample's solve need
    not wait for the one before: the counterpart of SeriesDiodeRoots for a form whose resistance
    moves with a control.

    With y = V / n, s = |i| / Is and c = n / (Rf Is) the equation reads 2 sinh y + c y = s, and
    the root's sign is the current's. A table holds y over s (four entries per octave of s, cubics
    through the roots and their slopes at the entries' ends) for 48 values of c spaced evenly in
    ln c; the two nearest the feedback resistance's c are blended, which puts the guess within
    7e-5 V of the root (below the table's least s, the guess is s / (c + 2)). The Newton step
    then starts from the nearest of a grid of points in y, 1/512 apart (4.4e-5 V), at which the
    pair's current and slope are stored (no exp, no division for them); from within 1.2e-4 V of
    the root, and completed to the third order like a settled lane's, it ends within 3e-12 V of
    it (a test holds the guesses and the roots to that across the table). As for the series
    pairs, the root stands in for the step-by-step solver only where a channel's previous voltage
    lies within the safe distance of it (`safeStarts`); a channel farther away steps while the
    other keeps its root, and beyond the table, or for resistances outside it, both step. */
class FeedbackDiodeRoots
{
public:
    FeedbackDiodeRoots() noexcept;

    /** What the table needs to know of one feedback resistance: taken when it changes. */
    struct Resistance
    {
        double ohms = 0.0, conductance = 0.0, inverseOfCPlusTwo = 0.0, rowWeight = 0.0;
        int row = -1;   // the nearer-to-zero of the two blended rows; -1 where the table does not reach
    };
    static Resistance describe (double feedbackResistance) noexcept;

    /** The voltage across the network for this current, continuing from `state` like
        solveFeedbackDiodes. */
    Double2 solve (DiodeState& state, Double2 current, const Resistance& resistance) const noexcept;

    /** What the table gives for both lanes: the root; the guess it was completed from, within
        7e-5 V of it and known well before it; and the resistor share, the resistor's part of the
        network's slope at the root, g / (g + the pair's slope), near 1 where the network is
        nearly linear and small where the pair clips. */
    struct Found
    {
        Double2 root, guess, resistorShare;
    };

    /** Both lanes' roots, or false where the table does not reach. */
    bool findRoot (Double2 current, const Resistance& resistance, Found& found) const noexcept;
    bool findRoot (Double2 current, const Resistance& resistance, Double2& root) const noexcept
    {
        Found found;
        const bool reached = findRoot (current, resistance, found);
        root = found.root;
        return reached;
    }

    /** The lanes whose starts lie within the safe distance of their roots. */
    static Double2 safeStarts (Double2 start, const Found& found) noexcept
    {
        // From one sample to the next the voltage mostly moves far less than the least distance
        // (the first entry's from beyond), which settles it without looking the distances up; and
        // taken from the guess rather than the root, the branch on it is settled while the root is
        // still being completed.
        constexpr double guessError = 1e-4;   // more than the guess's 7e-5 V
        const auto near = below (abs (found.guess - start), diodeSolving::safeDistancesByResistorShare[0].fromBeyond - guessError);
        if (everyLaneOf (near))
            return near;
        const auto distances = safeDistancesForResistorShares (found.resistorShare);
        return lanesStartingWithin (start, found.root, *distances[0], *distances[1]);
    }

    static constexpr int rowCount = 48;
    static constexpr double leastC = 32.0, greatestC = 360.0;
    static constexpr int lowestOctave = -8, octaveCount = 30, entriesPerOctave = 4;
    static constexpr int columnCount = octaveCount * entriesPerOctave;

private:
    using Entry = std::array<double, 4>;   // y across the entry: sum of coefficient k times t^k
    std::vector<Entry> entries;            // column after column, so the two blended rows lie side by side

    /** At y = k / 512, for k from 0 to beyond the table's greatest y: the pair's current,
        Is (e^y - e^-y), and its slope, Is (e^y + e^-y) / n. */
    struct GridPoint
    {
        double currentDifference, pairConductance;
    };
    static constexpr int gridPointsPerUnit = 512, gridPointCount = 16 * gridPointsPerUnit + 1;
    std::vector<GridPoint> grid;
};

inline bool FeedbackDiodeRoots::findRoot (Double2 current, const Resistance& resistance, Found& found) const noexcept
{
    constexpr double inverseOfIs = 1.0 / feedbackDiodeCurrent;
    constexpr double leastS = 1.0 / 256.0;   // 2^lowestOctave
    constexpr double beyondS = leastS * static_cast<double> (1 << 30);   // 2^(lowestOctave + octaveCount)
    static_assert (octaveCount == 30 && lowestOctave == -8, "the bounds above spell these out");

    const auto s = abs (current) * inverseOfIs;
    if (resistance.row < 0 || ! everyLaneOf (below (s, beyondS)))
        return false;

    // Both lanes' entries: the column is s's slot among the table's quarter octaves, from 0 for
    // the least s. Below the table's least s, the column is the first one's and the guess is the
    // line's.
    const auto indexed = max (s, Double2 (leastS));
    std::array<std::int64_t, 2> columns;
    Double2 across;
    octaveSlots<entriesPerOctave, lowestOctave> (indexed, columns, across);
    const Entry* const rows = entries.data() + resistance.row;
    const auto& a = rows[static_cast<size_t> (columns[0]) * rowCount];
    const auto& b = rows[static_cast<size_t> (columns[1]) * rowCount];
    const auto& aAbove = (&a)[1];
    const auto& bAbove = (&b)[1];
    const auto coefficient = [] (const Entry& first, const Entry& second, size_t k) { return Double2 (first[k], second[k]); };
    const auto below = coefficient (a, b, 0) + across * (coefficient (a, b, 1) + across * (coefficient (a, b, 2) + across * coefficient (a, b, 3)));
    const auto above = coefficient (aAbove, bAbove, 0)
                       + across * (coefficient (aAbove, bAbove, 1) + across * (coefficient (aAbove, bAbove, 2) + across * coefficient (aAbove, bAbove, 3)));
    const auto fromTable = (above - below) * resistance.rowWeight + below;
    const auto onLine = maskAndNot (Double2::everyLane(), atLeast (s, leastS));
    const auto y = keepWhere (onLine, s * resistance.inverseOfCPlusTwo) + keepWhere (maskAndNot (Double2::everyLane(), onLine), fromTable);
    found.guess = withSignsOf (y * feedbackDiodeSlope, current);   // the root has the current's sign

    // The Newton step starts from the nearest point of a grid in y where the pair's current and
    // slope are stored, so it takes no exp and no division for them.
    std::array<int, 2> node;
    const auto nearest = truncate (min (y * static_cast<double> (gridPointsPerUnit) + 0.5, Double2 (static_cast<double> (gridPointCount - 1))), node);
    const auto& first = grid[static_cast<size_t> (node[0])];
    const auto& second = grid[static_cast<size_t> (node[1])];
    const auto difference = Double2 (first.currentDifference, second.currentDifference);
    const auto pairConductance = Double2 (first.pairConductance, second.pairConductance);
    const auto v = nearest * (feedbackDiodeSlope / gridPointsPerUnit);
    constexpr double inverseSlopeSquared = 1.0 / (feedbackDiodeSlope * feedbackDiodeSlope);
    const auto f = difference + v * resistance.conductance - abs (current);
    const auto inverseOfSlope = 1.0 / (pairConductance + resistance.conductance);
    const auto delta = f * inverseOfSlope;
    const auto q = difference * inverseSlopeSquared * inverseOfSlope;
    const auto t = pairConductance * inverseSlopeSquared * inverseOfSlope;
    const auto positiveRoot = v - (delta + diodeSolving::restOfTheWay (delta, q, t));
    found.root = withSignsOf (positiveRoot, current);
    found.resistorShare = inverseOfSlope * resistance.conductance;
    return true;
}

inline Double2 FeedbackDiodeRoots::solve (DiodeState& state, Double2 current, const Resistance& resistance) const noexcept
{
    Found found;
    if (findRoot (current, resistance, found))
    {
        const auto safe = safeStarts (Double2::load (state.voltage), found);
        if (everyLaneOf (safe))
        {
            found.root.store (state.voltage);
            state.carried = false;
            return found.root;
        }
        // A channel whose start is safe takes its root; only the other one steps.
        ++state.stepByStepSolves;
        return solveFeedbackDiodes (state, current, resistance.ohms, safe, found.root);
    }
    ++state.stepByStepSolves;
    return solveFeedbackDiodes (state, current, resistance.ohms);
}
