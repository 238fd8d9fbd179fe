#include "CaldrithCinderhaulDSP.h"
#include "EngineProbe.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

// The shipped engine runs both channels in SIMD lanes with its own exp, tanh and cube root,
// tables of diode roots and batches of samples; the reference engine is the same model written
// one channel at a time with the library's functions. Over long, busy runs they must agree to
// within a millionth on every sample. The engine has a wide path for processors with AVX2 and
// FMA and a narrow one for the rest; both are checked.
namespace
{
    constexpr double tolerance = 1e-6;

    enum class Signal { noise, sines, chirp };
    const char* nameOf (Signal signal)
    {
        return signal == Signal::noise ? "noise" : signal == Signal::sines ? "sines" : "chirp";
    }

    /** A signal that peaks at about `peak`. */
    float sampleOf (Signal signal, double t, int channel, float peak, std::mt19937& random)
    {
        switch (signal)
        {
            case Signal::noise:
            {
                std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
                return peak * unit (random);
            }
            case Signal::sines:
                return peak * static_cast<float> ((0.6 * std::sin (6.283185307179586 * 110.0 * t + channel)
                                                   + 0.3 * std::sin (6.283185307179586 * 1234.5 * t)) / 0.9);
            case Signal::chirp:
            default:
                // 40 Hz to 15 kHz over three seconds, swelling in level.
                return peak * static_cast<float> (std::min (1.0, 0.03 + t / 1.5) * std::sin (6.283185307179586 * (40.0 * t + 2493.0 * t * t)));
        }
    }

    enum class Lanes { asDetected, narrow };

    /** Every knob moves every block, or now and then, so that the controls stand still between
        glides for many refreshes. */
    enum class Knobs { alwaysMoving, restingBetweenMoves };

    /** One run of both engines on the same input and the same parameter changes. */
    struct EngineRun
    {
        double rate = 48000.0;
        int numChannels = 2;
        Signal signal = Signal::noise;
        double seconds = 2.0;
        Lanes lanes = Lanes::asDetected;
        Knobs knobs = Knobs::alwaysMoving;
        float peak = 0.8f;
        /** The modes asked for in turn, one every switchSeconds; the run starts in the first. */
        std::vector<Mode> modes { Mode::bridge, Mode::rail, Mode::ship };
        double switchSeconds = 0.4;
        /** Before each switch, the new mode is asked for and taken back again within the fade. */
        bool turnBackWithinTheFade = false;
        /** Both engines are prepared again at these rates, spread evenly over the run. */
        std::vector<double> laterRates;
        /** How many oversampled samples to a host sample: the shipped engine is asked for it
            before it is prepared, the reference built for it. */
        int oversamplingFactor = 4;
    };

    struct Outcome
    {
        double worstDifference = 0.0;
        double loudest = 0.0;              // the largest output sample: the run was not silent
        int factorAtTheEnd = 0;            // the shipped engine's
        std::vector<Mode> circuitsRun;     // the shipped engine's running circuit, each change once
        std::vector<Mode> circuitsAsked;   // the circuit each switch asked for, where it was kept
    };

