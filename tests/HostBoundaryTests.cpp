// What a host can hand the pedal that it should never have to live with: a parameter value that is
// not a number, a toggle set halfway, a sample rate the engine cannot run at.

#include "CaldrithCinderhaulDefinition.h"
#include "CaldrithCinderhaulDSP.h"
#include "EngineTestSignals.h"
#include "PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 256;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    // A processor already prepared at the good rate, so a test can play at once. Each test case
    // builds its own, which keeps parameter values and ringing audio from carrying over into the
    // next.
    struct HostedProcessor
    {
        HostedProcessor() { processor.prepareToPlay (hostRate, hostBlock); }

        // The id must exist: the lookup gives a null pointer for an unknown one, and it is
        // dereferenced here. The same holds for real().
        juce::RangedAudioParameter& parameter (const char* id) { return *processor.valueTreeState.getParameter (id); }
        // The value in the parameter's own units, where getValue() gives the host's normalised 0
        // to 1.
        float real (const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }

        /** As JUCE's plug-in wrappers pass a host's value on: the parameter is set, then its listeners
            hear the value the host sent. */
        void hostSets (const char* id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

        /** A block of a sine that goes on from the previous one. */
        juce::AudioBuffer<float> play()
        {
            auto buffer = signals::sine (2, hostBlock, 220.0, hostRate, 0.5f, samplesPlayed);
            samplesPlayed += hostBlock;
            // Processing is in place, so the buffer returned is the pedal's output.
            processor.processBlock (buffer, midi);
            return buffer;
        }

        PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
        juce::MidiBuffer midi;
        int samplesPlayed = 0;
    };

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    return false;
        return true;
    }

    // Highest sample minus lowest. A constant level of 0.3 gives 0 here although its peak is 0.3,
    // so this tells a moving signal from a stuck one.
    float spread (const juce::AudioBuffer<float>& buffer, int channel)
    {
        const auto range = buffer.findMinMax (channel, 0, buffer.getNumSamples());
        return range.getLength();
    }
}

TEST (HostBoundary, aParameterSetToNaNKeepsItsLastValueForTheHostTheEngineAndTheEditor)
{
    // Each one away from its default, then NaN for one block, then a normal value again.
    const struct { const char* id; float before; float after; } cases[] = {
        { "boiler", 0.8f, 0.5f }, { "pressure", 0.2f, 0.5f }, { "firebox", 0.9f, 0.4f }, { "draft", 0.6f, 0.3f },
        { "volume", 0.7f, 0.5f }, { "mode", 1.0f, 0.5f },     { "active", 1.0f, 1.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.id);
        HostedProcessor host;
        host.hostSets (testCase.id, testCase.before);
        // One block with the good value first, so the engine has run with it before the NaN
        // arrives.
        host.play();
        // The expected values are read back, not taken from the table, because `before` is
        // normalised and real() answers in the parameter's own units.
        const auto hostReadBefore = host.parameter (testCase.id).getValue();
        const auto realBefore = host.real (testCase.id);

        host.hostSets (testCase.id, notANumber);
        const auto duringNaN = host.play();

        EXPECT_EQ (host.parameter (testCase.id).getValue(), hostReadBefore) << "what the host reads back";
        EXPECT_EQ (host.real (testCase.id), realBefore) << "what the engine is handed";
        // An editor's attachment turns the value its listener heard into the one it shows.
        EXPECT_EQ (host.parameter (testCase.id).convertFrom0to1 (notANumber), realBefore) << "what the editor shows";
        EXPECT_TRUE (allFinite (duringNaN));

        host.hostSets (testCase.id, testCase.after);
        // 20 blocks of 256 samples are about 107 ms at 48 kHz, time for the controls and a mode
        // change to settle before the output is measured.
        for (int block = 0; block < 20; ++block)
            host.play();
        const auto afterwards = host.play();
        EXPECT_TRUE (allFinite (afterwards));
        // Silence or a constant would pass the finite check too, so the output must also be seen
        // to move.
        EXPECT_GT (spread (afterwards, 0), 0.05f) << "the output should still be the sine's, not a stuck level";
    }
}

