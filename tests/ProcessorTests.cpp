/*
 * Drives the plug-in processor the way a host does and checks what reaches the engine and what
 * comes back in the buffer. In most audio tests the real engine is replaced by a recording one
 * that leaves the samples alone, so a change in the buffer must come from the processor itself.
 * The test and that engine share one call log: the test sets the latency to report there, plays a
 * block, then reads the calls in order. The remaining tests cover channel layouts, the answers
 * given to the host, and latency reports.
 */
#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"
#include "RecordingDSP.h"

#include <gtest/gtest.h>

namespace
{
    using Kind = EngineCallLog::Call::Kind;

    // Samples rise by 0.01 and each channel sits 0.3 below the previous one, so sample 2 is 0.02
    // on the left and -0.28 on the right. Shifted or swapped audio therefore differs from the
    // original.
    juce::AudioBuffer<float> makeRamp (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, 0.01f * static_cast<float> (i) - 0.3f * static_cast<float> (channel));
        return buffer;
    }

    // Compares bit patterns, not values: 0.0 and -0.0 count as different, which a float comparison
    // would miss. The sizes are checked first so that the memory comparison stays inside both
    // buffers.
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                             sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
                return false;
        return true;
    }

    struct ProcessorWithRecorder
    {
        // The latency goes into the log before prepareToPlay, since that is when the processor
        // picks it up. Clearing the calls afterwards drops the engine's prepare entry, so tests
        // count only what their own blocks cause.
        explicit ProcessorWithRecorder (PedalDefinition definition = makeCaldrithCinderhaulDefinition(), int latency = 0)
            : processor (withRecordingEngine (std::move (definition), log))
        {
            log->latencyToReport = latency;
            processor.prepareToPlay (48000.0, 256);
            log->calls.clear();
        }

        void set (const char* id, float normalisedValue)
        {
            processor.valueTreeState.getParameter (id)->setValueNotifyingHost (normalisedValue);
        }

        // Must stay declared before the processor: members are initialised in declaration order,
        // and the processor's initialiser hands this log to the engine.
        std::shared_ptr<EngineCallLog> log = std::make_shared<EngineCallLog>();
        PedalPluginProcessor processor;
        juce::MidiBuffer midi;
    };

    struct LatencyListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // The same callback also reports other kinds of change, so only those flagged as a latency
        // change are counted.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++latencyNotifications;
        }
        int latencyNotifications = 0;
    };
}

TEST (Processor, everyActiveBlockHandsOverAllSevenValuesByIndexThenProcessesTheHostBuffer)
{
    ProcessorWithRecorder fixture;
    fixture.set ("boiler", 0.1234f);
    fixture.set ("mode", 1.0f);

    auto buffer = makeRamp (2, 64);
    // The second round changes no parameter and still expects the full set, so values are handed
    // over for each block and not just after a change.
    for (int block = 0; block < 2; ++block)
    {
        fixture.log->calls.clear();
        fixture.processor.processBlock (buffer, fixture.midi);

        const auto& calls = fixture.log->calls;
        ASSERT_EQ (calls.size(), 8u);
        // Real values in index order. Boiler 0.1234 snaps to 0.123, mode 1.0 becomes index 2, and
        // the others are the defaults.
        const float expectedValues[] = { 0.123f, 0.5f, 0.4f, 0.3f, 0.5f, 2.0f, 1.0f };
        for (int index = 0; index < 7; ++index)
        {
            EXPECT_EQ (calls[(size_t) index].kind, Kind::setParameter);
            EXPECT_EQ (calls[(size_t) index].index, index);
            EXPECT_EQ (calls[(size_t) index].value, expectedValues[index]);
        }
        EXPECT_EQ (calls[7].kind, Kind::process);
        // The same address shows that the engine works in place on the host's memory and not on a
        // copy.
        EXPECT_EQ (calls[7].firstChannel, buffer.getReadPointer (0));
    }
}