    Outcome compareEngines (const EngineRun& run)
    {
        CaldrithCinderhaulDSP shipped;
        if (run.lanes == Lanes::narrow)
            EngineProbe { shipped }.useNarrowLanes();
        shipped.setOversamplingFactor (run.oversamplingFactor);
        ReferenceEngine reference (run.oversamplingFactor);
        const std::array<PedalDSP*, 2> engines { &shipped, &reference };

        std::mt19937 random (static_cast<unsigned> (run.rate) + static_cast<unsigned> (run.numChannels) * 7
                             + static_cast<unsigned> (run.signal));
        std::uniform_int_distribution<int> blockSizes (1, 1024);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        Outcome outcome;
        std::array<float, parameter::knobCount> knobs { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f };
        size_t nextMode = 0;
        Mode askedMode = run.modes[nextMode++];
        const auto setParameters = [&] (Mode mode) {
            for (auto* engine : engines)
            {
                for (int index = 0; index < parameter::knobCount; ++index)
                    engine->setParameter (index, knobs[static_cast<size_t> (index)]);
                engine->setParameter (parameter::mode, static_cast<float> (mode));
                engine->setParameter (parameter::active, 1.0f);
            }
        };
        setParameters (askedMode);

        double rate = run.rate;
        int maxBlockSize = 512;
        for (auto* engine : engines)
            engine->prepare (rate, maxBlockSize);
        outcome.circuitsAsked.push_back (askedMode);

        size_t nextRate = 0;
        double seconds = 0.0, nextSwitch = run.switchSeconds;
        long samplesAtThisRate = 0;
        double secondsAtRateChange = 0.0;
        juce::AudioBuffer<float> a (run.numChannels, 1024), b (run.numChannels, 1024);

        const auto processBlock = [&] (int length, Mode mode) {
            setParameters (mode);
            a.setSize (run.numChannels, length, false, false, true);
            b.setSize (run.numChannels, length, false, false, true);
            for (int i = 0; i < length; ++i)
            {
                const double t = secondsAtRateChange + static_cast<double> (samplesAtThisRate + i) / rate;
                for (int channel = 0; channel < run.numChannels; ++channel)
                {
                    const float x = sampleOf (run.signal, t, channel, run.peak, random);
                    a.setSample (channel, i, x);
                    b.setSample (channel, i, x);
                }
            }
            shipped.process (a);
            reference.process (b);
            for (int channel = 0; channel < run.numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                {
                    outcome.worstDifference = std::max (outcome.worstDifference,
                                                        std::abs (static_cast<double> (a.getSample (channel, i)) - b.getSample (channel, i)));
                    outcome.loudest = std::max (outcome.loudest, std::abs (static_cast<double> (b.getSample (channel, i))));
                }
            samplesAtThisRate += length;
            seconds = secondsAtRateChange + static_cast<double> (samplesAtThisRate) / rate;
            if (outcome.circuitsRun.empty() || outcome.circuitsRun.back() != shipped.runningMode())
                outcome.circuitsRun.push_back (shipped.runningMode());
        };

        while (seconds < run.seconds)
        {
            if (nextRate < run.laterRates.size()
                && seconds >= run.seconds * static_cast<double> (nextRate + 1) / static_cast<double> (run.laterRates.size() + 1))
            {
                // The host prepares again: the engines start over at the new rate, in the mode asked.
                secondsAtRateChange = seconds;
                samplesAtThisRate = 0;
                rate = run.laterRates[nextRate++];
                maxBlockSize = maxBlockSize == 512 ? 200 : 512;
                for (auto* engine : engines)
                    engine->prepare (rate, maxBlockSize);
                if (outcome.circuitsAsked.back() != askedMode)
                    outcome.circuitsAsked.push_back (askedMode);
            }

            if (seconds >= nextSwitch && ! run.modes.empty())
            {
                const Mode previous = askedMode;
                askedMode = run.modes[nextMode++ % run.modes.size()];
                nextSwitch += run.switchSeconds;
                if (run.turnBackWithinTheFade && askedMode != previous)
                {
                    // A millisecond towards the new mode, then back: the fade (4 ms) turns round.
                    processBlock (std::max (1, static_cast<int> (rate * 0.001)), askedMode);
                    processBlock (std::max (1, static_cast<int> (rate * 0.006)), previous);
                }
                if (askedMode != outcome.circuitsAsked.back())
                    outcome.circuitsAsked.push_back (askedMode);
            }

            if (run.knobs == Knobs::alwaysMoving || unit (random) < 0.05f)
                for (auto& knob : knobs)
                    knob = std::clamp (knob + 0.2f * (unit (random) - 0.5f), 0.0f, 1.0f);

            processBlock (blockSizes (random), askedMode);
        }
        outcome.factorAtTheEnd = shipped.oversamplingFactor();
        return outcome;
    }

    std::string describe (const EngineRun& run)
    {
        std::ostringstream text;
        text << run.rate << " Hz at " << run.oversamplingFactor << "x, " << run.numChannels << " channel(s), " << nameOf (run.signal) << ", peak " << run.peak
             << (run.lanes == Lanes::narrow ? ", narrow lanes" : ", lanes as detected")
             << (run.knobs == Knobs::restingBetweenMoves ? ", knobs resting" : ", knobs moving")
             << (run.turnBackWithinTheFade ? ", each switch first taken back" : "");
        for (const double laterRate : run.laterRates)
            text << ", then " << laterRate << " Hz";
        return text.str();
    }

    /** The engines agree, and the run went through the circuits it asked for, in that order. */
    void expectSameSound (const EngineRun& run)
    {
        const juce::ScopedNoDenormals noDenormals;
        const auto outcome = compareEngines (run);
        EXPECT_LE (outcome.worstDifference, tolerance) << describe (run);
        EXPECT_GT (outcome.loudest, 0.01) << describe (run);
        EXPECT_EQ (outcome.circuitsRun, outcome.circuitsAsked) << describe (run);
        EXPECT_EQ (outcome.factorAtTheEnd, run.oversamplingFactor) << describe (run);
    }

    std::vector<Mode> everyOrder() { return { Mode::bridge, Mode::rail, Mode::ship, Mode::bridge, Mode::ship, Mode::rail, Mode::bridge }; }

    /** A family of runs: one run, played on both lane paths with every combination of the
        listed channel counts, signals and ways of switching. */
    struct Runs
    {
        std::string name;
        EngineRun run;
        std::vector<int> channelCounts { 2 };
        std::vector<Signal> signals { Signal::noise };
        std::vector<bool> turnBacks { false };
    };

    void PrintTo (const Runs& family, std::ostream* out) { *out << family.name; }

    EngineRun atRate (double rate)
    {
        EngineRun run;
        run.rate = rate;
        run.seconds = rate > 100000.0 ? 1.2 : 2.0;
        run.switchSeconds = run.seconds / 4.0;
        return run;
    }

    std::vector<Runs> everyFamily()
    {
        std::vector<Runs> families;

        // Every host rate, each circuit in turn.
        for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
            families.push_back ({ "at" + std::to_string (static_cast<int> (rate)) + "Hz", atRate (rate), { 1, 2 },
                                  { Signal::noise, Signal::sines, Signal::chirp } });

        // Every circuit follows every other; before each switch the new mode is asked for and taken
        // back while the output is still fading, which must neither switch nor desynchronise.
        {
            EngineRun run;
            run.modes = everyOrder();
            run.switchSeconds = 0.25;
            run.seconds = 1.9;
            families.push_back ({ "modeChangesInEveryOrderAndTurnedBackWithinTheFade", run, { 1, 2 }, { Signal::noise }, { false, true } });
        }

        // The host prepares again at another rate mid-run: both engines start over there.
        {
            EngineRun run;
            run.rate = 44100.0;
            run.laterRates = { 96000.0, 22050.0, 192000.0 };
            run.modes = everyOrder();
            run.switchSeconds = 0.3;
            run.seconds = 2.4;
            families.push_back ({ "preparedAgainAtAnotherRateMidRun", run, { 2 }, { Signal::noise, Signal::chirp } });
        }

        // Far beyond full scale: the supply sags deep, the diode tables' edges and the step-by-step
        // fallbacks are reached.
        {
            EngineRun run;
            run.peak = 4.0f;
            run.modes = everyOrder();
            run.switchSeconds = 0.3;
            run.seconds = 2.0;
            families.push_back ({ "inputPeakingAtFourDrivesEveryCircuitHard", run, { 2 }, { Signal::noise, Signal::sines, Signal::chirp } });
        }

        // While the knobs rest, refreshes change nothing but Bridge's clip ceiling, so outside
        // Bridge the engine runs on past them: the ceiling must still follow the supply, and the
        // refreshes keep their pace for when the knobs move again and the mode comes round to Bridge.
        {
            EngineRun run;
            run.knobs = Knobs::restingBetweenMoves;
            run.seconds = 4.0;
            run.modes = everyOrder();
            run.switchSeconds = 0.5;
            families.push_back ({ "knobsRestingBetweenMoves", run, { 1, 2 }, { Signal::noise, Signal::chirp } });
        }

        // The same at another rate, on played notes, so that a part that leaves out of its
        // declaration something its coefficients follow is caught by more than one run.
        {
            EngineRun run;
            run.rate = 96000.0;
            run.knobs = Knobs::restingBetweenMoves;
            run.seconds = 2.0;
            run.modes = everyOrder();
            run.switchSeconds = 0.25;
            families.push_back ({ "knobsRestingAt96kHzThroughPlayedNotes", run, { 2 }, { Signal::sines } });
        }

        // The higher factors: every circuit after every other, the knobs moving every block, mono
        // and stereo, in blocks of any length; once at a common rate and once at the lowest, where
        // the higher factors bring resonances in that 4x leaves out. Shorter, because the
        // reference runs them slowly.
        for (const int factor : { 8, 16, 32 })
            for (const double rate : { 44100.0, 8000.0 })
            {
                EngineRun run;
                run.rate = rate;
                run.oversamplingFactor = factor;
                run.modes = everyOrder();
                run.seconds = factor == 32 ? 0.7 : 1.2;
                run.switchSeconds = run.seconds / 7.0;
                families.push_back ({ "at" + std::to_string (factor) + "xAndHostRate" + std::to_string (static_cast<int> (rate)), run,
                                      { 1, 2 }, rate < 10000.0 ? std::vector<Signal> { Signal::chirp } : std::vector<Signal> { Signal::noise, Signal::sines } });
            }
        return families;
    }
}

class SameSound : public testing::TestWithParam<Runs>
{
};

TEST_P (SameSound, theShippedEngineMatchesTheReferenceOnBothLanePaths)
{
    const auto& family = GetParam();
    for (const auto lanes : { Lanes::asDetected, Lanes::narrow })
        for (const bool turnBack : family.turnBacks)
            for (const int numChannels : family.channelCounts)
                for (const auto signal : family.signals)
                {
                    auto run = family.run;
                    run.lanes = lanes;
                    run.turnBackWithinTheFade = turnBack;
                    run.numChannels = numChannels;
                    run.signal = signal;
                    expectSameSound (run);
                }
}

INSTANTIATE_TEST_SUITE_P (Runs, SameSound, testing::ValuesIn (everyFamily()),
                          [] (const testing::TestParamInfo<Runs>& family) { return family.param.name; });
