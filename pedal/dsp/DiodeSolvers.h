#pragma once

#include "Double2.h"
#include "SmallExponentials.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

/** An anti-parallel diode pair: saturation currents of the diode conducting for positive and for
    negative voltage, and the slope voltage (emission coefficient times thermal voltage). */
struct DiodePair
{
    double forwardCurrent;
    double reverseCurrent;
    double slopeVoltage;
};

/** Germanium-like and slightly mismatched, so it clips asymmetrically. */
constexpr DiodePair bridgeDiodes { 2e-7, 2.6e-7, 0.033605 };
/** Silicon-like and matched. */
constexpr DiodePair railDiodes { 2.5e-9, 2.5e-9, 0.0452375 };

/** How far from the root a start may lie for a step-by-step solver below to land on it (from
    farther away its six steps of at most 0.08 V may run out first): `fromBeyond` from the side
    away from zero and `fromShort` from the zero side or beyond zero (a start beyond the root steps
    back by at most the slope voltage per step, one short of it overshoots and then does). */
struct SafeDistances
{
    double fromBeyond, fromShort;
};

/** True where both lanes' starts lie within their roots' safe distances. */
inline bool startsWithin (Double2 start, Double2 root, const SafeDistances& first, const SafeDistances& second) noexcept
{
    const auto isShort = atLeast ((root - start) * root, std::numeric_limits<double>::min());
    const auto limit = keepWhere (isShort, Double2 (first.fromShort, second.fromShort))
                       + keepWhere (maskAndNot (Double2::everyLane(), isShort), Double2 (first.fromBeyond, second.fromBeyond));
    return ! anyLane (atLeast (abs (root - start) - limit, 0.0));
}

namespace diodeSolving
{
    /** The safe distances for each eighth of an octave of the resistor share from 2^-6 to 1 (the
        first also for every share below it). Found for the feedback form by trying roots every
        0.5 mV at 31 resistances across its table's range and starts in steps of 0.1 mV on both
        sides, until the first start from which the solver missed the root by more than 1e-11 V:
        each entry lies 5 % inside the least such distance for any root whose share is in its
        range or up to 1 % below it (the share is taken near the root, not at the root itself). */
    constexpr int shareEntriesPerOctave = 8, leastShareOctave = -6;
    constexpr size_t shareEntryCount = shareEntriesPerOctave * -leastShareOctave;
    extern const std::array<SafeDistances, shareEntryCount> safeDistancesByResistorShare;
}

/** The safe distances for a root of a pair with the feedback diodes' slope voltage (or within a
    fraction of a percent of it) in parallel with, or driven through, a resistor, by the
    resistor's share of the network's slope at the root: g / (g + the pair's slope), near 1 where
    the network is nearly linear and small where the pair clips. Past the knee the solver's steps
    follow the pair, so the distances depend on the resistance and the root only through the
    share; the least distances that fail grow with it, from 0.096 V and 0.120 V deep in clipping. */
inline const SafeDistances& safeDistancesForResistorShare (double resistorShare) noexcept
{
    using namespace diodeSolving;
    // The share's exponent and the top three bits of its mantissa give its eighth of an octave.
    static_assert (shareEntriesPerOctave == 8, "three mantissa bits choose the entry in an octave");
    std::uint64_t bits;
    std::memcpy (&bits, &resistorShare, sizeof bits);
    constexpr std::int64_t firstEntryBits = (1023 + leastShareOctave) * shareEntriesPerOctave;
    const auto entry = std::clamp<std::int64_t> (static_cast<std::int64_t> (bits >> 49) - firstEntryBits, 0,
                                                 static_cast<std::int64_t> (shareEntryCount) - 1);
    return safeDistancesByResistorShare[static_cast<size_t> (entry)];
}

/** The diodes built into the feedback form. */
constexpr double feedbackDiodeCurrent = 2.52e-9;
constexpr double feedbackDiodeSlope = 0.0452892;

/** What a diode pair's solver keeps between samples: the voltage it found on each channel, and
    e^(V/n) and e^(-V/n) there, so the next solve can start without an exp. One state serves one
    pair. */
struct DiodeState
{
    std::array<double, 2> voltage {};
    std::array<double, 2> grow {}, shrink {};   // e^(V/n) and e^(-V/n), if carried
    bool carried = false;
    int solvesSinceExp = 0;                     // a fresh exp now and then bounds the carried values' drift
};

