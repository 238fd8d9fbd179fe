#include "CaldrithCinderhaulDefinition.h"
#include "PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// The pedal's two oversampling choices as a host and a user meet them: one while playing, one
// whenever the host renders offline. They are the project's, not the sound's: saved with it, kept
// through presets, never host parameters; and the latency the host is told covers both, so going
// offline never moves the output in time.
namespace
{
    using Use = PedalPluginProcessor::OversamplingUse;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const juce::File fixtureFolder { CINDERHAUL_SAVED_STATE_FIXTURES };

    std::unique_ptr<PedalPluginProcessor> makePedal (int playing, int rendering)
    {
        auto pedal = std::make_unique<PedalPluginProcessor> (makeCaldrithCinderhaulDefinition());
        pedal->setOversampling (Use::playing, playing);
        pedal->setOversampling (Use::rendering, rendering);
        return pedal;
    }

    juce::MemoryBlock savedBlockOf (PedalPluginProcessor& pedal)
    {
        juce::MemoryBlock block;
        pedal.getStateInformation (block);
        return block;
    }

    /** The saved block's XML text. */
    juce::String savedTextOf (PedalPluginProcessor& pedal)
    {
        const auto block = savedBlockOf (pedal);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String();
    }

    void load (PedalPluginProcessor& pedal, const juce::MemoryBlock& block)
    {
        pedal.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    /** A played note with some grit on both channels, loud enough to drive the circuits. */
    juce::AudioBuffer<float> phrase (int numSamples)
    {
        juce::AudioBuffer<float> signal (2, numSamples);
        std::mt19937 random (11);
        std::normal_distribution<float> grit (0.0f, 0.01f);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            const auto note = static_cast<float> (0.4 * std::exp (-3.0 * t) * std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t));
            signal.setSample (0, i, note + grit (random));
            signal.setSample (1, i, 0.8f * note + grit (random));
        }
        return signal;
    }

    /** The pedal's output for the input, in blocks; offline from the start or not. */
    juce::AudioBuffer<float> play (PedalPluginProcessor& pedal, juce::AudioBuffer<float> audio, bool offline)
    {
        pedal.valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.9f);
        pedal.setNonRealtime (offline);
        pedal.prepareToPlay (rate, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, audio.getNumSamples() - start));
            pedal.processBlock (block, midi);
        }
        return audio;
    }

    struct LatencyNotices : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { count += details.latencyChanged ? 1 : 0; }
    };
}

TEST (OversamplingChoices, aFreshPedalOffersFourToThirtyTwoTimesAndPlaysAndRendersAtFour)
{
    PedalPluginProcessor pedal (makeCaldrithCinderhaulDefinition());
    EXPECT_EQ (pedal.getOversamplingChoices(), (std::vector<int> { 4, 8, 16, 32 }));
    EXPECT_EQ (pedal.getOversampling (Use::playing), 4);
    EXPECT_EQ (pedal.getOversampling (Use::rendering), 4);
    pedal.prepareToPlay (rate, blockSize);
    EXPECT_EQ (pedal.getLatencySamples(), 4);
    // Not a sound control: the host sees the seven parameters and nothing more.
    EXPECT_EQ (pedal.getParameters().size(), 7);

    pedal.setOversampling (Use::playing, 12);
    pedal.setOversampling (Use::rendering, 0);
    EXPECT_EQ (pedal.getOversampling (Use::playing), 4) << "a factor not offered is ignored";
    EXPECT_EQ (pedal.getOversampling (Use::rendering), 4);
}

TEST (OversamplingChoices, theLatencyIsTheLargerChoicesOwnAndGoingOfflineAndBackNeverMovesIt)
{
    struct Case { int playing, rendering, latency; };
    for (const auto& [playing, rendering, latency] : { Case { 4, 4, 4 }, Case { 4, 16, 5 }, Case { 8, 4, 5 }, Case { 32, 32, 5 } })
    {
        SCOPED_TRACE (testing::Message() << playing << "x playing, " << rendering << "x rendering");
        auto pedal = makePedal (playing, rendering);
        LatencyNotices notices;
        pedal->addListener (&notices);
        juce::AudioBuffer<float> audio = phrase (blockSize);
        juce::MidiBuffer midi;
        for (const bool offline : { false, true, false, true })
        {
            pedal->setNonRealtime (offline);
            pedal->prepareToPlay (rate, blockSize);
            pedal->processBlock (audio, midi);
            EXPECT_EQ (pedal->getLatencySamples(), latency);
        }
        EXPECT_LE (notices.count, 1) << "the host hears of the latency once at most, at the first prepare";
        pedal->removeListener (&notices);
    }
}

TEST (OversamplingChoices, aNewChoiceTellsTheHostItsLatencyOnlyWhenTheLatencyMoves)
{
    auto pedal = makePedal (4, 4);
    pedal->prepareToPlay (rate, blockSize);
    LatencyNotices notices;
    pedal->addListener (&notices);

    pedal->setOversampling (Use::rendering, 16);
    EXPECT_EQ (pedal->getLatencySamples(), 5);
    EXPECT_EQ (notices.count, 1);
    pedal->setOversampling (Use::playing, 8);   // both 5 samples late: nothing moves
    EXPECT_EQ (notices.count, 1);
    pedal->setOversampling (Use::rendering, 4);
    pedal->setOversampling (Use::playing, 4);
    EXPECT_EQ (pedal->getLatencySamples(), 4);
    EXPECT_EQ (notices.count, 2);
    pedal->removeListener (&notices);
}

