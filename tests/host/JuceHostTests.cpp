// The pedal as a JUCE-based host sees it: the built bundle scanned and instantiated through
// juce::VST3PluginFormat, never the processor class itself.

#include "BuiltBundlePaths.h"
#include "HostedPedal.h"
#include "SavedBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <set>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // For values that have been through a saved state, whose text form need not bring back every
    // last bit.
    constexpr float sameValueTolerance = 1.0e-6f;

    // The most any host sample can measure, as the README states it: the engine's clamp at +-8
    // times the most the down-sampler can gain on any signal.
    constexpr float hostOutputBound = 26.1f;

    constexpr size_t blockOverhead = 9;   // a saved block's magic, length field and closing zero byte

    // One row per parameter, at the index the host gives it: the tests use the same number for
    // this table and for the instance's own list.
    struct ExpectedParameter
    {
        const char* name;
        const char* id;            // the id in the processor's saved block; none for the host's bypass
        // On the host's scale of 0 to 1; a new instance must show it both as the default and as
        // the current value.
        float normalisedDefault;
        float realDefault;         // as the processor saves it: a choice as its index
        int positions;             // 0 for a continuous parameter
    };

    // The order hosts list them in: the seven of the pedal, then the bypass JUCE's VST3 layer adds.
    const ExpectedParameter expectedParameters[] = {
        { "Boiler",   "boiler",   0.5f, 0.5f, 0 },
        { "Pressure", "pressure", 0.5f, 0.5f, 0 },
        { "Firebox",  "firebox",  0.4f, 0.4f, 0 },
        { "Draft",    "draft",    0.3f, 0.3f, 0 },
        { "Volume",   "volume",   0.5f, 0.5f, 0 },
        { "Mode",     "mode",     0.0f, 0.0f, 3 },
        { "Active",   "active",   1.0f, 1.0f, 2 },
        { "Bypass",   nullptr,    0.0f, 0.0f, 2 },
    };
    // The pedal's own controls take indices 0 to 6. Loops that stop here leave out the bypass at
    // 7, which has no id to look up in the saved block.
    constexpr int pedalParameterCount = 7;
    constexpr int modeIndex = 5;

    const juce::String bundlePath { builtBundlePath };

    // `index` must lie within the list: JUCE's Array answers any other with a null pointer, which
    // would be dereferenced here. The reference is good only as long as the instance lives.
    juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, int index)
    {
        return *instance.getParameters()[index];
    }

    /** Runs the pedal's own code outside any host and returns what it printed. */
    juce::String askPedalReference (const juce::StringArray& arguments)
    {
        juce::StringArray command { pedalReferencePath };
        command.addArray (arguments);

        juce::ChildProcess reference;
        if (! reference.start (command))
        {
            // A reference that cannot be started fails the test and gives an empty string, which
            // the caller goes on to use like any other output.
            ADD_FAILURE() << "could not start " << pedalReferencePath;
            return {};
        }

        // Reading blocks until the process is done, so the exit code asked for next is the final
        // one. The trim drops any line end, which would spoil a comparison with a bare number.
        const auto output = reference.readAllProcessOutput().trim();
        EXPECT_EQ (reference.getExitCode(), 0u) << output;
        return output;
    }

    /** Plays `totalSamples` of a sine through the instance, block by block, going on from sample
        `firstSample` of it, and returns everything that came out. */
    juce::AudioBuffer<float> playSineSamples (juce::AudioPluginInstance& instance, int numChannels, int firstSample,
                                              int totalSamples)
    {
        // One period is about 218 samples at 48 kHz, so a full block of 512 holds a little over
        // two.
        constexpr double frequency = 220.0;
        constexpr float amplitude = 0.5f;

        juce::AudioBuffer<float> output (numChannels, totalSamples);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer noMidi;

        for (int start = 0; start < totalSamples; start += blockSize)
        {
            const auto length = std::min (blockSize, totalSamples - start);
            // The last block may be shorter: 48000 samples make 93 blocks of 512 and one of 384.
            // The buffer keeps its memory when it shrinks, and its old contents don't matter,
            // since the loop below writes every sample.
            block.setSize (numChannels, length, false, false, true);
            for (int i = 0; i < length; ++i)
            {
                // The phase comes from the sample's absolute position, not from a running sum, so
                // a call with `firstSample` 2048 goes on exactly where a call that played 2048
                // samples from 0 left off.
                const auto phase = juce::MathConstants<double>::twoPi * frequency * (firstSample + start + i) / sampleRate;
                for (int channel = 0; channel < numChannels; ++channel)
                    block.setSample (channel, i, amplitude * static_cast<float> (std::sin (phase)));
            }

            // Works in place: the input just written is replaced by the output, which has to be
            // copied out before the next round fills the block again.
            instance.processBlock (block, noMidi);

            for (int channel = 0; channel < numChannels; ++channel)
                output.copyFrom (channel, start, block, channel, 0, length);
        }

        return output;
    }

    // Starts the sine at phase zero; the length is cut to whole samples, so 0.1 seconds gives
    // 4800.
    juce::AudioBuffer<float> playSine (juce::AudioPluginInstance& instance, int numChannels, double seconds)
    {
        return playSineSamples (instance, numChannels, 0, static_cast<int> (seconds * sampleRate));
    }

    // One bus each way and no side chain, the form in which the tests propose channels to an
    // instance.
    juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }
}

