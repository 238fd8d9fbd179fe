#include "EngineFixtures.h"
#include "EngineTestSignals.h"
#include "ReferenceFilters.h"
#include "dsp/circuits/BridgeCircuit.h"
#include "dsp/circuits/RailCircuit.h"
#include "dsp/circuits/ShipCircuit.h"
#include "dsp/diodes/FeedbackDiodeRoots.h"
#include "dsp/diodes/SeriesDiodeRoots.h"
#include "dsp/lanes/WideLanes.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>

namespace
{
    /** Magnitude of a biquad's response at a frequency. */
    double magnitude (const BiquadCoefficients& f, double frequency, double rate)
    {
        const std::complex<double> z1 = std::polar (1.0, -6.283185307179586 * frequency / rate);
        const auto z2 = z1 * z1;
        return std::abs ((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
    }

    double toDb (double gain) { return 20.0 * std::log10 (gain); }

    /** Level of the harmonics 2 to 10 relative to the fundamental, by single-bin DFTs over a
        whole number of cycles. */
    double harmonicDistortion (const juce::AudioBuffer<float>& buffer, int from, int length, double frequency, double rate)
    {
        auto binPower = [&] (double f) {
            std::complex<double> sum;
            for (int i = 0; i < length; ++i)
                sum += (double) buffer.getSample (0, from + i) * std::polar (1.0, -6.283185307179586 * f * i / rate);
            return std::norm (sum);
        };
        double harmonics = 0.0;
        for (int h = 2; h <= 10; ++h)
            harmonics += binPower (h * frequency);
        return std::sqrt (harmonics / binPower (frequency));
    }
}

//==============================================================================
namespace
{
    /** The same tanh compiled as the engine's AVX2 loop compiles it, with fused multiply-adds. */
    CINDERHAUL_WIDE_TARGET_FLATTENED Double2 tanhAsTheWideLoopComputesIt (Double2 x) noexcept { return tanh (x); }
}

TEST (SoftClipping, tanhIsWithinAFewUlpsOfOneOfTheLibrarysEverywhere)
{
    std::vector<double> arguments { 0.0, -0.0, 1e-300, 1e-20, 1e-8, 0.3466, 0.3467, 19.0, 19.1, 20.0, 21.0, 1e300,
                                    std::numeric_limits<double>::infinity() };
    std::mt19937 random (3);
    std::uniform_real_distribution<double> wide (-25.0, 25.0), narrow (-1.0, 1.0);
    for (int i = 0; i < 400000; ++i)
        arguments.push_back (i % 2 == 0 ? wide (random) : narrow (random) * std::pow (10.0, -(i % 12)));

    const bool wideLanes = processorHasWideLanes();
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const double x = arguments[i], y = i % 3 == 0 ? -x : x;
        const auto both = { tanh (Double2 (x, y)), wideLanes ? tanhAsTheWideLoopComputesIt (Double2 (x, y)) : tanh (Double2 (x, y)) };
        for (const auto t : both)
        {
            ASSERT_NEAR (t.first(), std::tanh (x), 7e-16) << x;
            ASSERT_EQ (t.second(), y == x ? t.first() : -t.first()) << "odd, and lane by lane: " << x;
        }
    }
    EXPECT_EQ (tanh (Double2 (0.0)).first(), 0.0);
    EXPECT_EQ (tanh (Double2 (20.0)).first(), 1.0);
    EXPECT_EQ (tanh (Double2 (-1e300)).first(), -1.0);
    EXPECT_TRUE (std::isnan (tanh (Double2 (std::numeric_limits<double>::quiet_NaN(), 0.0)).first()));
}

//==============================================================================
TEST (DiodeSolvers, solveTheCircuitEquationsFromWarmStartsOnEachChannel)
{
    {
        DiodeState matched, mismatched;
        EXPECT_EQ (solveSeriesDiodes (matched, Double2 (0.0), 1000.0, railDiodes).first(), 0.0);
        EXPECT_NEAR (solveSeriesDiodes (mismatched, Double2 (0.0), 1000.0, bridgeDiodes).second(), 5.92e-5, 0.01e-5)
            << "the mismatched pair sits slightly positive";
    }
    {
        // Channel 0 jumps to 10 V, channel 1 stays at 0: the channels do not affect each other.
        DiodeState state;
        EXPECT_NEAR (solveSeriesDiodes (state, Double2 (10.0, 0.0), 1000.0, railDiodes).first(), 0.48, 1e-12)
            << "six steps of 0.08";
        const auto second = solveSeriesDiodes (state, Double2 (10.0, 0.0), 1000.0, railDiodes);
        EXPECT_NEAR (second.first(), 0.6845, 1e-4);
        EXPECT_EQ (second.second(), 0.0);
    }
    {
        DiodeState state;
        for (int i = 0; i < 10; ++i)
            solveSeriesDiodes (state, Double2 (10.0, -10.0), 1000.0, bridgeDiodes);
        EXPECT_NEAR (state.voltage[0], 0.3624, 1e-4);
        EXPECT_NEAR (state.voltage[1], -0.3536, 1e-4);

        for (int i = 0; i < 10; ++i)
            solveSeriesDiodes (state, Double2 (9.0, -9.0), 1000.0, bridgeDiodes);
        EXPECT_NEAR (state.voltage[0], 0.3587, 1e-4) << "the pair clips asymmetrically";
        EXPECT_NEAR (state.voltage[1], -0.3499, 1e-4);
    }
    {
        DiodeState state;
        EXPECT_EQ (solveFeedbackDiodes (state, Double2 (0.0), 51000.0).first(), 0.0);
        EXPECT_NEAR (solveFeedbackDiodes (state, Double2 (2.13e-4), 51000.0).first(), 0.48, 1e-12);
        EXPECT_NEAR (solveFeedbackDiodes (state, Double2 (2.13e-4), 51000.0).first(), 0.5116, 1e-4);
        EXPECT_NEAR (solveFeedbackDiodes (state, Double2 (2.13e-4), 51000.0).second(), 0.5116, 1e-4);
    }
}

namespace
{
    /** A lane stops within settledError of the root; the one-channel solver, which steps until its
        step is below 1e-7 V, ends within 1e-12 V of it, or, where its sixth step is its last, up
        to (d / 2n)^3 d short of it (d, the step at which the lane settled). */
    const double settledShortfall = std::pow (diodeSolving::settledStepVolts / (2.0 * diodeSolving::smallestSlopeVolts), 3.0)
                                    * diodeSolving::settledStepVolts;
    const double settledDifference = diodeSolving::settledError + settledShortfall + 1e-12;
}

TEST (DiodeSolvers, eachChannelStopsOnItsOwn)
{
    // One channel converges at once while the other is still far off: the converged one must not
    // take the extra steps, so it lands where it lands with the same signal in both lanes.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> volts (-3.0, 3.0);
    DiodeState both, quietInBoth, loudInBoth;
    std::array<double, 2> alone {};
    for (int i = 0; i < 5000; ++i)
    {
        const double quiet = 1e-3 * volts (random), loud = volts (random) * (i % 7 == 0 ? 100.0 : 1.0);
        const auto v = solveSeriesDiodes (both, Double2 (quiet, loud), 1000.0, bridgeDiodes);
        ASSERT_NEAR (v.first(), solveSeriesDiodes (quietInBoth, Double2 (quiet), 1000.0, bridgeDiodes).first(), 1e-12);
        ASSERT_NEAR (v.second(), solveSeriesDiodes (loudInBoth, Double2 (loud), 1000.0, bridgeDiodes).second(), 1e-12);
        ASSERT_NEAR (v.first(), reference::solveSeriesDiodes (alone, 0, quiet, 1000.0, bridgeDiodes), settledDifference);
    }
}

namespace
{
    // Narrower than the engine's, so that the loudest signals below run past them.
    const SeriesDiodeRoots bridgeTable { bridgeDiodes, 1000.0, 8.0, bridgeSafeDistances };
    const SeriesDiodeRoots railTable { railDiodes, 1000.0, 4.0, railSafeDistances };