TEST (OversamplingChoices, offlineThePedalRunsAtTheRenderingChoiceAndLiveAtThePlayingOne)
{
    const auto input = phrase (12000);
    // The same factor and the same latency either way: the same sound, bit for bit.
    const auto playedAt16 = play (*makePedal (16, 4), input, false);
    const auto renderedAt16 = play (*makePedal (4, 16), input, true);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (renderedAt16.getSample (channel, i), playedAt16.getSample (channel, i)) << "channel " << channel << ", sample " << i;

    // Live, that pedal plays at 4x, as a pedal that renders at 4x too, but a sample later: the
    // rendering choice's latency is reported, and the quicker 4x path is delayed to match it.
    const auto playedAt4 = play (*makePedal (4, 16), input, false);
    const auto plainAt4 = play (*makePedal (4, 4), input, false);
    double largestDifferenceFrom16 = 0.0;
    for (int channel = 0; channel < 2; ++channel)
    {
        ASSERT_EQ (playedAt4.getSample (channel, 0), 0.0f);
        for (int i = 1; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ (playedAt4.getSample (channel, i), plainAt4.getSample (channel, i - 1)) << "channel " << channel << ", sample " << i;
            largestDifferenceFrom16 = std::max (largestDifferenceFrom16, std::abs (static_cast<double> (playedAt4.getSample (channel, i) - playedAt16.getSample (channel, i))));
        }
    }
    EXPECT_GT (largestDifferenceFrom16, 1e-4) << "4x and 16x are not the same sound";
}

TEST (OversamplingChoices, goingOfflineMidStreamSwitchesWithoutLosingASampleOrABurstAndComesBack)
{
    auto pedal = makePedal (4, 32);
    pedal->valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.9f);
    pedal->prepareToPlay (rate, blockSize);
    auto audio = phrase (static_cast<int> (rate));
    juce::MidiBuffer midi;
    const int blocks = audio.getNumSamples() / blockSize;
    for (int b = 0; b < blocks; ++b)
    {
        // Offline for the middle third, as a host that bounces a stretch does, with no new prepare.
        pedal->setNonRealtime (b >= blocks / 3 && b < 2 * blocks / 3);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        pedal->processBlock (block, midi);
        EXPECT_EQ (pedal->getLatencySamples(), 5);
    }
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blocks * blockSize; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (channel, i)) && std::abs (audio.getSample (channel, i)) < 2.0f)
                << "channel " << channel << ", sample " << i;
}

TEST (OversamplingChoices, areSavedWithTheProjectOnlyWhenNotTheFirstAndAPresetKeepsThem)
{
    // At the first choices the block is the one earlier versions saved, byte for byte.
    PedalPluginProcessor fresh (makeCaldrithCinderhaulDefinition());
    juce::MemoryBlock earlierDefault;
    ASSERT_TRUE (fixtureFolder.getChildFile ("default.state").loadFileAsData (earlierDefault));
    EXPECT_EQ (savedBlockOf (fresh), earlierDefault);

    auto saved = makePedal (8, 32);
    saved->valueTreeState.getParameter ("pressure")->setValueNotifyingHost (0.75f);
    const auto block = savedBlockOf (*saved);
    const auto text = savedTextOf (*saved);
    EXPECT_TRUE (text.contains ("oversamplingWhilePlaying=\"8\"")) << text;
    EXPECT_TRUE (text.contains ("oversamplingWhenRendering=\"32\"")) << text;

    PedalPluginProcessor reopened (makeCaldrithCinderhaulDefinition());
    load (reopened, block);
    EXPECT_EQ (reopened.getOversampling (Use::playing), 8);
    EXPECT_EQ (reopened.getOversampling (Use::rendering), 32);
    EXPECT_EQ (realValuesOf (reopened), realValuesOf (*saved));
    reopened.prepareToPlay (rate, blockSize);
    EXPECT_EQ (reopened.getLatencySamples(), 5);
    EXPECT_EQ (savedBlockOf (reopened), block) << "saved again, the same block";

    // A factory preset is a block without them: it sets the sound and keeps the user's choices.
    juce::MemoryBlock preset;
    ASSERT_TRUE (fixtureFolder.getChildFile ("preset-night-freight.state").loadFileAsData (preset));
    load (reopened, preset);
    EXPECT_EQ (reopened.getOversampling (Use::playing), 8);
    EXPECT_EQ (reopened.getOversampling (Use::rendering), 32);
    EXPECT_FLOAT_EQ (realValuesOf (reopened)[0], 0.55f) << "the preset's boiler";
}

TEST (OversamplingChoices, anUnusableSavedChoiceIsPassedOverAndTheRestOfTheBlockLoads)
{
    for (const auto* unusable : { "7", "0", "-8", "64", "abc", "1e1", "", "16.0", "4096" })
    {
        SCOPED_TRACE (unusable);
        const juce::String xml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE oversamplingWhilePlaying=\"")
                                 + unusable + "\" oversamplingWhenRendering=\"16\"><PARAM id=\"boiler\" value=\"0.9\"/></STATE>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);

        auto pedal = makePedal (8, 4);
        load (*pedal, block);
        EXPECT_EQ (pedal->getOversampling (Use::playing), 8);
        EXPECT_EQ (pedal->getOversampling (Use::rendering), 16);
        EXPECT_FLOAT_EQ (realValuesOf (*pedal)[0], 0.9f);
        // Nothing of it stays in the pedal's state to be saved again.
        EXPECT_TRUE (savedTextOf (*pedal).contains ("<STATE oversamplingWhilePlaying=\"8\" oversamplingWhenRendering=\"16\">"))
            << savedTextOf (*pedal);
    }
}
