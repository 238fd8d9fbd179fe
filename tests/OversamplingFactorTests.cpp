#include "EngineFixtures.h"
#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

// The engine runs at 4, 8, 16 or 32 times the host rate. A factor asked for before anything has
// played takes effect at once; one asked for while the engine plays fades the output out, switches
// in the silence and fades it back in, as a mode change does.
namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int higherFactors[] = { 8, 16, 32 };

    /** A low stereo sine, quiet enough that the circuits barely clip it: its own steps from one
        sample to the next are small, so a click stands out. */
    float quietSine (int channel, long i)
    {
        return 0.1f * static_cast<float> (std::sin (6.283185307179586 * 80.0 * static_cast<double> (i) / hostRate + 0.5 * channel));
    }

    /** The output of an engine, host sample by host sample, and what it ran at after each. */
    struct Recording
    {
        std::vector<float> left, right;
        std::vector<double> fadeGain;
        std::vector<int> factor;

        float largestStep (size_t from, size_t to) const
        {
            float largest = 0.0f;
            for (size_t i = std::max<size_t> (from, 1); i < std::min (to, left.size()); ++i)
                largest = std::max ({ largest, std::abs (left[i] - left[i - 1]), std::abs (right[i] - right[i - 1]) });
            return largest;
        }
        float loudest (size_t from, size_t to) const
        {
            float largest = 0.0f;
            for (size_t i = from; i < std::min (to, left.size()); ++i)
                largest = std::max ({ largest, std::abs (left[i]), std::abs (right[i]) });
            return largest;
        }
    };

    /** Plays `hostSamples` of the quiet sine through the engine one host sample at a time, so the
        fade can be read after each; `before` runs ahead of each sample. */
    void playOneByOne (CaldrithCinderhaulDSP& engine, Recording& recording, int hostSamples, const std::function<void (long)>& before = {})
    {
        EngineProbe probe { engine };
        juce::AudioBuffer<float> one (2, 1);
        for (int n = 0; n < hostSamples; ++n)
        {
            const auto i = static_cast<long> (recording.left.size());
            if (before)
                before (i);
            for (int channel = 0; channel < 2; ++channel)
                one.setSample (channel, 0, quietSine (channel, i));
            engine.process (one);
            recording.left.push_back (one.getSample (0, 0));
            recording.right.push_back (one.getSample (1, 0));
            recording.fadeGain.push_back (probe.fade().gain());
            recording.factor.push_back (engine.oversamplingFactor());
        }
    }

    /** Busy input in blocks of any length with the knobs moving and a mode change: enough to show
        any difference between two engines. */
    juce::AudioBuffer<float> playBusily (CaldrithCinderhaulDSP& engine, int numChannels, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_int_distribution<int> blockSizes (1, 700);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> all (numChannels, 12000);
        for (int start = 0, block = 0; start < all.getNumSamples(); ++block)
        {
            const int length = std::min (blockSizes (random), all.getNumSamples() - start);
            for (int knob = 0; knob < parameter::knobCount; ++knob)
                engine.setParameter (knob, unit (random));
            engine.setParameter (mode, static_cast<float> ((block / 8) % modeCount));
            juce::AudioBuffer<float> buffer (numChannels, length);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (channel, i, 0.3f * static_cast<float> (std::sin (0.031 * (start + i))) + 0.4f * (unit (random) - 0.5f));
            engine.process (buffer);
            for (int channel = 0; channel < numChannels; ++channel)
                all.copyFrom (channel, start, buffer, channel, 0, length);
            start += length;
        }
        return all;
    }
}

TEST (OversamplingFactor, theEngineOffersFourEightSixteenAndThirtyTwoAndIgnoresAnyOther)
{
    CaldrithCinderhaulDSP engine;
    EXPECT_EQ (engine.getOversamplingFactors(), (std::vector<int> { 4, 8, 16, 32 }));
    EXPECT_EQ (engine.oversamplingFactor(), 4);
    for (const int unknown : { 0, 1, 2, 3, 6, 12, 64, -8 })
    {
        engine.setOversamplingFactor (unknown);
        EXPECT_EQ (engine.oversamplingFactor(), 4) << unknown;
    }
}