    const FeedbackDiodeRoots feedbackTable;

    /** The feedback form's root for this current, by halving, far finer than any solver here. */
    double feedbackRoot (double current, double feedbackResistance)
    {
        double low = -1.0, high = 1.0;
        for (int halving = 0; halving < 80; ++halving)
        {
            const double v = 0.5 * (low + high);
            const double there = feedbackDiodeCurrent * (std::exp (v / feedbackDiodeSlope) - std::exp (-v / feedbackDiodeSlope))
                                 + v / feedbackResistance;
            (there < current ? low : high) = v;
        }
        return 0.5 * (low + high);
    }

    /** The series pair's root for this input, by halving, far finer than any solver here. */
    double seriesRoot (double input, const DiodePair& pair)
    {
        double low = -1.0, high = 1.0;
        for (int halving = 0; halving < 80; ++halving)
        {
            const double v = 0.5 * (low + high);
            const double there = v + 1000.0 * (pair.forwardCurrent * std::exp (v / pair.slopeVoltage)
                                               - pair.reverseCurrent * std::exp (-v / pair.slopeVoltage));
            (there < input ? low : high) = v;
        }
        return 0.5 * (low + high);
    }
}

TEST (DiodeSolvers, stepByStepSolversLandOnTheRootFromAnySafeStart)
{
    // The tables' roots stand in for the step-by-step solvers only where those would land on the
    // root from the previous voltage: check that they do from starts on both sides of roots across
    // everything the circuits reach, out to the edge of the safe distance.
    const auto expectLanding = [] (const SafeDistances& distances, double root, const auto& solveFrom, const std::string& form) {
        for (const double side : { -1.0, 1.0 })
        {
            const double farthest = side * root < 0.0 ? distances.fromShort : distances.fromBeyond;
            for (int step = 1; step <= 16; ++step)
            {
                const double start = std::clamp (root + side * farthest * (step < 16 ? step / 16.0 : 1.0 - 1e-9), -0.9, 0.9);
                ASSERT_NEAR (solveFrom (start), root, 1e-11) << form << ": root " << root << ", start " << start - root << " V off";
            }
        }
    };

    // The series pairs through the tables the circuits use, with roots from beyond one end of each
    // table to beyond the other, so that every entry's safe distances are tried.
    const double seriesOhms = voicing::diodeSeriesResistance;
    for (const auto* roots : { &bridgeDiodeRoots, &railDiodeRoots })
    {
        const DiodePair& pair = roots == &bridgeDiodeRoots ? bridgeDiodes : railDiodes;
        const std::string form = roots == &bridgeDiodeRoots ? "Bridge" : "Rail";
        bool beyondTheLowEnd = false, beyondTheHighEnd = false;
        for (double root = -0.75; root <= 0.75; root += 0.0013)
        {
            const double input = root + seriesOhms * (pair.forwardCurrent * std::exp (root / pair.slopeVoltage)
                                                      - pair.reverseCurrent * std::exp (-root / pair.slopeVoltage));
            Double2 tableRoot;
            if (! roots->findRoot (Double2 (input), tableRoot))
            {
                (input < 0.0 ? beyondTheLowEnd : beyondTheHighEnd) = true;
                continue;   // beyond the table: the step-by-step solver runs there in any case
            }
            expectLanding (roots->safeDistancesFor (input), root, [&] (double start) {
                std::array<double, 2> state { start, 0.0 };
                return reference::solveSeriesDiodes (state, 0, input, seriesOhms, pair);
            }, form);
        }
        EXPECT_TRUE (beyondTheLowEnd && beyondTheHighEnd) << form << ": the roots tried must reach past both ends of the table";
    }

    // The feedback form's distances depend on the resistance too, through the resistor share at
    // the root: resistances at both ends of the table's range and spread over it.
    std::mt19937 random (21);
    std::uniform_real_distribution<double> logOhms (std::log (51000.0), std::log (551000.0));
    for (int trial = 0; trial < 24; ++trial)
    {
        const double ohms = trial == 0 ? 51000.0 : trial == 1 ? 551000.0 : std::exp (logOhms (random));
        const auto network = FeedbackDiodeRoots::describe (ohms);
        for (double root = -0.9; root <= 0.9; root += 0.0031)
        {
            const double current = feedbackDiodeCurrent * (std::exp (root / feedbackDiodeSlope) - std::exp (-root / feedbackDiodeSlope))
                                   + root / ohms;
            FeedbackDiodeRoots::Found found;
            if (! shipDiodeRoots.findRoot (Double2 (current), network, found))
                continue;   // the step-by-step solver runs there in any case
            expectLanding (safeDistancesForResistorShare (found.resistorShare.first()), root, [&] (double start) {
                std::array<double, 2> state { start, 0.0 };
                return reference::solveFeedbackDiodes (state, 0, current, ohms);
            }, std::to_string (ohms) + " Ohm");
        }
    }
}

TEST (DiodeSolvers, feedbackTableRootsLieOnTheRootForEveryResistanceItReaches)
{
    // Currents from a picoampere to beyond the table, both signs, resistances on and between the
    // table's rows and at both ends of the control's range.
    std::mt19937 random (9);
    std::uniform_real_distribution<double> resistances (51000.0, 551000.0);
    for (int trial = 0; trial < 200; ++trial)
    {
        const double ohms = trial == 0 ? 51000.0 : trial == 1 ? 551000.0 : resistances (random);
        const auto network = FeedbackDiodeRoots::describe (ohms);
        for (double decade = -12.0; decade < -1.5; decade += 0.0173)
        {
            const double current = std::pow (10.0, decade);
            FeedbackDiodeRoots::Found found;
            if (! feedbackTable.findRoot (Double2 (current, -current), network, found))
            {
                EXPECT_GT (current, 1e-3) << "the table reaches every current the circuit makes, at " << ohms << " Ohm";
                continue;
            }
            const double expected = feedbackRoot (current, ohms);
            ASSERT_NEAR (found.root.first(), expected, 1e-11) << current << " A, " << ohms << " Ohm";
            ASSERT_NEAR (found.root.second(), -expected, 1e-11) << current << " A, " << ohms << " Ohm";
            // The safe-start check takes the guess for the root where the start lies well inside
            // the least safe distance.
            ASSERT_NEAR (found.guess.first(), expected, 7e-5) << current << " A, " << ohms << " Ohm";
            ASSERT_NEAR (found.guess.second(), -expected, 7e-5) << current << " A, " << ohms << " Ohm";
        }
    }

    Double2 root;
    EXPECT_FALSE (feedbackTable.findRoot (Double2 (1e-5), FeedbackDiodeRoots::describe (20000.0), root)) << "beyond the rows";
    EXPECT_FALSE (feedbackTable.findRoot (Double2 (std::numeric_limits<double>::quiet_NaN(), 0.0), FeedbackDiodeRoots::describe (1e5), root));
    ASSERT_TRUE (feedbackTable.findRoot (Double2 (0.0), FeedbackDiodeRoots::describe (1e5), root));
    EXPECT_EQ (root.first(), 0.0) << "no current, no voltage";
}

TEST (DiodeSolvers, tableRootsLieOnTheRootAcrossTheirSpanAndNowhereElse)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> jitter (0.0, 0.0137);
    for (const auto* rootTable : { &bridgeTable, &railTable })
    {
        const auto& pair = rootTable == &bridgeTable ? bridgeDiodes : railDiodes;
        const double span = rootTable == &bridgeTable ? 8.0 : 4.0;
        for (double input = -span; input < span; input += 0.0137)
        {
            const double first = input + jitter (random), second = -input - jitter (random);
            Double2 root;
            ASSERT_TRUE (rootTable->findRoot (Double2 (first, second), root) || first >= span || second < -span) << input;
            if (first < span && second >= -span)
            {
                ASSERT_NEAR (root.first(), seriesRoot (first, pair), 2e-11) << first;
                ASSERT_NEAR (root.second(), seriesRoot (second, pair), 2e-11) << second;
            }
        }

        Double2 root;
        for (const double input : { span, -span - 1e-9, 1e6, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity() })
        {
            EXPECT_FALSE (rootTable->findRoot (Double2 (0.0, input), root)) << input;
            EXPECT_FALSE (rootTable->findRoot (Double2 (input, 0.0), root)) << input;
        }
    }