TEST (JuceHost, scanFindsOneEffectNamedAfterThePedalAndItsMaker)
{
    HostedPedal pedal (bundlePath);
    const auto& descriptions = pedal.getDescriptions();

    // Has to end the test on failure: with an empty list getFirst returns null, and the next line
    // dereferences it.
    ASSERT_EQ (descriptions.size(), 1);
    const auto& description = *descriptions.getFirst();
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "Caldrith Cinderhaul");
    EXPECT_EQ (description.manufacturerName, "Quorvane Audio");
    EXPECT_EQ (description.version, "0.3.0");
    EXPECT_EQ (description.category, "Fx|Distortion");
    EXPECT_FALSE (description.isInstrument);

    // The scan reads the bundle's moduleinfo.json, which lists no buses; an instance has them.
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Caldrith Cinderhaul");
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
}

TEST (JuceHost, listsTheSevenControlsThenTheHostBypassWithTheirDefaults)
{
    HostedPedal pedal (bundlePath);
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    // The loop below runs over the instance's list, so a longer one would read past the end of the
    // expected table.
    ASSERT_EQ (instance->getParameters().size(), static_cast<int> (std::size (expectedParameters)));

    for (int index = 0; index < instance->getParameters().size(); ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.name);
        auto& hosted = parameter (*instance, index);

        EXPECT_EQ (hosted.getName (100), expected.name);
        EXPECT_FLOAT_EQ (hosted.getDefaultValue(), expected.normalisedDefault);
        EXPECT_FLOAT_EQ (hosted.getValue(), expected.normalisedDefault);
        EXPECT_TRUE (hosted.isAutomatable());

        if (expected.positions == 0)
            EXPECT_FALSE (hosted.isDiscrete());
        else
            EXPECT_EQ (hosted.getNumSteps(), expected.positions);
    }

    // The bypass has to come last: the tests reach the pedal's own controls by counting from the
    // front of the list, and one put before them would shift every index.
    EXPECT_EQ (instance->getBypassParameter(), instance->getParameters().getLast());

    // A host shows the switch's positions by name.
    auto& mode = parameter (*instance, modeIndex);
    // The three positions are spread evenly over 0 to 1, index / 2: 0 gives 0.0, 1 gives 0.5 and 2
    // gives 1.0.
    EXPECT_EQ (mode.getText (0.0f, 100), "Bridge");
    EXPECT_EQ (mode.getText (0.5f, 100), "Rail");
    EXPECT_EQ (mode.getText (1.0f, 100), "Ship");
}

TEST (JuceHost, reportsTheEnginesLatencyOncePrepared)
{
    HostedPedal pedal (bundlePath);
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    // One instance is prepared again for each rate, so a latency left over from the rate before
    // shows wherever the two differ.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        instance->prepareToPlay (rate, blockSize);
        const auto hostSees = instance->getLatencySamples();
        const auto engineSays = askPedalReference ({ "latency", juce::String (rate), juce::String (blockSize) });

        std::cout << "latency at " << rate << " Hz: host sees " << hostSees << " samples, engine says "
                  << engineSays << std::endl;
        // Compared as text, so anything the reference prints besides the bare number fails too.
        EXPECT_EQ (juce::String (hostSees), engineSays) << "at " << rate << " Hz";
        instance->releaseResources();
    }
}