TEST (Processor, switchedOutTheBufferPassesBitIdenticalAndTheEngineIsNotCalled)
{
    ProcessorWithRecorder fixture;   // an engine without latency
    fixture.set ("active", 0.0f);

    auto buffer = makeRamp (2, 100);
    const auto original = buffer;
    fixture.processor.processBlock (buffer, fixture.midi);

    EXPECT_TRUE (fixture.log->calls.empty());
    EXPECT_TRUE (identical (buffer, original));
}

// With a latency of 4, a block that skips the engine must come out 4 samples late to stay in line
// with what the host was told. The second block starts at stream position 7 and is switched out,
// so its first output is sample 3, which arrived while the pedal was still in. The processor
// therefore has to keep recent input during active blocks too.
TEST (Processor, switchedOutOrBypassedTheInputComesOutLateByTheLatencyAndSwitchingLosesNoSample)
{
    constexpr int latency = 4;
    ProcessorWithRecorder fixture (makeCaldrithCinderhaulDefinition(), latency);

    // One running stream of distinct samples, in blocks shorter and longer than the delay, the pedal
    // going in and out by its own switch and by the host's bypass. The recording engine leaves
    // what it is handed as it is.
    enum class Way { in, out, bypassed };
    const struct { int length; Way way; } blocks[] = {
        { 7, Way::in },  { 3, Way::out },     { 1, Way::out }, { 64, Way::out }, { 5, Way::in },  { 2, Way::bypassed },
        { 9, Way::out }, { 1, Way::in },      { 3, Way::in },  { 4, Way::bypassed }, { 30, Way::in }, { 6, Way::out },
    };
    // The left channel carries 1, 2, 3 and so on, and the right 1.5, 2.5, 3.5. No value occurs
    // twice, and all are exact as floats, so a mismatch shows which sample came out instead.
    const auto streamSample = [] (int channel, int n) { return n < 0 ? 0.0f : 1.0f + static_cast<float> (n) + 0.5f * static_cast<float> (channel); };

    int played = 0;
    for (const auto& block : blocks)
    {
        SCOPED_TRACE (played);
        juce::AudioBuffer<float> buffer (2, block.length);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.length; ++i)
                buffer.setSample (channel, i, streamSample (channel, played + i));

        fixture.log->calls.clear();
        // The switch stays on for bypassed blocks, so there the host's bypass alone must cause the
        // delay.
        fixture.set ("active", block.way == Way::out ? 0.0f : 1.0f);
        if (block.way == Way::bypassed)
            fixture.processor.processBlockBypassed (buffer, fixture.midi);
        else
            fixture.processor.processBlock (buffer, fixture.midi);

        // The recording engine reports a latency but does not delay anything, so active blocks are
        // expected on time. A real engine would add the delay itself.
        const int lateBy = block.way == Way::in ? 0 : latency;
        EXPECT_EQ (fixture.log->calls.empty(), block.way != Way::in);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.length; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), streamSample (channel, played + i - lateBy))
                    << "channel " << channel << ", sample " << i;
        // Carries the position over to the next block, so the delay is tested across block borders
        // as one stream.
        played += block.length;
    }
}

TEST (Processor, theSwitchThresholdIsHalfAndExactlyHalfCountsAsIn)
{
    auto definition = makeCaldrithCinderhaulDefinition();
    definition.activeParameterId = "boiler";   // a continuous parameter can sit exactly on 0.5
    ProcessorWithRecorder fixture (definition);
    auto buffer = makeRamp (2, 16);

    // The knob's step is 0.001, so 0.499 is the nearest value below the threshold it can hold. The
    // cases go in, out, out and in again, which also covers switching back on.
    const std::pair<float, bool> cases[] = { { 0.5f, true }, { 0.499f, false }, { 0.0f, false }, { 1.0f, true } };
    for (const auto& [value, switchedIn] : cases)
    {
        SCOPED_TRACE (value);
        fixture.set ("boiler", value);
        fixture.log->calls.clear();
        fixture.processor.processBlock (buffer, fixture.midi);
        EXPECT_EQ (! fixture.log->calls.empty(), switchedIn);
    }
}