    // The matched pair's root at no input is exactly 0, so silence stays exactly silent.
    Double2 root;
    ASSERT_TRUE (railTable.findRoot (Double2 (0.0), root));
    EXPECT_EQ (root.first(), 0.0);
    EXPECT_EQ (root.second(), 0.0);
}

TEST (DiodeSolvers, endWhereTheStepByStepSolverEndsAcrossAudioRateSignals)
{
    // Sines from quiet to far into clipping, at rates where each sample moves the voltage by
    // anything from microvolts to the step limit: the settled lanes finish the way to the root in
    // one move, which must land where stepping on until the step is under 1e-7 V lands. The
    // tables' roots must land there too, falling back to the steps after large jumps and beyond
    // the tables' spans.
    for (const double frequency : { 200.0, 2000.0, 8000.0 })
        for (const double volts : { 0.3, 3.0, 30.0 })
        {
            DiodeState bridge, rail, feedback, bridgeFromTable, railFromTable, feedbackFromTable;
            std::array<double, 2> bridgeAlone {}, railAlone {}, feedbackAlone {};
            const double feedbackResistance = 51000.0 + 200000.0 * (volts / 30.0);
            const auto network = FeedbackDiodeRoots::describe (feedbackResistance);
            for (int i = 0; i < 20000; ++i)
            {
                const double phase = 6.283185307179586 * frequency * i / 192000.0;
                const double in[] = { volts * std::sin (phase), volts * std::sin (1.3 * phase) };
                const auto v1 = solveSeriesDiodes (bridge, Double2 (in[0], in[1]), 1000.0, bridgeDiodes);
                const auto v2 = solveSeriesDiodes (rail, Double2 (in[0], in[1]), 1000.0, railDiodes);
                const auto v3 = solveFeedbackDiodes (feedback, Double2 (in[0], in[1]) * 1e-5, feedbackResistance);
                const auto v4 = bridgeTable.solve (bridgeFromTable, Double2 (in[0], in[1]));
                const auto v5 = railTable.solve (railFromTable, Double2 (in[0], in[1]));
                const auto v6 = feedbackTable.solve (feedbackFromTable, Double2 (in[0], in[1]) * 1e-5, network);
                for (int c = 0; c < 2; ++c)
                {
                    const auto lane = [c] (Double2 v) { return c == 0 ? v.first() : v.second(); };
                    const double bridgeLiteral = reference::solveSeriesDiodes (bridgeAlone, c, in[c], 1000.0, bridgeDiodes);
                    const double railLiteral = reference::solveSeriesDiodes (railAlone, c, in[c], 1000.0, railDiodes);
                    ASSERT_NEAR (lane (v1), bridgeLiteral, settledDifference) << i;
                    ASSERT_NEAR (lane (v2), railLiteral, settledDifference) << i;
                    ASSERT_NEAR (lane (v4), bridgeLiteral, settledDifference) << i;
                    ASSERT_NEAR (lane (v5), railLiteral, settledDifference) << i;
                    const double feedbackLiteral = reference::solveFeedbackDiodes (feedbackAlone, c, in[c] * 1e-5, feedbackResistance);
                    ASSERT_NEAR (lane (v3), feedbackLiteral, settledDifference) << i;
                    ASSERT_NEAR (lane (v6), feedbackLiteral, settledDifference) << i;
                }
            }
        }
}