/* Both solvers work on both channels at once: each channel warm-starts from its previous voltage
   in `state`, takes at most six Newton steps of at most 0.08 V, stops once its own step has
   settled (the other channel may go on), and keeps its result within +-0.9 V. The results are
   stored back in `state`. They are inline because they run for every oversampled sample.

   Cost: each sample's solve waits on the previous one, so its latency is what counts (the
   tables further down stand in for these solvers wherever they safely can). So
   e^(V/n) and e^(-V/n) are carried along, from step to step and from sample to sample, by
   multiplying with e^(-dV/n) and e^(dV/n) from a short series (squared up for larger steps); a
   full two-lane exp and a division are taken only where a solve starts without carried values
   (after a clamp, and every few thousand solves). And once a lane's step is small, the steps
   Newton would still take are summed in one go from the series of the root in that step, so a
   solve ends a step or two sooner than one that waits for the steps themselves to vanish. */

namespace diodeSolving
{
    constexpr int maxNewtonSteps = 6;
    constexpr double maxStepVolts = 0.08;
    /** No pair's slope voltage is smaller; the error bounds below are taken at it. */
    constexpr double smallestSlopeVolts = 0.0336;
    /** A lane is done once its Newton step d falls below this, and then moves on by the rest of
        the way to the root at once. With q = f''/f' and t = f'''/f' at the step's start, the root
        lies at -d - (q/2) d^2 - (q^2/2 - t/6) d^3 + a d^4 + ... from there, and for these
        equations |f^(k)/f'| <= 1/n^(k-1) (n, the slope voltage, at least 0.0336 V), which bounds
        |a| by 1.09 / n^3. So a lane that stops after a step below 4e-4 V ends within 7.3e-10 V of
        the root, where a solver that waits for a step under 1e-7 V also ends (unless that one
        runs out of steps first: stopping at the fifth step, it still takes a sixth and last one,
        which leaves it up to (d / 2n)^3 d, 8.6e-11 V, short of the root). */
    constexpr double settledStepVolts = 4e-4;
    /** Bound on the distance from the root at which a settled lane stops, in volts. */
    constexpr double settledError = (26.0 / 24.0) * (settledStepVolts * settledStepVolts) * (settledStepVolts * settledStepVolts)
                                    / (smallestSlopeVolts * smallestSlopeVolts * smallestSlopeVolts);
    constexpr double voltageLimit = 0.9;
    /** A quiet signal can go on for ever without a large step; carried values drift by about an
        ulp per step, so every this many solves one starts from a fresh exp. */
    constexpr int solvesBetweenFreshExps = 4096;

    /** What remains of the way to the root after a Newton step d, to the third order, from
        q = f''/f' and t = f'''/f' where the step started (see settledStepVolts). */
    inline Double2 restOfTheWay (Double2 d, Double2 q, Double2 t) noexcept
    {
        return (d * d) * (q * 0.5 + d * (q * q * 0.5 - t * (1.0 / 6.0)));
    }

    /** The Newton iteration shared by both solvers. `residual (v, grow, shrink)` returns the
        equation's residual and its first three derivatives at v, given grow = e^(v/n) and
        shrink = e^(-v/n). */
    template <typename Residual>
    inline Double2 solve (DiodeState& state, double inverseSlope, Residual residual) noexcept
    {
        auto v = Double2::load (state.voltage);
        auto stillSolving = Double2::everyLane();
        Double2 grow, shrink;
        if (state.carried && ++state.solvesSinceExp < solvesBetweenFreshExps)
        {
            grow = Double2::load (state.grow);
            shrink = Double2::load (state.shrink);
        }
        else
        {
            grow = inlineExp (v * inverseSlope);
            shrink = 1.0 / grow;
            state.solvesSinceExp = 0;
        }

        for (int step = 1;; ++step)
        {
            const auto [f, slope, curvature, third] = residual (v, grow, shrink);
            auto delta = keepWhere (stillSolving, clamp (f / slope, -maxStepVolts, maxStepVolts));
            const auto settling = maskAndNot (stillSolving, atLeast (abs (delta), settledStepVolts));
            stillSolving = maskAnd (stillSolving, atLeast (abs (delta), settledStepVolts));
            // The sixth step is the last one even when it is not small: it gets no completion.
            if (step < maxNewtonSteps && anyLane (settling))
            {
                delta = delta + keepWhere (settling, restOfTheWay (delta, curvature / slope, third / slope));
            }
            v = v - delta;

            // Follow V with the exponentials, for the next step or the next sample.
            const auto u = delta * inverseSlope;
            const auto largestMove = abs (u);
            const bool smallMove = ! anyLane (atLeast (largestMove, smallExponent));
            const bool done = step == maxNewtonSteps || ! anyLane (stillSolving);
            if (smallMove)
            {
                const auto moved = expOfSmall (u);
                grow = grow * moved.ofMinus;
                shrink = shrink * moved.ofPlus;
            }
            else if (! done)
            {
                if (anyLane (atLeast (largestMove, moderateExponent)))
                {
                    grow = inlineExp (v * inverseSlope);
                    shrink = 1.0 / grow;
                }
                else
                {
                    const auto moved = expOfModerate (u);
                    grow = grow * moved.ofMinus;
                    shrink = shrink * moved.ofPlus;
                }
            }

            if (done)
            {
                // The exponentials are carried only while they belong to the stored voltage.
                if (smallMove && ! anyLane (atLeast (abs (v), voltageLimit)))
                {
                    grow.store (state.grow);
                    shrink.store (state.shrink);
                    state.carried = true;
                }
                else
                {
                    state.carried = false;
                }
                v = clamp (v, -voltageLimit, voltageLimit);
                break;
            }
        }

        v.store (state.voltage);
        return v;
    }

