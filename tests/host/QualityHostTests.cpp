// The two quality choices as a JUCE-based host meets them: set through the saved block the host
// hands over, used when the host switches the plug-in to offline work the way hosts do (offline
// flag, then prepare again), and carried back out in the block the host saves.

#include "BuiltBundlePaths.h"
#include "HostedPedal.h"
#include "SavedBlock.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int channels = 2;
    constexpr int signalLength = 24000;   // half a second

    constexpr int renderingQuality = 16;
    // The slower choice's latency: 8x to 32x all take five samples, 4x four; the quicker one is padded.
    constexpr int latencyWithAChoiceAbove4x = 5;
    constexpr int latencyAt4x = 4;

    const juce::Identifier playingKey { "oversamplingWhilePlaying" };
    const juce::Identifier renderingKey { "oversamplingWhenRendering" };

    /** A high note played hard with a second, quieter one beating against it: its harmonics reach
        past the session's band, where the oversampling factor decides how much folds back. */
    juce::AudioBuffer<float> testSignal()
    {
        juce::AudioBuffer<float> signal (channels, signalLength);
        for (int channel = 0; channel < channels; ++channel)
            for (int n = 0; n < signalLength; ++n)
            {
                const auto time = n / sampleRate;
                const auto note = 0.6 * std::sin (juce::MathConstants<double>::twoPi * 1318.5 * time)
                                + 0.2 * std::sin (juce::MathConstants<double>::twoPi * (1975.5 + 3.0 * channel) * time);
                signal.setSample (channel, n, static_cast<float> (note));
            }
        return signal;
    }

    bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              static_cast<unsigned> (audio.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();   // the writer owns it now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    /** The signal through cinderhaul-render with its default controls, in the host's block size. */
    juce::AudioBuffer<float> renderedByTheRenderer (const juce::File& input, const juce::StringArray& options)
    {
        const auto output = input.getSiblingFile ("rendered.wav");
        output.deleteFile();
        juce::StringArray command { rendererPath, input.getFullPathName(), output.getFullPathName(),
                                    "--format", "float", "--block", juce::String (blockSize) };
        command.addArray (options);

        juce::ChildProcess renderer;
        if (! renderer.start (command))
        {
            ADD_FAILURE() << "could not start " << rendererPath;
            return {};
        }
        const auto said = renderer.readAllProcessOutput();
        EXPECT_EQ (renderer.getExitCode(), 0u) << said;
        return readWav (output);
    }

    juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& signal)
    {
        juce::AudioBuffer<float> output (signal);
        juce::MidiBuffer noMidi;
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, start,
                                            std::min (blockSize, output.getNumSamples() - start));
            instance.processBlock (block, noMidi);
        }
        return output;
    }

    /** The host's saved state with the processor's block inside it replaced by one whose root carries
        `attributes`; JUCE's own data after the block, and the host's wrapping, stay as they were. */
    juce::MemoryBlock withRootAttributes (const juce::MemoryBlock& hostedState, const juce::NamedValueSet& attributes)
    {
        auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), static_cast<int> (hostedState.getSize()));
        const auto componentState = HostedPedal::componentStateOf (hostedState);
        const auto block = SavedBlock::findIn (componentState);
        if (wrapper == nullptr || ! block.has_value() || wrapper->getChildByName ("IComponent") == nullptr)
        {
            ADD_FAILURE() << "no processor block in the host's state";
            return {};
        }

        auto xml = block->parseText();
        for (const auto& attribute : attributes)
            xml->setAttribute (attribute.name, attribute.value.toString());
        juce::MemoryBlock newComponentState;
        juce::AudioProcessor::copyXmlToBinary (*xml, newComponentState);
        newComponentState.append (componentState.begin() + block->offset + block->bytes.getSize(),
                                  componentState.getSize() - block->offset - block->bytes.getSize());

        auto* component = wrapper->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (newComponentState.toBase64Encoding());

        juce::MemoryBlock newState;
        juce::AudioProcessor::copyXmlToBinary (*wrapper, newState);
        return newState;
    }

    std::unique_ptr<juce::XmlElement> savedRootOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostedState;
        instance.getStateInformation (hostedState);
        const auto block = SavedBlock::findIn (HostedPedal::componentStateOf (hostedState));
        return block.has_value() ? block->parseText() : nullptr;
    }

    juce::NamedValueSet renderingAt16() { return juce::NamedValueSet ({ { renderingKey, renderingQuality } }); }
}