TEST (DiodeSolvers, followTheOneChannelSolverThroughIndependentNoiseOnEachChannel)
{
    // Full-band noise, different on each channel: one channel's voltage often jumps further than
    // six steps can follow while the other's lands on its root, and the steps cut to 0.08 V run
    // for a different count in each. From the same start, each channel must end where the
    // one-channel solver ends. (Each solve starts the one-channel solver afresh from the two-lane
    // one's voltage: far from the root a Newton step can double a difference in its start, so two
    // solvers left to run apart through noise drift apart by more than one solve's error.)
    std::mt19937 random (23);
    for (const double volts : { 0.3, 3.0, 30.0 })
    {
        std::uniform_real_distribution<double> noise (-volts, volts);
        const double feedbackResistance = 51000.0 + 150000.0 * std::log10 (volts / 0.3);
        const auto network = FeedbackDiodeRoots::describe (feedbackResistance);
        std::array<DiodeState, 6> states;
        for (int i = 0; i < 20000; ++i)
        {
            const double in[] = { noise (random), noise (random) };
            const auto input = Double2 (in[0], in[1]);
            std::array<std::array<double, 2>, 6> starts;
            for (size_t k = 0; k < states.size(); ++k)
                starts[k] = states[k].voltage;
            const std::array<Double2, 6> found { solveSeriesDiodes (states[0], input, 1000.0, bridgeDiodes),
                                                 bridgeTable.solve (states[1], input),
                                                 solveSeriesDiodes (states[2], input, 1000.0, railDiodes),
                                                 railTable.solve (states[3], input),
                                                 solveFeedbackDiodes (states[4], input * 1e-5, feedbackResistance),
                                                 feedbackTable.solve (states[5], input * 1e-5, network) };
            for (size_t k = 0; k < found.size(); ++k)
                for (int c = 0; c < 2; ++c)
                {
                    const double literal = k < 2   ? reference::solveSeriesDiodes (starts[k], c, in[c], 1000.0, bridgeDiodes)
                                           : k < 4 ? reference::solveSeriesDiodes (starts[k], c, in[c], 1000.0, railDiodes)
                                                   : reference::solveFeedbackDiodes (starts[k], c, in[c] * 1e-5, feedbackResistance);
                    ASSERT_NEAR (c == 0 ? found[k].first() : found[k].second(), literal, settledDifference)
                        << "solver " << k << ", " << volts << " V, sample " << i << ", channel " << c;
                }
        }
    }
}