    struct Residual
    {
        Double2 value, slope, curvature, third;   // f, f', f'', f'''
    };
}

/** A diode pair to ground driven through a series resistor; returns the voltage across the pair,
    which solves (input - V) / R = Ia e^(V/n) - Ib e^(-V/n), step by step from the voltage in
    `state`. */
inline Double2 solveSeriesDiodes (DiodeState& state, Double2 input, double seriesResistance,
                                  const DiodePair& pair) noexcept
{
    // Divisions are slow and sit on the solve's critical path; multiply by reciprocals instead.
    const double conductance = 1.0 / seriesResistance;
    const double inverseSlope = 1.0 / pair.slopeVoltage;
    return diodeSolving::solve (state, inverseSlope, [&] (Double2 v, Double2 grow, Double2 shrink) {
        const auto forward = pair.forwardCurrent * grow;
        const auto reverse = shrink * pair.reverseCurrent;
        const auto sumOverSlope = (reverse + forward) * inverseSlope;
        return diodeSolving::Residual { (input - v) * conductance - (forward - reverse),
                                        (-conductance) - sumOverSlope,
                                        (reverse - forward) * (inverseSlope * inverseSlope),
                                        -sumOverSlope * (inverseSlope * inverseSlope) };
    });
}

/** Where a series pair settles for any input, read from a table, so that one sample's solve
    need not wait for the one before.

    The step-by-step solver above lands on the root from any start closer to it than a distance
    that depends on the pair and the root (`SafeDistances`, stored with each entry). So wherever the previous sample's voltage
    lies that close to this sample's root, the root itself is what that solver would find, and it
    can be had directly: each entry of
    the table, 128 per volt of input, is the quintic that matches the root and its first two
    derivatives at both of the entry's ends, which gives the root to within 1e-11 V (the solver's
    own stopping leaves up to 7e-10 V). A matched pair with no input lands exactly on 0, so silence
    stays silent. Where the previous voltage lies farther away, or the input is beyond the table,
    the step-by-step solver runs as before. */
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
        if (findRoot (input, root, index) && startsAreSafe (Double2::load (state.voltage), root, index))
        {
            root.store (state.voltage);
            state.carried = false;
            return root;
        }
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

    bool startsAreSafe (Double2 start, Double2 root, const std::array<int, 2>& index) const noexcept
    {
        // From one sample to the next the voltage mostly moves far less than the least distance,
        // which settles it without looking the distances up.
        if (everyLaneOf (below (abs (root - start), leastSafeDistance)))
            return true;
        return startsWithin (start, root, entries[static_cast<size_t> (index[0])].safeDistances,
                             entries[static_cast<size_t> (index[1])].safeDistances);
    }

    DiodePair pair;
    double seriesResistance, inputSpan;
    std::vector<Entry> entries;
    double leastSafeDistance = 0.0;
};

/** The Bridge pair's safe distances through its 1 kOhm, by the root: at least 0.06 V from beyond
    and 0.09 V from short of it, and near zero, where the circuit is nearly linear and Newton's
    steps land at once, up to 0.19 V and 0.25 V less the root's magnitude. Found by trying roots
    and starts in steps of 0.5 mV; each bound lies 5 % or more inside the least distance that
    failed in its range (away from zero, 0.072 V from beyond and 0.110 V from short of the root),
    and a test tries them out to their edges. */
inline SafeDistances bridgeSafeDistances (double root, double) noexcept
{
    const double magnitude = std::abs (root);
    return { std::max (0.06, 0.19 - magnitude), std::max (0.09, 0.25 - magnitude) };
}

/** Rail's pair, whose slope voltage lies within 0.2 % of the feedback diodes', by the resistor's
    share. */
inline SafeDistances railSafeDistances (double, double resistorShare) noexcept { return safeDistancesForResistorShare (resistorShare); }

/** A current injected into a resistor in parallel with the pair (an amplifier's feedback network);
    returns the voltage across the network, which solves Is e^(V/n) - Is e^(-V/n) + V / Rf = i. */