TEST (JuceHost, acceptsMonoOrStereoThroughButNoMismatchedBuses)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    const struct { const char* name; juce::AudioProcessor::BusesLayout layout; bool accepted; } cases[] = {
        { "mono to mono",     layoutOf (mono, mono),     true },
        { "stereo to stereo", layoutOf (stereo, stereo), true },
        { "mono to stereo",   layoutOf (mono, stereo),   false },
        { "stereo to mono",   layoutOf (stereo, mono),   false },
    };

    HostedPedal pedal (bundlePath);
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    // The layouts are only asked about, not applied, so one instance can answer for all four.
    for (const auto& testCase : cases)
        EXPECT_EQ (instance->checkBusesLayoutSupported (testCase.layout), testCase.accepted) << testCase.name;
}

TEST (JuceHost, turnsASineIntoFiniteAudibleOutputWithinTheOutputBound)
{
    // The engine clamps its oversampled signal to +-8; the down-sampler after that clamp can ring
    // past it, by at most the sum of its filters' response magnitudes (the engine's tests work
    // that out): no host sample ever lies beyond this.
    constexpr float outputBound = hostOutputBound;
    constexpr float audibleLevel = 0.01f;          // -40 dBFS
    constexpr double playSeconds = 1.0;
    constexpr int settledFrom = static_cast<int> (sampleRate / 2);   // after the controls have glided

    struct Case
    {
        const char* name;
        int channels;
        std::vector<float> settings;   // normalised values of the first parameters; the rest stay at default
    };

    // Five knobs, then the mode as index / 2; the foot switch is never listed and so keeps its
    // default, on. The last case has its knobs at 0 except Volume at 0.2, since audible output is
    // asked of it too.
    const Case cases[] = {
        { "defaults, stereo", 2, {} },
        { "defaults, mono",   1, {} },
        { "all knobs up, Bridge", 2, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f } },
        { "all knobs up, Rail",   2, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f } },
        { "all knobs up, Ship",   2, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        { "all knobs down, Ship", 2, { 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 1.0f } },
    };

    HostedPedal pedal (bundlePath);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // A new instance for each case: the settings list only what differs from the defaults, and
        // would otherwise build on those of the case before.
        const auto instance = pedal.createInstance (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);

        const auto channels = juce::AudioChannelSet::canonicalChannelSet (testCase.channels);
        // Comes before prepareToPlay because VST3 lets a host arrange the buses only while the
        // component is inactive.
        ASSERT_TRUE (instance->setBusesLayout (layoutOf (channels, channels)));

        for (size_t index = 0; index < testCase.settings.size(); ++index)
            parameter (*instance, static_cast<int> (index)).setValueNotifyingHost (testCase.settings[index]);

        instance->prepareToPlay (sampleRate, blockSize);
        const auto output = playSine (*instance, testCase.channels, playSeconds);
        instance->releaseResources();

        for (int channel = 0; channel < testCase.channels; ++channel)
        {
            const auto* samples = output.getReadPointer (channel);
            // Checked apart from the range below, because comparisons with NaN come out false and
            // a search for minimum and maximum can pass over one.
            EXPECT_TRUE (std::all_of (samples, samples + output.getNumSamples(),
                                      [] (float sample) { return std::isfinite (sample); }));

            const auto range = output.findMinMax (channel, 0, output.getNumSamples());
            // The peak is the larger swing to either side of zero: a range from -20 to 12 measures
            // 20 and passes. This covers the whole second, start included.
            EXPECT_LE (std::max (-range.getStart(), range.getEnd()), outputBound) << "channel " << channel;
            // The level is taken from sample 24000 to the end, so a burst at the start followed by
            // silence does not count as audible.
            EXPECT_GT (output.getMagnitude (channel, settledFrom, output.getNumSamples() - settledFrom), audibleLevel)
                << "channel " << channel;
        }
    }
}

TEST (JuceHost, stateSavedFromOneInstanceRestoresEveryControlInAFreshOne)
{
    // Away from every default, so that nothing passes by staying where it started.
    const float changedValues[pedalParameterCount] = { 0.25f, 0.75f, 0.6f, 0.1f, 0.35f, 0.5f, 0.0f };

    HostedPedal pedal (bundlePath);
    juce::MemoryBlock savedState;
    {
        // This instance is gone before the restored one is made, so the values can reach the new
        // one only through `savedState`.
        const auto source = pedal.createInstance (sampleRate, blockSize);
        ASSERT_NE (source, nullptr);
        // The mode's 0.5 is Rail and the closing 0.0 turns the foot switch off. The host's bypass,
        // at index 7, is neither changed nor compared.
        for (int index = 0; index < pedalParameterCount; ++index)
            parameter (*source, index).setValueNotifyingHost (changedValues[index]);

        // As in a session: the host plays a little, then saves.
        source->prepareToPlay (sampleRate, blockSize);
        // A VST3 host hands parameter changes to the component along with the audio, so these 4800
        // samples, ten calls of processBlock, carry the new values over before the state is taken.
        // The sound itself is not looked at.
        playSine (*source, 2, 0.1);
        source->getStateInformation (savedState);
    }

    const auto restored = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));

    // Nothing has been played since the restore: the values must show in the host's parameters
    // from setStateInformation alone.
    for (int index = 0; index < pedalParameterCount; ++index)
        EXPECT_NEAR (parameter (*restored, index).getValue(), changedValues[index], sameValueTolerance)
            << expectedParameters[index].name;
}