TEST (DiodeSolvers, carryTheirExponentialsAcrossALongQuietRunWithoutDrifting)
{
    // A slow, quiet signal moves the voltage so little per sample that the solvers take a fresh exp
    // only every few thousand samples: a million samples of carried exponentials must still land
    // on the same roots.
    DiodeState series, feedback;
    std::array<double, 2> seriesAlone {}, feedbackAlone {};
    for (int i = 0; i < 1000000; ++i)
    {
        const double phase = 6.283185307179586 * 20.0 * i / 192000.0;
        const double volts = 0.3 * std::sin (phase), amps = 4e-6 * std::cos (phase);
        const auto v1 = solveSeriesDiodes (series, Double2 (volts, -volts), 1000.0, bridgeDiodes);
        const auto v2 = solveFeedbackDiodes (feedback, Double2 (amps, -amps), 200000.0);
        ASSERT_NEAR (v1.first(), reference::solveSeriesDiodes (seriesAlone, 0, volts, 1000.0, bridgeDiodes), settledDifference) << i;
        ASSERT_NEAR (v1.second(), reference::solveSeriesDiodes (seriesAlone, 1, -volts, 1000.0, bridgeDiodes), settledDifference) << i;
        ASSERT_NEAR (v2.first(), reference::solveFeedbackDiodes (feedbackAlone, 0, amps, 200000.0), settledDifference) << i;
        ASSERT_NEAR (v2.second(), reference::solveFeedbackDiodes (feedbackAlone, 1, -amps, 200000.0), settledDifference) << i;
    }
    EXPECT_TRUE (series.carried && feedback.carried) << "the run should end on carried exponentials";
}