TEST (OversamplingFactor, eachFactorReportsJucesLatencyForItsStagesRoundedAtAnyRate)
{
    std::map<int, int> expected;
    for (const int factor : { 4, 8, 16, 32 })
    {
        const auto stages = static_cast<size_t> (std::log2 (factor));
        const juce::dsp::Oversampling<float> juces (2, stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        expected[factor] = juce::roundToInt (juces.getLatencyInSamples());
        std::cout << factor << "x: " << juces.getLatencyInSamples() << " host samples, reported as " << expected[factor] << std::endl;
    }

    for (const auto& [factor, latency] : expected)
    {
        CaldrithCinderhaulDSP engine;
        engine.setOversamplingFactor (factor);
        for (const double rate : { 22050.0, 48000.0, 192000.0 })
        {
            engine.prepare (rate, 64);
            EXPECT_EQ (engine.getLatencySamples(), latency) << factor << "x at " << rate << " Hz";
            for (const auto& [other, otherLatency] : expected)
                EXPECT_EQ (engine.getLatencySamplesAt (other), otherLatency) << other << "x asked while running at " << factor << "x";
        }
        EXPECT_EQ (engine.getLatencySamplesAt (5), latency) << "a factor not offered: the running one's";
    }
}

TEST (OversamplingFactor, aFactorSetBeforeTheFirstBlockPlaysExactlyAsAnEngineBuiltAtIt)
{
    for (const int factor : higherFactors)
        for (const int numChannels : { 1, 2 })
        {
            // Built at the factor: asked for before prepare.
            CaldrithCinderhaulDSP built;
            built.setOversamplingFactor (factor);
            built.prepare (hostRate, 512);

            // Asked for after prepare, before anything played; once after another factor, once
            // after a block of nothing, which plays nothing either.
            CaldrithCinderhaulDSP afterPrepare, afterAnother, afterAnEmptyBlock;
            for (auto* engine : { &afterPrepare, &afterAnother, &afterAnEmptyBlock })
                engine->prepare (hostRate, 512);
            afterAnother.setOversamplingFactor (factor == 8 ? 16 : 8);
            juce::AudioBuffer<float> empty (numChannels, 0);
            afterAnEmptyBlock.process (empty);
            for (auto* engine : { &afterPrepare, &afterAnother, &afterAnEmptyBlock })
                engine->setOversamplingFactor (factor);

            // Asked for mid-stream, then prepared again: it starts over at the factor.
            CaldrithCinderhaulDSP preparedAgain;
            preparedAgain.prepare (hostRate, 512);
            playBusily (preparedAgain, numChannels, 9);
            preparedAgain.setOversamplingFactor (factor);
            preparedAgain.prepare (hostRate, 512);

            const auto expected = playBusily (built, numChannels, 1);
            EXPECT_GT (signals::maxAbs (expected, 0), 0.05f);
            for (auto* engine : { &afterPrepare, &afterAnother, &afterAnEmptyBlock, &preparedAgain })
            {
                EXPECT_EQ (engine->oversamplingFactor(), factor);
                EXPECT_TRUE (signals::identical (playBusily (*engine, numChannels, 1), expected)) << factor << "x, " << numChannels << " channel(s)";
            }
        }
}

TEST (OversamplingFactor, aSwitchWhilePlayingFadesOutSwitchesInSilenceAndFadesBackIn)
{
    // Each step from the factor before: up and down, by one stage and by several.
    const int steps[] = { 8, 4, 32, 16, 4, 16, 32, 8 };
    CaldrithCinderhaulDSP engine;
    engine.setParameter (boiler, 0.3f);
    engine.prepare (hostRate, 512);
    Recording played;
    playOneByOne (engine, played, 2400);

    for (const int factor : steps)
    {
        const int before = engine.oversamplingFactor();
        const auto asked = played.left.size();
        const float levelBefore = played.loudest (asked - 960, asked);
        engine.setOversamplingFactor (factor);
        playOneByOne (engine, played, 2400);   // 50 ms
        SCOPED_TRACE (testing::Message() << before << "x to " << factor << "x");

        // The old factor runs until the silence, and the new one from the switch on.
        const auto runsNew = static_cast<size_t> (std::find (played.factor.begin() + static_cast<long> (asked), played.factor.end(), factor) - played.factor.begin());
        ASSERT_LT (runsNew, played.factor.size());
        for (size_t i = runsNew; i < played.factor.size(); ++i)
            ASSERT_EQ (played.factor[i], factor);
        EXPECT_EQ (engine.getLatencySamples(), engine.getLatencySamplesAt (factor));

        // Down over 4 ms (192 host samples) and silent for a while before the switch and 10 ms
        // after it; then back in over 4 ms, at the level the sine played before.
        EXPECT_NEAR (static_cast<double> (runsNew - asked), 192.0 + 64.0, 2.0);
        EXPECT_EQ (played.fadeGain[runsNew - 64], 0.0);
        EXPECT_EQ (played.fadeGain[runsNew + 478], 0.0);
        EXPECT_LT (played.loudest (runsNew - 32, runsNew + 480), 1e-4f * levelBefore) << "silent around the switch";
        EXPECT_GT (played.fadeGain[runsNew + 490], 0.0);
        EXPECT_EQ (played.fadeGain[runsNew + 480 + 194], 1.0);
        const float levelAfter = played.loudest (runsNew + 1200, runsNew + 2140);
        EXPECT_NEAR (levelAfter, levelBefore, 0.05f * levelBefore);
    }

    for (size_t i = 0; i < played.left.size(); ++i)
        for (const float sample : { played.left[i], played.right[i] })
            ASSERT_TRUE (std::isfinite (sample) && std::abs (sample) <= CaldrithCinderhaulDSP::hostOutputBound) << "host sample " << i;
}

TEST (OversamplingFactor, aFactorAskedForAndTakenBackBeforeTheSilenceIsNeverSwitchedTo)
{
    CaldrithCinderhaulDSP engine;
    engine.prepare (hostRate, 512);
    Recording played;
    playOneByOne (engine, played, 500);
    engine.setOversamplingFactor (16);
    playOneByOne (engine, played, 100);   // half way down
    EXPECT_LT (played.fadeGain.back(), 0.6);
    engine.setOversamplingFactor (4);
    playOneByOne (engine, played, 400);

    for (const int factor : played.factor)
        ASSERT_EQ (factor, 4);
    EXPECT_EQ (played.fadeGain.back(), 1.0);
}

TEST (OversamplingFactor, aSwitchInLongBlocksLosesNoSampleAndEndsAtTheLastFactorAsked)
{
    // Blocks of every length, some far longer than the fade, and factors asked for in every
    // block, some before the last switch is done: every sample comes out finite and within the
    // bound, and the engine ends at the last factor asked.
    std::mt19937 random (4);
    std::uniform_int_distribution<int> blockSizes (1, 3000), pickFactor (0, 3);
    for (const int numChannels : { 1, 2 })
    {
        CaldrithCinderhaulDSP engine;
        engine.prepare (hostRate, 1024);
        int lastAsked = 4;
        long played = 0;
        for (int block = 0; block < 120; ++block)
        {
            if (block % 3 == 0)
            {
                lastAsked = voicing::oversamplingFactors[static_cast<size_t> (pickFactor (random))];
                engine.setOversamplingFactor (lastAsked);
            }
            const int length = blockSizes (random);
            auto buffer = signals::make (numChannels, length, [&] (int channel, int i) { return 8.0f * quietSine (channel, played + i); });
            engine.process (buffer);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)) && std::abs (buffer.getSample (channel, i)) <= CaldrithCinderhaulDSP::hostOutputBound);
            played += length;
        }
        // A little more than a switch takes.
        auto tail = signals::make (numChannels, 1000, [&] (int channel, int i) { return 8.0f * quietSine (channel, played + i); });
        engine.process (tail);
        EXPECT_EQ (engine.oversamplingFactor(), lastAsked);
        EXPECT_GT (signals::maxAbs (tail, 0, 600), 0.05f) << "playing again after the last switch";
    }
}