// An id that matches no parameter leaves the processor nothing to switch on. Setting "active" to 0
// then has no effect on the routing, and the engine still gets its seven values and one process
// call.
TEST (Processor, aDefinitionWhoseActiveIdNamesNoParameterIsAlwaysIn)
{
    for (const char* activeId : { "", "noSuchParameter" })
    {
        auto definition = makeCaldrithCinderhaulDefinition();
        definition.activeParameterId = activeId;
        ProcessorWithRecorder fixture (definition);
        fixture.set ("active", 0.0f);

        auto buffer = makeRamp (2, 16);
        fixture.processor.processBlock (buffer, fixture.midi);
        EXPECT_EQ (fixture.log->calls.size(), 8u) << "active id '" << activeId << "'";
    }
}

TEST (Processor, aDefinitionWithoutAnEngineFactoryCannotMakeAProcessor)
{
    auto definition = makeCaldrithCinderhaulDefinition();
    // Assigning null empties the factory function. Calling an empty std::function throws
    // bad_function_call, and the test expects that from the constructor, before a processor
    // without an engine can exist.
    definition.createDSP = nullptr;
    EXPECT_THROW (PedalPluginProcessor processor (definition), std::bad_function_call);
}

// Input and output must have the same layout, and it must be mono or stereo. Equality alone is not
// enough: LCR to LCR, quad to quad and disabled to disabled all match and are still refused.
TEST (Processor, acceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set input, output; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    for (const auto& testCase : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (testCase.input);
        layout.outputBuses.add (testCase.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), testCase.accepted)
            << testCase.input.getDescription() << " -> " << testCase.output.getDescription();
    }

    // The flag narrows the rule further, so mono to mono, accepted above, is now refused.
    auto stereoOnly = makeCaldrithCinderhaulDefinition();
    stereoOnly.stereoOnly = true;
    PedalPluginProcessor stereoProcessor (stereoOnly);
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    EXPECT_FALSE (stereoProcessor.checkBusesLayoutSupported (mono));

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // A new processor starts out in stereo, before a host has asked for a layout.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, answersTheHostsQuestionsOnNameProgramsTailAndMidi)
{
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    EXPECT_EQ (processor.getName(), "Caldrith Cinderhaul");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());

    // There is only program 0, and it has no name. Selecting program 3 or renaming program 0 must
    // be ignored without changing the answers.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());

    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // The processor offers the host no parameter as its bypass, so the pedal's own "active" switch
    // and the host's bypass remain separate.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (Processor, prepareReportsTheEngineLatencyAndNotifiesTheHostOnlyWhenItChanges)
{
    auto log = std::make_shared<EngineCallLog>();
    PedalPluginProcessor processor (withRecordingEngine (makeCaldrithCinderhaulDefinition(), log));
    LatencyListener listener;
    // Registered before the first prepare, so that the change from 0 to 5 samples is counted.
    processor.addListener (&listener);

    log->latencyToReport = 5;
    processor.prepareToPlay (44100.0, 333);
    EXPECT_EQ (log->preparedRate, 44100.0);
    EXPECT_EQ (log->preparedBlockSize, 333);
    EXPECT_EQ (processor.getLatencySamples(), 5);
    EXPECT_EQ (listener.latencyNotifications, 1);

    // Rate and block size change but the latency stays at 5, so the host must not be notified
    // again.
    processor.prepareToPlay (96000.0, 64);
    EXPECT_EQ (listener.latencyNotifications, 1);

    log->latencyToReport = 7;
    processor.prepareToPlay (96000.0, 64);
    EXPECT_EQ (processor.getLatencySamples(), 7);
    EXPECT_EQ (listener.latencyNotifications, 2);

    // The listener is destroyed before the processor, as it was declared later, so it has to be
    // detached first.
    processor.removeListener (&listener);
}