TEST (DiodeSolvers, neverLeaveNinetyHundredthsOfAVolt)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> volts (-1000.0, 1000.0), amps (-1.0, 1.0);
    DiodeState series, feedback;
    for (int i = 0; i < 20000; ++i)
    {
        const auto v1 = solveSeriesDiodes (series, Double2 (volts (random), volts (random)), 1000.0,
                                           i % 3 == 0 ? railDiodes : bridgeDiodes);
        const auto v2 = solveFeedbackDiodes (feedback, Double2 (amps (random), amps (random)), 51000.0 + 500000.0 * (i % 5) / 4.0);
        for (const double v : { v1.first(), v1.second(), v2.first(), v2.second() })
            ASSERT_LE (std::abs (v), 0.9);
    }
}

//==============================================================================
TEST (Circuits, silenceStaysSilentInEveryMode)
{
    // Rail also on the code for processors without AVX2, whose tanh may differ in the last bit.
    const std::pair<float, bool> runs[] = { { 0.0f, false }, { 1.0f, false }, { 2.0f, false }, { 1.0f, true } };
    for (const auto& [modeValue, narrowLanes] : runs)
    {
        SnappedEngine fixture ({ { mode, modeValue }, { boiler, 1.0f }, { volume, 1.0f } });
        if (narrowLanes)
            fixture.probe.useNarrowLanes();
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        fixture.engine.process (silence);
        // Bridge's mismatched diodes sit a few tens of microvolts off zero; the output DC block
        // removes that step, leaving only a faint ripple from the supply's cycling.
        const float allowed = modeValue == 0.0f ? 3e-4f : 0.0f;
        EXPECT_LE (signals::maxAbs (silence, 0), allowed) << "mode " << modeValue;
        EXPECT_LE (signals::maxAbs (silence, 0, 24000), allowed * 0.1f) << "mode " << modeValue;
    }
}

TEST (Circuits, boilerSetsDriveTrimAndCorners)
{
    // The values the boiler's travel should give, read from each circuit of an engine whose
    // boiler stands there.
    const double fs = 192000.0;
    struct Case { float boiler; double bridgeDrive, bridgeDryMix, bridgeLevel, bridgeLowPassHz, bridgeShelfDb, bridgePeakDb;
                  double railDrive, railPostDrive, railLevel; double shipResistance, shipRcHz, shipLevel; };
    const Case cases[] = {
        { 0.0f, 0.7, 1.0, 0.871, 9000.0, -3.0, 7.5, 1.0, 1.0, 1.0, 51000.0, 61200.0, 0.525 },
        { 1.0f, 75.7, 0.38, 0.347, 5500.0, -7.0, 13.5, 5.0, 17.0, 0.1995, 551000.0, 5660.0, 0.403 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.boiler);
        SnappedEngine fixture ({ { boiler, c.boiler } });
        const auto& bridge = fixture.probe.bridge().currentSettings();
        EXPECT_NEAR (bridge.drive, c.bridgeDrive, 1e-9);
        EXPECT_NEAR (bridge.dryMix, c.bridgeDryMix, 1e-12);
        EXPECT_NEAR (bridge.level, c.bridgeLevel, 1e-3);
        // A cookbook low-pass passes Q at its corner.
        EXPECT_NEAR (magnitude (bridge.lowPass, c.bridgeLowPassHz, fs), 0.58, 1e-9);
        EXPECT_NEAR (toDb (magnitude (bridge.lowShelf, 0.0, fs)), c.bridgeShelfDb, 1e-9);
        EXPECT_NEAR (toDb (magnitude (bridge.midPeak, 1000.0, fs)), c.bridgePeakDb, 1e-9);

        const auto& rail = fixture.probe.rail().currentSettings();
        EXPECT_NEAR (rail.drive, c.railDrive, 1e-12);
        EXPECT_NEAR (rail.postDrive, c.railPostDrive, 1e-12);
        EXPECT_NEAR (rail.level, c.railLevel, 1e-4);

        const auto& ship = fixture.probe.ship().currentSettings();
        EXPECT_NEAR (ship.feedbackResistance, c.shipResistance, 1e-6);
        EXPECT_NEAR (ship.rcCorner, c.shipRcHz, c.shipRcHz * 1e-3);
        EXPECT_NEAR (ship.level, c.shipLevel, 1e-3);
    }

    SnappedEngine half ({ { boiler, 0.5f } });
    EXPECT_NEAR (half.probe.ship().currentSettings().feedbackResistance, 144750.0, 1e-6);
}