// What the processor writes is what the host stores: JUCE's VST3 layer appends its own data after
// the processor's block, and JUCE's host wraps the whole component state again.
TEST (JuceHost, componentStateHoldsTheProcessorsOwnSavedBlock)
{
    HostedPedal pedal (bundlePath);
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock hostedState;
    instance->getStateInformation (hostedState);
    const auto componentState = HostedPedal::componentStateOf (hostedState);
    // Empty also when the host's wrapper could not be read or had no component in it, so that case
    // ends here and not as a missing block further on.
    ASSERT_FALSE (componentState.isEmpty());

    const auto block = SavedBlock::findIn (componentState);
    ASSERT_TRUE (block.has_value()) << "no whole \"VC2!\" block in the component state";
    EXPECT_EQ (block->offset, 0u) << "the processor's block should lead the component state";

    // The text: one line, an XML declaration, a STATE root with one PARAM per control.
    EXPECT_EQ (static_cast<size_t> (block->text.getNumBytesAsUTF8()), block->lengthField) << "text stops early";
    EXPECT_FALSE (block->text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (block->text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE")) << block->text;

    const auto xml = block->parseText();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    // The root carries no attributes and each PARAM exactly two, so anything added to the saved
    // format shows here by name before the byte comparison at the end.
    EXPECT_EQ (xml->getNumAttributes(), 0);

    std::set<juce::String> idsSeen;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        idsSeen.insert (child->getStringAttribute ("id"));
    }

    for (int index = 0; index < pedalParameterCount; ++index)
    {
        const auto& expected = expectedParameters[index];
        const auto* child = xml->getChildByAttribute ("id", expected.id);
        ASSERT_NE (child, nullptr) << expected.id;
        // The block holds real values, not the host's: a mode at Ship would be saved as 2 where
        // the host reads 1.0. The two scales agree for all the defaults in the table.
        EXPECT_NEAR (child->getDoubleAttribute ("value"), expected.realDefault, sameValueTolerance) << expected.id;
    }
    // The set keeps each id once. As the loop above has found all seven expected ids, a size of
    // exactly seven rules out any other.
    EXPECT_EQ (idsSeen.size(), static_cast<size_t> (pedalParameterCount));

    // Byte for byte what the processor itself writes for the same settings, outside any host.
    juce::MemoryBlock processorsOwnBlock;
    // The reference prints its block in JUCE's own base64 form, the one MemoryBlock writes and
    // reads, not the standard one.
    ASSERT_TRUE (processorsOwnBlock.fromBase64Encoding (askPedalReference ({ "state" })));
    // The lines below read the last byte and subtract from the size, neither of which works on an
    // empty block.
    ASSERT_GT (processorsOwnBlock.getSize(), 0u);
    // The length field counts the text alone: a block of 109 bytes must carry 100.
    EXPECT_EQ (block->lengthField, processorsOwnBlock.getSize() - blockOverhead);
    EXPECT_EQ (processorsOwnBlock[processorsOwnBlock.getSize() - 1], 0);
    EXPECT_EQ (block->bytes, processorsOwnBlock);
}

//==============================================================================
TEST (JuceHost, aParameterTheHostSetsToNaNLeavesThePedalPlayingNormallyOnceItIsBack)
{
    HostedPedal pedal (bundlePath);
    for (int index = 0; index < pedalParameterCount; ++index)
    {
        SCOPED_TRACE (expectedParameters[index].name);
        // Each control gets its own instance, so whatever a NaN leaves behind is put down to the
        // control that caused it and not carried into the next round.
        const auto instance = pedal.createInstance (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, blockSize);

        auto& hosted = parameter (*instance, index);
        const auto normal = hosted.getValue();
        // Four blocks before the NaN, two with it and forty after. The starts at samples 0, 2048
        // and 3072 follow on from one another, so the pedal hears one unbroken sine and a jump in
        // the input can't be the cause of what comes out.
        playSineSamples (*instance, 2, 0, 4 * blockSize);
        hosted.setValue (std::numeric_limits<float>::quiet_NaN());
        const auto duringNaN = playSineSamples (*instance, 2, 4 * blockSize, 2 * blockSize);
        hosted.setValue (normal);
        const auto afterwards = playSineSamples (*instance, 2, 6 * blockSize, 40 * blockSize);
        instance->releaseResources();

        // The blocks played during the NaN have to be finite and within the bound as well, not
        // only those after it.
        for (const auto* played : { &duringNaN, &afterwards })
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto* samples = played->getReadPointer (channel);
                ASSERT_TRUE (std::all_of (samples, samples + played->getNumSamples(), [] (float x) { return std::isfinite (x); }));
                const auto range = played->findMinMax (channel, 0, played->getNumSamples());
                EXPECT_LE (std::max (-range.getStart(), range.getEnd()), hostOutputBound);
            }

        // Still the sine's shape at its usual level, not a level stuck at one value.
        const auto lastBlocks = afterwards.getNumSamples() - 8 * blockSize;
        // Of the 20480 samples played afterwards only the last 4096 are judged, from 16384 on:
        // more than 18 periods of the sine, with 32 blocks before them in which the pedal may
        // settle.
        const auto range = afterwards.findMinMax (0, lastBlocks, 8 * blockSize);
        // The length is maximum minus minimum: an output stuck at 0.9 measures 0 and fails, while
        // one swinging between -0.5 and 0.5 measures 1.
        EXPECT_GT (range.getLength(), 0.1f);
        // Much tighter than the bound of 26.1, so an output that stays finite but far too loud
        // after the NaN fails here.
        EXPECT_LT (std::max (-range.getStart(), range.getEnd()), 4.0f);
    }
}