inline Double2 solveFeedbackDiodes (DiodeState& state, Double2 current, double feedbackResistance) noexcept
{
    const double conductance = 1.0 / feedbackResistance;
    constexpr double inverseSlope = 1.0 / feedbackDiodeSlope;
    return diodeSolving::solve (state, inverseSlope, [&] (Double2 v, Double2 grow, Double2 shrink) {
        const auto reverse = shrink * feedbackDiodeCurrent;
        const auto forward = grow * feedbackDiodeCurrent;
        const auto sumOverSlope = (reverse + forward) * inverseSlope;
        return diodeSolving::Residual { (forward - reverse) + v * conductance - current,
                                        sumOverSlope + conductance,
                                        (forward - reverse) * (inverseSlope * inverseSlope),
                                        sumOverSlope * (inverseSlope * inverseSlope) };
    });
}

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
    pairs, the root stands in for the step-by-step solver only where the previous voltage lies
    within the safe distance of it (`startsAreSafe`); elsewhere, beyond the table, and for
    resistances outside it, the step-by-step solver runs as before. */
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

    /** True where both lanes' starts lie within the safe distance of their roots. */
    static bool startsAreSafe (Double2 start, const Found& found) noexcept
    {
        // From one sample to the next the voltage mostly moves far less than the least distance
        // (the first entry's from beyond), which settles it without looking the distances up; and
        // taken from the guess rather than the root, the branch on it is settled while the root is
        // still being completed.
        constexpr double guessError = 1e-4;   // more than the guess's 7e-5 V
        if (everyLaneOf (below (abs (found.guess - start), diodeSolving::safeDistancesByResistorShare[0].fromBeyond - guessError)))
            return true;
        return startsWithin (start, found.root, safeDistancesForResistorShare (found.resistorShare.first()),
                             safeDistancesForResistorShare (found.resistorShare.second()));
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

    /** Each lane's column (from 0 for the least s) and where in it s lies, from 0 to 1. */
    static void columnAndFractionOf (Double2 s, std::array<std::int64_t, 2>& columns, Double2& t) noexcept
    {
        constexpr std::int64_t firstColumnBits = (1023 + lowestOctave) * entriesPerOctave;
        static_assert (entriesPerOctave == 4, "two mantissa bits choose the entry in an octave");
   #if CINDERHAUL_SSE2
        const auto bits = _mm_castpd_si128 (s.v);
        const auto column = _mm_sub_epi64 (_mm_srli_epi64 (bits, 50), _mm_set1_epi64x (firstColumnBits));
        columns[0] = _mm_cvtsi128_si64 (column);
        columns[1] = _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (column, column));
        // The remaining 50 bits of the mantissa, moved up to fill it, with 1's exponent: 1 + t.
        const auto rest = _mm_slli_epi64 (_mm_and_si128 (bits, _mm_set1_epi64x ((std::int64_t { 1 } << 50) - 1)), 2);
        t = Double2 (_mm_castsi128_pd (_mm_or_si128 (rest, _mm_castpd_si128 (_mm_set1_pd (1.0))))) - 1.0;
   #else
        double fractions[2];
        for (size_t lane = 0; lane < 2; ++lane)
        {
            const double value = lane == 0 ? s.first() : s.second();
            std::uint64_t bits;
            std::memcpy (&bits, &value, sizeof bits);
            columns[lane] = static_cast<std::int64_t> (bits >> 50) - firstColumnBits;
            fractions[lane] = static_cast<double> (bits & ((std::uint64_t { 1 } << 50) - 1)) * (1.0 / static_cast<double> (std::uint64_t { 1 } << 50));
        }
        t = Double2 (fractions[0], fractions[1]);
   #endif
    }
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

    // Both lanes' entries: s's exponent and the top two bits of its mantissa give the column, the
    // rest of the mantissa is where s lies across it. Below the table's least s, the column is
    // the first one's and the guess is the line's.
    const auto indexed = max (s, Double2 (leastS));
    std::array<std::int64_t, 2> columns;
    Double2 across;
    columnAndFractionOf (indexed, columns, across);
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

static_assert (diodeSolving::smallestSlopeVolts <= bridgeDiodes.slopeVoltage && diodeSolving::smallestSlopeVolts <= railDiodes.slopeVoltage
                   && diodeSolving::smallestSlopeVolts <= feedbackDiodeSlope,
               "the solvers' error bounds assume no smaller slope voltage");

inline Double2 FeedbackDiodeRoots::solve (DiodeState& state, Double2 current, const Resistance& resistance) const noexcept
{
    Found found;
    if (findRoot (current, resistance, found) && startsAreSafe (Double2::load (state.voltage), found))
    {
        found.root.store (state.voltage);
        state.carried = false;
        return found.root;
    }
    return solveFeedbackDiodes (state, current, resistance.ohms);
}