TEST (HostBoundary, aToggleSetBetweenItsEndsReadsBackAsOffOrOnAndSoDoesItsRestoredState)
{
    // The switch point is 0.5 and belongs to on: 0.5 reads back as 1, 0.4999 as 0.
    const struct { float hostSets; float readsBack; } cases[] = {
        { 0.7f, 1.0f }, { 0.43f, 0.0f }, { 0.5f, 1.0f }, { 0.4999f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.hostSets);
        HostedProcessor host;
        host.hostSets ("active", testCase.hostSets);
        EXPECT_EQ (host.parameter ("active").getValue(), testCase.readsBack);
        EXPECT_EQ (host.real ("active"), testCase.readsBack);

        juce::MemoryBlock saved;
        host.processor.getStateInformation (saved);
        // Flipped after saving, so that the restore has something to undo: 0.7 reads back as 1, is
        // set to 0 here and must return to 1.
        host.hostSets ("active", 1.0f - testCase.readsBack);
        host.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (host.parameter ("active").getValue(), testCase.readsBack) << "after the state came back";
    }
}

//==============================================================================
TEST (HostBoundary, atARateTheEngineCannotRunAtTheAudioPassesUntouched)
{
    // Zero, negative and non-finite rates, then rates outside 8000 to 768000 Hz. 7999 and 768001
    // lie just beyond limits that are themselves usable, as the next test shows.
    const double unusableRates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(), 4000.0, 6000.0, 7000.0, 7999.0,
                                     768001.0, 1.0e12 };
    for (const auto rate : unusableRates)
    {
        SCOPED_TRACE (rate);
        CaldrithCinderhaulDSP engine;
        engine.prepare (rate, hostBlock);
        for (int block = 0; block < 4; ++block)
        {
            // The sine is made at a fixed 8000 Hz because dividing by the rate under test, which
            // may be 0 or NaN, would not give a usable wave.
            auto buffer = signals::sine (2, hostBlock, 440.0, 8000.0, 0.5f, block * hostBlock);
            // A copy taken before process overwrites the buffer.
            const auto input = buffer;
            engine.process (buffer);
            ASSERT_TRUE (signals::identical (buffer, input)) << "block " << block;
        }
    }
}

TEST (HostBoundary, fromEightKilohertzUpTheEngineRunsCleanly)
{
    for (const auto rate : { 8000.0, 11025.0, 384000.0, 768000.0 })
    {
        SCOPED_TRACE (rate);
        CaldrithCinderhaulDSP engine;
        engine.setParameter (0, 1.0f);   // everything up: the hardest case for the filters
        engine.setParameter (1, 1.0f);
        engine.setParameter (3, 1.0f);
        engine.prepare (rate, hostBlock);

        const auto seconds = 1.0;
        // Whole blocks in one second, the remainder dropped: 31 at 8 kHz, 3000 at 768 kHz.
        const int blocks = static_cast<int> (seconds * rate) / hostBlock;
        float loudestLateOutput = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            auto buffer = signals::sine (2, hostBlock, 110.0, rate, 0.5f, block * hostBlock);
            engine.process (buffer);
            // Has to precede the level check, since maxAbs passes over NaN and would let such a
            // block through.
            ASSERT_TRUE (allFinite (buffer)) << "block " << block;
            ASSERT_LE (signals::maxAbs (buffer, 0), 8.5f) << "block " << block;
            // The first half is left out so that a sound which dies away after the start doesn't
            // count. The largest spread is kept because one block can be a small piece of the
            // wave: at 768 kHz, 256 samples are about 1/27 of a 110 Hz cycle, nearly flat around a
            // crest.
            if (block > blocks / 2)
                loudestLateOutput = std::max (loudestLateOutput, spread (buffer, 0));
        }
        EXPECT_GT (loudestLateOutput, 0.1f) << "the pedal should still be playing the note";
    }
}

TEST (HostBoundary, aProcessorPreparedAtAnUnusableRateThenAtAGoodOnePlaysNormally)
{
    HostedProcessor host;
    // The constructor has already prepared at the good rate, so this goes from good to unusable
    // and, further down, back to good.
    host.processor.prepareToPlay (0.0, hostBlock);
    auto untouched = signals::sine (2, hostBlock, 220.0, hostRate, 0.5f);
    const auto input = untouched;
    host.processor.processBlock (untouched, host.midi);
    EXPECT_TRUE (signals::identical (untouched, input));

    host.processor.prepareToPlay (hostRate, hostBlock);
    // The block above did not go through play(), so samplesPlayed is still 0 here and the block
    // measured after these 20 starts at sample 5120.
    for (int block = 0; block < 20; ++block)
        host.play();
    const auto played = host.play();
    EXPECT_TRUE (allFinite (played));
    // The same stretch of input, from sample 20 * 256: a difference shows that the audio is no
    // longer passed through. Silence would differ as well, which the spread check below rules out.
    EXPECT_FALSE (signals::identical (played, signals::sine (2, hostBlock, 220.0, hostRate, 0.5f, 20 * hostBlock)));
    EXPECT_GT (spread (played, 0), 0.05f);
}