TEST (JuceHost, switchedOutByItsFootSwitchOrTheHostsBypassItPlaysTheInputLateByItsLatency)
{
    HostedPedal pedal (bundlePath);
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);
    const auto latency = instance->getLatencySamples();
    // With a latency of 0 the comparison below would ask for the input undelayed and show nothing
    // about the delay.
    ASSERT_GT (latency, 0);

    auto& active = parameter (*instance, pedalParameterCount - 1);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // One stream of distinct samples in blocks of several lengths; the pedal goes out and in mid-stream.
    enum class Way { in, out, bypassed };
    // The pedal goes out for the first time at sample 512, so the delayed samples asked for there
    // lie within the stream for a latency of up to 512. No block is longer than the size prepared
    // for, and the last change goes from the foot switch straight to the bypass.
    const struct { int length; Way way; } blocks[] = {
        { 512, Way::in },  { 3, Way::out },  { 256, Way::out },   { 512, Way::in },  { 2, Way::bypassed },
        { 100, Way::bypassed }, { 64, Way::in }, { 1, Way::out }, { 7, Way::out }, { 512, Way::bypassed },
    };
    // Depends on the position alone, so it gives both the input and what is expected later. The
    // ramp climbs from -0.4 to 0.596 and starts again every 997 samples; neighbours differ, so a
    // delay wrong by one sample shows, and the second channel lies 0.01 higher, so swapped
    // channels show too.
    const auto streamSample = [] (int channel, int n) { return 0.001f * static_cast<float> (n % 997) - 0.4f + 0.01f * static_cast<float> (channel); };

    juce::MidiBuffer noMidi;
    int played = 0;
    for (const auto& block : blocks)
    {
        SCOPED_TRACE (played);
        // Both switches are set anew before each block, never both to out: each must take the
        // pedal out by itself.
        active.setValue (block.way == Way::out ? 0.0f : 1.0f);
        bypass->setValue (block.way == Way::bypassed ? 1.0f : 0.0f);

        juce::AudioBuffer<float> buffer (2, block.length);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.length; ++i)
                buffer.setSample (channel, i, streamSample (channel, played + i));
        instance->processBlock (buffer, noMidi);

        // Blocks with the pedal in carry its sound, which has no simple expected value; they are
        // played to keep the stream going.
        if (block.way != Way::in)
        {
            // Equality is exact and holds from the block's first sample, so a gain or a crossfade
            // on switching would fail. With a latency of 60, say, sample 512 must come out as
            // input 452, which arrived while the pedal was still in: the delay has to be fed all
            // the time.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.length; ++i)
                    ASSERT_EQ (buffer.getSample (channel, i), streamSample (channel, played + i - latency))
                        << "channel " << channel << ", sample " << i;
        }
        played += block.length;
    }
    instance->releaseResources();
}
