#pragma once

#include "dsp/diodes/DiodeState.h"
#include "dsp/diodes/NewtonDiodeSolvers.h"
#include "dsp/diodes/SafeDistances.h"
#include "dsp/voicing/DiodePairs.h"

#include <array>
#include <vector>

/** Where a series pair settles for any input, read from a table, so that one sample's solve
    need not wait for the one before.

    The step-by-step solver above lands on the root from any start closer to it than a distance
    that depends on the pair and the root (`SafeDistances`, stored with each entry). So wherever the previous sample's voltage
    lies that close to this sample's root, the root itself is what that solver would find, and it
    can be had directly: each entry of
    the table, 128 per volt of input, is the quintic that matches the root and its first two
    derivatives at both of the entry's ends, which gives the root to within 1e-11 V (the solver's
    own stopping leaves up to 7e-10 V). A matched pair with no input lands exactly on 0, so silence
    stays silent. Where a channel's previous voltage lies farther away, that channel steps while
    the other keeps its root; where the input is beyond the table, both step. */
class SeriesDiodeRoots
{
public:
    /** How far a start may lie from a root, given the root and the resistor's share of the
        circuit's slope there (see safeDistancesForResistorShare). */
    using SafeDistancesAt = SafeDistances (*) (double root, double resistorShare);

    /** Covers inputs from -inputSpan to inputSpan. */
    SeriesDiodeRoots (const DiodePair& pair, double seriesResistance, double inputSpan, SafeDistancesAt safeDistancesAt) noexcept;

    /** The voltage across the pair for this input, continuing from `state` like solveSeriesDiodes. */
    Double2 solve (DiodeState& state, Double2 input) const noexcept
    {
        Double2 root;
        std::array<int, 2> index;
        if (findRoot (input, root, index))
        {
            const auto safe = safeStarts (Double2::load (state.voltage), root, index);
            if (everyLaneOf (safe))
            {
                root.store (state.voltage);
                state.carried = false;
                return root;
            }
            // A channel whose start is safe takes its root; only the other one steps.
            ++state.stepByStepSolves;
            return solveSeriesDiodes (state, input, seriesResistance, pair, safe, root);
        }
        ++state.stepByStepSolves;
        return solveSeriesDiodes (state, input, seriesResistance, pair);
    }

    /** Both lanes' roots and the entries they come from, or false where either input is beyond the
        table or not a number. */
    bool findRoot (Double2 input, Double2& root, std::array<int, 2>& index) const noexcept
    {
        const auto position = (input + inputSpan) * static_cast<double> (entriesPerVolt);
        if (! everyLaneOf (maskAnd (atLeast (position, 0.0), below (position, static_cast<double> (entries.size())))))
            return false;
        const auto t = position - truncate (position, index);
        const auto& a = entries[static_cast<size_t> (index[0])].coefficients;
        const auto& b = entries[static_cast<size_t> (index[1])].coefficients;
        const auto coefficient = [&] (size_t k) { return Double2 (a[k], b[k]); };

        // In three pieces rather than one chain of five steps: this sits on the circuit's path.
        const auto tt = t * t;
        root = (coefficient (0) + coefficient (1) * t)
               + tt * ((coefficient (2) + coefficient (3) * t) + tt * (coefficient (4) + coefficient (5) * t));
        return true;
    }
    bool findRoot (Double2 input, Double2& root) const noexcept
    {
        std::array<int, 2> index;
        return findRoot (input, root, index);
    }

    /** The safe distances the table allows for this input's root (which must lie in its span): the
        least at either end of its entry. */
    const SafeDistances& safeDistancesFor (double input) const noexcept
    {
        return entries[static_cast<size_t> ((input + inputSpan) * static_cast<double> (entriesPerVolt))].safeDistances;
    }

private:
    static constexpr int entriesPerVolt = 128;

    struct Entry
    {
        std::array<double, 6> coefficients;   // the root across the entry: the sum of coefficient k times t^k, for t from 0 to 1
        SafeDistances safeDistances;
    };

    /** The lanes whose starts lie within the safe distances of their roots. */
    Double2 safeStarts (Double2 start, Double2 root, const std::array<int, 2>& index) const noexcept
    {
        // From one sample to the next the voltage mostly moves far less than the least distance,
        // which settles it without looking the distances up.
        const auto near = below (abs (root - start), leastSafeDistance);
        if (everyLaneOf (near))
            return near;
        return lanesStartingWithin (start, root, entries[static_cast<size_t> (index[0])].safeDistances,
                                    entries[static_cast<size_t> (index[1])].safeDistances);
    }

    DiodePair pair;
    double seriesResistance, inputSpan;
    std::vector<Entry> entries;
    double leastSafeDistance = 0.0;
};