TEST (OversamplingFactor, aSwitchClicksNoMoreThanAModeChangeOnTheSameSignal)
{
    // The largest step from one host sample to the next from the moment the fade reaches
    // silence (where the change is made) until the output is back at a quarter of its level:
    // there the quiet sine's own steps are at most a quarter of its usual ones, so what a change adds (a filter
    // dropped while it still held the fade's tail, or one starting from rest at the new rate and
    // heard doing it) stands out. A mode change on the same sine, from the same circuit to either
    // other, is the yardstick; up to the silence the two fades are the same.
    struct Change
    {
        int from, to;
    };
    const Change changes[] = { { 4, 8 }, { 8, 4 }, { 4, 32 }, { 32, 4 }, { 16, 8 } };
    for (const auto& change : changes)
    {
        const auto largestStepAroundChange = [&] (bool switchFactor, Mode modeAsked) {
            CaldrithCinderhaulDSP engine;
            engine.setParameter (boiler, 0.2f);
            engine.setOversamplingFactor (change.from);
            engine.prepare (hostRate, 512);
            Recording played;
            playOneByOne (engine, played, 4800);
            if (switchFactor)
                engine.setOversamplingFactor (change.to);
            else
                engine.setParameter (mode, static_cast<float> (modeAsked));
            const auto asked = played.left.size();
            playOneByOne (engine, played, 2400);
            const auto silent = static_cast<size_t> (std::min_element (played.fadeGain.begin() + static_cast<long> (asked), played.fadeGain.end())
                                                     - played.fadeGain.begin());
            auto backAtQuarter = silent;
            while (backAtQuarter < played.fadeGain.size() && played.fadeGain[backAtQuarter] < 0.25)
                ++backAtQuarter;
            return played.largestStep (silent, backAtQuarter);
        };

        const float factorStep = largestStepAroundChange (true, Mode::bridge);
        const float modeStep = std::min (largestStepAroundChange (false, Mode::rail), largestStepAroundChange (false, Mode::ship));
        std::cout << change.from << "x to " << change.to << "x: largest step " << factorStep << ", around a mode change " << modeStep << std::endl;
        EXPECT_LE (factorStep, modeStep) << change.from << "x to " << change.to << "x";
        EXPECT_GT (factorStep, 0.0f) << "the sine was playing";
    }
}