TEST (Circuits, pressureSetsTheToneFilters)
{
    const double fs = 192000.0;
    struct Case { float pressure; double bridgeShelfDb, railToneHz, railShelfDb, shipToneHz; };
    const double notListed = 0.0;
    const Case cases[] = { { 0.0f, -11.0, 2400.0, -3.0, 800.0 }, { 0.5f, 0.0, notListed, 0.0, notListed }, { 1.0f, 11.0, 13920.0, 3.0, 6000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pressure);
        SnappedEngine fixture ({ { pressure, c.pressure } });
        const auto& bridge = fixture.probe.bridge().currentSettings();
        EXPECT_NEAR (toDb (magnitude (bridge.tone, fs / 2.0, fs)), c.bridgeShelfDb, 1e-9);
        EXPECT_NEAR (magnitude (bridge.tone, 0.0, fs), 1.0, 1e-12);
        const auto& rail = fixture.probe.rail().currentSettings();
        EXPECT_NEAR (toDb (magnitude (rail.presence, fs / 2.0, fs)), c.railShelfDb, 1e-9);
        if (c.railToneHz != notListed)
        {
            EXPECT_NEAR (magnitude (rail.tone, c.railToneHz, fs), 0.6, 1e-6) << "a cookbook low-pass passes Q at its corner";
            EXPECT_NEAR (fixture.probe.ship().currentSettings().toneCorner, c.shipToneHz, 1e-9);
        }
    }
}

TEST (Circuits, bridgesSoftClipStopsAtTheCeilingItIsGiven)
{
    // Where the ceiling lies for a firebox and a supply is the voicing's (VoicingTests); here, that
    // the soft clip keeps to it: a faint drive passes as it is, a loud one rises towards the
    // ceiling without passing it, a huge one lands on it exactly on either side, and a new
    // ceiling holds from the next sample on.
    BridgeCircuit bridge;
    const std::pair<double, double> settings[] = { { 0.0, 1.0 }, { 1.0, 1.0 }, { 0.0, 0.02 }, { 1.0, 0.02 }, { 0.4, 0.7 }, { 0.0, 1.0 } };
    for (const auto& [fireboxAmount, supplyLevel] : settings)
    {
        SCOPED_TRACE (testing::Message() << "firebox " << fireboxAmount << ", supply " << supplyLevel);
        bridge.setClipCeiling (fireboxAmount, supplyLevel);
        const double ceiling = voicing::bridgeClipCeiling (fireboxAmount, supplyLevel);
        EXPECT_EQ (bridge.clipCeiling(), ceiling);

        const auto huge = bridge.diodeDrive (Double2 (1e6, -1e6));
        EXPECT_EQ (huge.first(), ceiling);
        EXPECT_EQ (huge.second(), -ceiling);
        EXPECT_NEAR (bridge.diodeDrive (Double2 (1e-4)).first(), 1e-4, 1e-12);

        double previous = 0.0;
        for (double drive = 0.01; drive < 1000.0; drive *= 1.05)
        {
            const double clipped = bridge.diodeDrive (Double2 (drive)).first();
            ASSERT_LE (clipped, ceiling) << drive;
            ASSERT_GE (clipped, previous) << drive;
            previous = clipped;
        }
    }

    // In the engine the firebox knob sets it, with the supply at rest.
    for (const float fireboxValue : { 0.0f, 1.0f })
    {
        SnappedEngine fixture ({ { firebox, fireboxValue } });
        EXPECT_EQ (fixture.probe.bridge().clipCeiling(), voicing::bridgeClipCeiling (fireboxValue, 1.0)) << "firebox " << fireboxValue;
    }
}

TEST (Circuits, railsBiasedStageClipsHarderOnTheNegativeSide)
{
    RailCircuit rail;
    rail.takeBiasOffset();
    const auto stage = [&] (double x) { return rail.biasedStage (Double2 (x)).first(); };
    EXPECT_EQ (stage (0.0), 0.0);
    // Between about -0.819 and +0.581: the negative half-wave clips later and deeper.
    const double top = stage (1e6), bottom = stage (-1e6);
    EXPECT_NEAR (top, 0.581, 1e-3);
    EXPECT_NEAR (bottom, -0.819, 1e-3);
    for (double x = -100.0; x <= 100.0; x += 0.01)
    {
        const double y = stage (x);
        ASSERT_GE (y, bottom);
        ASSERT_LE (y, top);
    }
}

TEST (Circuits, shipHoldsItsFeedbackVoltageAndBlocksDc)
{
    ShipCircuit ship;
    ship.prepare (192000.0);
    ship.setControls (1.0, 0.5);
    double lastOutput = 1.0;
    for (int i = 0; i < 192000; ++i)
    {
        const double hot = 20.0 * std::sin (6.283185307179586 * 900.0 * i / 192000.0);
        lastOutput = ship.process (Double2 (i < 96000 ? hot : 0.5)).first();
        ASSERT_LE (std::abs (ship.diodes().voltage[0]), 0.9);
    }
    EXPECT_LT (std::abs (lastOutput), 1e-4) << "a constant input does not reach the output";
}

