/*
 * Computes the frequencies and weights of the resonances that ring in each mode. One builder per
 * mode fills a fresh table through a shared append, and makeResonanceTable picks the builder. The
 * tables know nothing of the sample rate: resonatorLayout later walks them in order, drops what
 * lies too high and turns the rest into band-passes.
 */
#include "dsp/voicing/ResonatorTunings.h"

#include "dsp/voicing/BiquadDesigners.h"
#include "dsp/voicing/Voicing.h"

#include <cmath>

namespace voicing
{
    namespace
    {
        // Does no bounds check, so a builder must stay within maxResonances (12). Bridge appends 6
        // + 5 = 11, Rail 10 and Ship 5 + 4 = 9.
        void append (ResonanceTable& table, double frequency, double weight) noexcept
        {
            table.candidates[static_cast<size_t> (table.count++)] = { frequency, weight };
        }

        ResonanceTable bridgeTable() noexcept
        {
            constexpr double stringFundamental = 98.0;
            constexpr double stringStiffness = 5e-6;   // inharmonicity: partials sit slightly sharp
            // A bar free at both ends, on 130.8 Hz: its overtones stand far apart and inharmonic.
            constexpr std::array<double, 5> beamFrequencies { 130.8, 360.5552413555742, 706.832434838097,
                                                              1168.429929700949, 1745.4327412478851 };
            ResonanceTable table;
            for (int k = 1; k <= 6; ++k)
            {
                const double partial = k;
                // Stiffness stretches the upper partials a little: the sixth lands near 588.05 Hz
                // instead of 588, with a weight of about 0.29.
                append (table, std::sqrt (partial * stringStiffness * partial + 1.0) * (partial * stringFundamental),
                        1.0 / std::pow (partial, 0.7));
            }
            for (int n = 1; n <= 5; ++n)
                append (table, beamFrequencies[static_cast<size_t> (n - 1)], 0.8 / std::sqrt (static_cast<double> (n)));
            return table;
        }

        ResonanceTable railTable() noexcept
        {
            constexpr std::array<int, 10> modeNumbers { 1, 4, 8, 13, 19, 26, 34, 43, 53, 64 };
            constexpr double bendingStiffness = 100000.0;
            constexpr double foundationStiffness = 952380.9523809524;

            ResonanceTable table;
            for (size_t i = 0; i < modeNumbers.size(); ++i)
            {
                // The wave number of a mode with this many half-waves along the rail, so a change
                // to railLength retunes the whole table as well as the chuff.
                const double kappa = modeNumbers[i] * 3.14159265358979323846 / railLength;
                // Bending grows with the fourth power of kappa while the bed adds a constant,
                // which sets a floor near 155.3 Hz. Mode 1 sits just above it at about 155.4 Hz,
                // mode 4 at about 182 Hz.
                const double frequency = std::sqrt (kappa * bendingStiffness * kappa * kappa * kappa + foundationStiffness) / twoPi;
                // The weight falls with the position in the list, not with the mode number: from 1
                // down to about 0.48 for the tenth.
                append (table, frequency, 1.0 / (1.0 + 0.12 * static_cast<double> (i)));
            }
            return table;
        }

        ResonanceTable shipTable() noexcept
        {
            // Only the plates are derived from this; the hull's own frequencies are written out
            // below and must be rescaled with it.
            constexpr double hullFundamental = 61.7;
            // The hull is a long free bar too, an octave and more below the string, with the plates
            // bolted to it ringing in their own, unsorted series above.
            constexpr std::array<double, 5> hullFrequencies { 61.7, 170.078428070634, 333.42172193815435,
                                                              551.1630478788115, 823.342508677328 };
            ResonanceTable table;
            for (int n = 1; n <= 5; ++n)
                append (table, hullFrequencies[static_cast<size_t> (n - 1)], 1.0 / std::sqrt (static_cast<double> (n)));

            const double plateBase = 6.0 * hullFundamental;
            for (int n = 1; n <= 4; ++n)
            {
                const double order = n;
                // The first plate comes out near 608 Hz, between the hull's fourth and fifth
                // overtones.
                append (table, plateBase * std::sqrt (order * order + 1.7), 0.45 / order);
            }
            return table;
        }
    }

    ResonanceTable makeResonanceTable (Mode mode) noexcept
    {
        switch (mode)
        {
            case Mode::rail: return railTable();
            case Mode::ship: return shipTable();
            case Mode::bridge:
            default:         return bridgeTable();
        }
    }
}