// Live, offline and live again: each time the host re-prepares after setting the offline flag, as
// JUCE's host passes it on to the plug-in (the VST3 process mode) before the first block.
TEST (JuceHostQuality, rendersOfflineExactlyAsTheRendererAtTheRenderingQualityAndLiveAtThePlayingOneWithoutMovingTheLatency)
{
    juce::TemporaryFile scratch;
    ASSERT_TRUE (scratch.getFile().createDirectory());
    const auto signalFile = scratch.getFile().getChildFile ("signal.wav");
    const auto signal = testSignal();
    ASSERT_TRUE (writeFloatWav (signalFile, signal));

    const auto at4x = renderedByTheRenderer (signalFile, {});
    const auto at16x = renderedByTheRenderer (signalFile, { "--quality", juce::String (renderingQuality) });
    ASSERT_EQ (at4x.getNumSamples(), signalLength);
    ASSERT_EQ (at16x.getNumSamples(), signalLength);

    HostedPedal pedal (builtBundlePath);
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock freshState;
    instance->getStateInformation (freshState);
    const auto state = withRootAttributes (freshState, renderingAt16());
    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const struct Phase
    {
        const char* name;
        bool offline;
        const juce::AudioBuffer<float>* expected;
        int delay;   // the quicker choice padded to the slower one's latency
    } phases[] = {
        { "live",       false, &at4x,  latencyWithAChoiceAbove4x - latencyAt4x },
        { "offline",    true,  &at16x, 0 },
        { "live again", false, &at4x,  latencyWithAChoiceAbove4x - latencyAt4x },
    };

    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.name);
        instance->setNonRealtime (phase.offline);
        instance->prepareToPlay (sampleRate, blockSize);
        EXPECT_EQ (instance->getLatencySamples(), latencyWithAChoiceAbove4x);

        const auto output = play (*instance, signal);
        EXPECT_EQ (instance->getLatencySamples(), latencyWithAChoiceAbove4x);

        for (int channel = 0; channel < channels; ++channel)
        {
            for (int n = 0; n < phase.delay; ++n)
                ASSERT_EQ (output.getSample (channel, n), 0.0f) << "channel " << channel << ", sample " << n;
            for (int n = phase.delay; n < signalLength; ++n)
                ASSERT_EQ (output.getSample (channel, n), phase.expected->getSample (channel, n - phase.delay))
                    << "channel " << channel << ", sample " << n;
        }
        instance->releaseResources();
    }

    // The two renders differ, so neither comparison above could pass with the other factor.
    float largestDifference = 0.0f;
    for (int n = 0; n < signalLength; ++n)
        largestDifference = std::max (largestDifference, std::abs (at4x.getSample (0, n) - at16x.getSample (0, n)));
    EXPECT_GT (largestDifference, 1.0e-3f);
}

TEST (JuceHostQuality, choicesTravelOutInTheSavedBlockAndIntoASecondInstance)
{
    const struct Case
    {
        const char* name;
        juce::NamedValueSet loaded;
        juce::var playing, rendering;   // as saved again; void for a choice at 4x
        int latency;
    } cases[] = {
        { "rendering at 16x",              renderingAt16(),                                          {}, 16, latencyWithAChoiceAbove4x },
        { "playing at 8x, rendering at 32x", juce::NamedValueSet ({ { playingKey, 8 }, { renderingKey, 32 } }), 8,  32, latencyWithAChoiceAbove4x },
        { "both at 4x",                    {},                                                       {}, {}, latencyAt4x },
    };

    HostedPedal pedal (builtBundlePath);
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        const auto source = pedal.createInstance (sampleRate, blockSize);
        ASSERT_NE (source, nullptr);
        juce::MemoryBlock freshState;
        source->getStateInformation (freshState);
        const auto loaded = withRootAttributes (freshState, testCase.loaded);
        source->setStateInformation (loaded.getData(), static_cast<int> (loaded.getSize()));
        source->prepareToPlay (sampleRate, blockSize);
        EXPECT_EQ (source->getLatencySamples(), testCase.latency);

        juce::MemoryBlock saved;
        source->getStateInformation (saved);
        const auto root = savedRootOf (*source);
        ASSERT_NE (root, nullptr);
        // A choice at 4x is left out, so a block at 4x is what earlier versions saved.
        EXPECT_EQ (root->getStringAttribute (playingKey), testCase.playing.toString());
        EXPECT_EQ (root->getStringAttribute (renderingKey), testCase.rendering.toString());

        const auto restored = pedal.createInstance (sampleRate, blockSize);
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        restored->prepareToPlay (sampleRate, blockSize);
        EXPECT_EQ (restored->getLatencySamples(), testCase.latency);

        // And it saves them again, unchanged.
        const auto savedAgain = savedRootOf (*restored);
        ASSERT_NE (savedAgain, nullptr);
        EXPECT_TRUE (savedAgain->isEquivalentTo (root.get(), false));
    }
}