TEST (Circuits, aModeLeftAndResumedKeepsItsState)
{
    SnappedEngine fixture ({ { mode, 0.0f }, { boiler, 0.7f } });
    auto music = signals::sine (2, 4800, 196.0, 48000.0, 0.5f);
    fixture.engine.process (music);

    fixture.engine.setParameter (mode, 1.0f);
    juce::AudioBuffer<float> one (2, 1);
    while (fixture.engine.runningMode() != Mode::rail)
    {
        one.setSample (0, 0, 0.3f);
        one.setSample (1, 0, -0.3f);
        fixture.engine.process (one);
    }
    const BridgeCircuit bridgeWhenLeft = fixture.probe.bridge();

    auto railMusic = signals::sine (2, 9600, 330.0, 48000.0, 0.5f);
    fixture.engine.process (railMusic);

    // Bridge's states were frozen while Rail ran (its coefficients went on following the knobs
    // and its clip ceiling the supply): with the same ceiling, it plays on exactly as the copy
    // taken when it was left.
    BridgeCircuit resumed = fixture.probe.bridge(), asLeft = bridgeWhenLeft;
    resumed.setClipCeiling (0.4, 1.0);
    asLeft.setClipCeiling (0.4, 1.0);
    for (int i = 0; i < 2000; ++i)
    {
        const Double2 x (0.4 * std::sin (0.01 * i), -0.3 * std::sin (0.013 * i));
        const auto run = [&] (BridgeCircuit& circuit) {
            return circuit.afterDiodes (x, circuit.diodeVoltage (circuit.diodeDrive (circuit.firstPart (x))));
        };
        const auto a = run (resumed), b = run (asLeft);
        ASSERT_EQ (a.first(), b.first()) << i;
        ASSERT_EQ (a.second(), b.second()) << i;
    }
}

TEST (Circuits, moreBoilerMeansMoreHarmonicsAndTheModesSoundDifferent)
{
    const double rate = 48000.0, frequency = 220.0;
    const float amplitude = std::pow (10.0f, -12.0f / 20.0f);
    std::vector<double> distortionAtHighBoiler;

    for (const float modeValue : { 0.0f, 1.0f, 2.0f })
    {
        double distortion[2] {};
        for (const int step : { 0, 1 })
        {
            SnappedEngine fixture ({ { mode, modeValue }, { boiler, step == 0 ? 0.0f : 0.8f }, { draft, 0.0f } });
            auto buffer = signals::sine (1, 72000, frequency, rate, amplitude);
            fixture.engine.process (buffer);
            distortion[step] = harmonicDistortion (buffer, 24000, 48000, frequency, rate);
        }
        // Ship's feedback diodes already conduct at boiler 0 with this level, so its step is the smallest.
        EXPECT_GT (distortion[1], 1.5 * distortion[0]) << "mode " << modeValue;
        EXPECT_GT (distortion[1], 0.05) << "mode " << modeValue;
        distortionAtHighBoiler.push_back (distortion[1]);
    }

    for (size_t a = 0; a < 3; ++a)
        for (size_t b = a + 1; b < 3; ++b)
            EXPECT_GT (std::abs (distortionAtHighBoiler[a] - distortionAtHighBoiler[b]),
                       0.05 * std::max (distortionAtHighBoiler[a], distortionAtHighBoiler[b]))
                << "modes " << a << " and " << b;
}

TEST (Circuits, theDiodeTablesStandInForNearlyEverySampleOfOrdinaryPlaying)
{
    // Where a table cannot stand in (a drive beyond its span, a start too far from the root) the
    // step-by-step solver takes over: right, but slow. Plucked notes at any boiler setting should
    // seldom need it; if they often do, a table's span or its safe starts no longer fit.
    for (const float modeValue : { 0.0f, 1.0f, 2.0f })
        for (const float boilerValue : { 0.0f, 0.7f, 1.0f })
        {
            SnappedEngine fixture ({ { mode, modeValue }, { boiler, boilerValue }, { firebox, 0.8f } });
            auto notes = signals::make (2, 48000, [] (int channel, int i) {
                const double t = i / 48000.0, envelope = std::exp (-3.0 * std::fmod (t, 0.35));
                double x = 0.0;
                for (int h = 1; h <= 6; ++h)
                    x += std::sin (6.283185307179586 * 110.0 * h * t + channel) / h;
                return static_cast<float> (0.5 * envelope * x);
            });
            fixture.engine.process (notes);
            const auto slow = fixture.engine.slowSolves();
            const double share = static_cast<double> (slow.bridge + slow.rail + slow.ship) / (4.0 * 48000.0);
            EXPECT_LT (share, 0.02) << "mode " << modeValue << ", boiler " << boilerValue;
        }
}
