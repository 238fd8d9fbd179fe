#include "CaldrithCinderhaulDSP.h"
#include "EngineProbe.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

#include <random>

// The shipped engine runs both channels in SIMD lanes with vectorised exp and tanh; the reference
// engine is the same model written one channel at a time. Over long, busy runs they must agree to
// within a millionth on every sample. The engine has a wide path for processors with AVX2 and FMA
// and a narrow one for the rest; both are checked.
namespace
{
    constexpr double tolerance = 1e-6;

    enum class Signal { noise, sines, chirp };

    float sampleOf (Signal signal, double t, int channel, std::mt19937& random)
    {
        switch (signal)
        {
            case Signal::noise:
            {
                std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
                return 0.8f * unit (random);
            }
            case Signal::sines:
                return static_cast<float> (0.6 * std::sin (6.283185307179586 * 110.0 * t + channel)
                                           + 0.3 * std::sin (6.283185307179586 * 1234.5 * t));
            case Signal::chirp:
            default:
                // 40 Hz to 15 kHz over three seconds, swelling in level.
                return static_cast<float> (std::min (1.5, 0.05 + t) * std::sin (6.283185307179586 * (40.0 * t + 2493.0 * t * t)));
        }
    }

    struct RunResult
    {
        double worstDifference = 0.0;
        int modeSwitches = 0;
        long samples = 0;
    };

    enum class Lanes { asDetected, narrow };

    /** Every knob moves every block, or now and then, so that the controls stand still between
        glides for many refreshes. */
    enum class Knobs { alwaysMoving, restingBetweenMoves };

    RunResult compareEngines (double rate, int numChannels, Signal signal, double seconds, Lanes lanes,
                              Knobs knobs = Knobs::alwaysMoving)
    {
        CaldrithCinderhaulDSP shipped;
        if (lanes == Lanes::narrow)
            EngineProbe { shipped }.useNarrowLanes();
        ReferenceEngine reference;
        std::mt19937 random (static_cast<unsigned> (rate) + static_cast<unsigned> (numChannels) * 7 + static_cast<unsigned> (signal));
        std::uniform_int_distribution<int> blockSizes (1, 1024);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        for (PedalDSP* engine : { static_cast<PedalDSP*> (&shipped), static_cast<PedalDSP*> (&reference) })
            engine->prepare (rate, 512);

        RunResult result;
        float controls[5] = { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f };
        int mode = 0;
        const auto total = static_cast<long> (seconds * rate);
        juce::AudioBuffer<float> a (numChannels, 1024), b (numChannels, 1024);

        while (result.samples < total)
        {
            const int length = blockSizes (random);
            if (knobs == Knobs::alwaysMoving || unit (random) < 0.05f)
                for (auto& control : controls)
                    control = std::clamp (control + 0.2f * (unit (random) - 0.5f), 0.0f, 1.0f);
            if (result.samples >= (result.modeSwitches + 1) * static_cast<long> (0.4 * rate))
            {
                mode = (mode + 1) % 3;
                ++result.modeSwitches;
            }

            for (PedalDSP* engine : { static_cast<PedalDSP*> (&shipped), static_cast<PedalDSP*> (&reference) })
            {
                for (int index = 0; index < 5; ++index)
                    engine->setParameter (index, controls[index]);
                engine->setParameter (5, static_cast<float> (mode));
                engine->setParameter (6, 1.0f);
            }

            a.setSize (numChannels, length, false, false, true);
            b.setSize (numChannels, length, false, false, true);
            for (int i = 0; i < length; ++i)
            {
                const double t = static_cast<double> (result.samples + i) / rate;
                for (int channel = 0; channel < numChannels; ++channel)
                {
                    const float x = sampleOf (signal, t, channel, random);
                    a.setSample (channel, i, x);
                    b.setSample (channel, i, x);
                }
            }

            shipped.process (a);
            reference.process (b);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    result.worstDifference = std::max (result.worstDifference,
                                                       std::abs (static_cast<double> (a.getSample (channel, i)) - b.getSample (channel, i)));
            result.samples += length;
        }
        return result;
    }

    void expectSameSound (double rate, Lanes lanes = Lanes::asDetected)
    {
        const juce::ScopedNoDenormals noDenormals;
        for (const int numChannels : { 1, 2 })
            for (const auto signal : { Signal::noise, Signal::sines, Signal::chirp })
            {
                const auto result = compareEngines (rate, numChannels, signal, 2.0, lanes);
                EXPECT_LE (result.worstDifference, tolerance)
                    << numChannels << " channel(s), signal " << static_cast<int> (signal);
                EXPECT_GT (result.modeSwitches, 0);
            }
    }
}

TEST (SameSound, theShippedEngineMatchesTheReferenceAt44100) { expectSameSound (44100.0); }
TEST (SameSound, theShippedEngineMatchesTheReferenceAt48000) { expectSameSound (48000.0); }
TEST (SameSound, theShippedEngineMatchesTheReferenceAt96000) { expectSameSound (96000.0); }
TEST (SameSound, theNarrowPathMatchesTheReferenceToo) { expectSameSound (48000.0, Lanes::narrow); }

TEST (SameSound, matchesTheReferenceWhereTheKnobsRestBetweenMoves)
{
    // While the knobs rest, refreshes change nothing but Bridge's clip ceiling, so outside Bridge
    // the engine runs on past them: the ceiling must still follow the supply, and the refreshes
    // keep their pace for when the knobs move again and the mode comes round to Bridge.
    const juce::ScopedNoDenormals noDenormals;
    for (const auto lanes : { Lanes::asDetected, Lanes::narrow })
        for (const int numChannels : { 1, 2 })
            for (const auto signal : { Signal::noise, Signal::chirp })
            {
                const auto result = compareEngines (48000.0, numChannels, signal, 4.0, lanes, Knobs::restingBetweenMoves);
                EXPECT_LE (result.worstDifference, tolerance) << numChannels << " channel(s), signal " << static_cast<int> (signal);
                EXPECT_GT (result.modeSwitches, 3);
            }
}
