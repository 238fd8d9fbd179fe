#include "AudioThreadWatch.h"
#include "CaldrithCinderhaulDefinition.h"
#include "../PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <sstream>

namespace
{
    constexpr int longestHostBlock = 4096;
    constexpr double hostRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    // What hosts announce in prepareToPlay; they may still send longer blocks than they announced.
    constexpr int announcedBlockSizes[] = { 32, 256, 512, 1024, longestHostBlock };
    constexpr int blocksPerRun = 160;

    // The engine clamps its oversampled output to +-8; the down-sampling filter comes after that
    // clamp and rings past it where the clamp cuts corners. A hot low note with boiler, draft and
    // volume full up comes out just past 8 (8.04 for a 110 Hz sine 12 dB over full scale), so it
    // must stay within 8.5. Bright input rings much further: a full-scale sine near 7 kHz with
    // pressure, draft and volume full comes out at about 11.2, at +6 dBFS at about 12.9, and a +-8
    // square wave, the hardest corners a clamp makes, at up to 13.7. Any input must stay within 14.
    constexpr float lowHotNoteBound = 8.5f;
    constexpr float hostOutputBound = 14.0f;
    constexpr double lowHotNote = 110.0;

    // How the random host moves the controls from one block to the next.
    constexpr double chanceOfKnobAtAnEnd = 0.3;
    constexpr double chanceOfModeChange = 0.25;
    constexpr double chanceOfStampingOff = 0.04;
    constexpr double chanceOfStampingOn = 0.3;
    constexpr double chanceOfGoingFlatOut = 0.05;
    constexpr double chanceOfEasingOff = 0.1;
    constexpr double chanceOfNewSignal = 0.1;

    juce::AudioProcessor::BusesLayout layoutOf (int numChannels)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return layout;
    }

    /** A guitar-ish source the host feeds in: a sine at some pitch and level (up to twice full
        scale, as a hot interface or a boosting plug-in before us may give), noise, single clicks or
        silence, changing now and then. Never subnormal, always finite. */
    class RandomSource
    {
    public:
        explicit RandomSource (std::mt19937& randomToUse) : random (randomToUse) {}

        void pickNewSignal (bool hot)
        {
            kind = hot ? Kind::sine : static_cast<Kind> (std::uniform_int_distribution<int> (0, 3) (random));
            frequency = hot ? hotFrequency : std::uniform_real_distribution<double> (40.0, 8000.0) (random);
            level = hot ? 1.0f : std::uniform_real_distribution<float> (0.0f, maximumLevel) (random);
        }

        void fill (juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate)
        {
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            for (int i = 0; i < numSamples; ++i)
            {
                float sample = 0.0f;
                switch (kind)
                {
                    case Kind::sine:    sample = level * static_cast<float> (std::sin (phase)); break;
                    case Kind::noise:   sample = level * noise (random); break;
                    case Kind::clicks:  sample = (samplesSinceClick++ % clickSpacing) == 0 ? level : 0.0f; break;
                    case Kind::silence: break;
                }
                phase = std::fmod (phase + juce::MathConstants<double>::twoPi * frequency / sampleRate,
                                   juce::MathConstants<double>::twoPi);

                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample (channel, i, channel == 0 ? sample : -0.8f * sample);
            }
        }

    private:
        enum class Kind { sine, noise, clicks, silence };
        static constexpr double hotFrequency = lowHotNote;
        static constexpr float maximumLevel = 2.0f;
        static constexpr int clickSpacing = 3001;

        std::mt19937& random;
        Kind kind = Kind::sine;
        double frequency = hotFrequency;
        float level = 1.0f;
        double phase = 0.0;
        int samplesSinceClick = 0;
    };

    /** What went wrong first, with enough of the situation to reproduce it. */
    struct Finding
    {
        bool found = false;
        std::string description;

        void note (const std::string& what)
        {
            if (! found)
                description = what;
            found = true;
        }
    };

    std::string describeSample (float value)
    {
        std::ostringstream text;
        text << value << (std::isnan (value) ? " (NaN)" : std::isinf (value) ? " (infinite)"
                          : std::fpclassify (value) == FP_SUBNORMAL ? " (subnormal)" : " (beyond the bound)");
        return text.str();
    }

    bool isAcceptable (float value)
    {
        return std::isfinite (value) && std::fpclassify (value) != FP_SUBNORMAL && std::abs (value) <= hostOutputBound;
    }
}

TEST (AudioThreadWatch, seesEachKindOfLockAndHeapTrafficItIsMeantToCatch)
{
    // Were the stand-ins not in front of the C library, the long runs below would pass blind.
    std::mutex mutex;
    std::shared_mutex sharedMutex;
    juce::CriticalSection criticalSection;
    juce::HeapBlock<float> heapBlock;

    // Through a volatile pointer, so that the compiler cannot leave out a block nobody uses.
    [[maybe_unused]] static void* volatile escapedBlock = nullptr;

    struct Case { const char* what; std::function<void()> action; bool locks; };
    const Case cases[] = {
        { "std::mutex", [&] { const std::scoped_lock lock (mutex); }, true },
        { "std::shared_mutex", [&] { const std::shared_lock lock (sharedMutex); }, true },
        { "juce::CriticalSection", [&] { const juce::ScopedLock lock (criticalSection); }, true },
        { "operator new", [] { auto* block = new int (1); escapedBlock = block; delete block; }, false },
        { "juce::HeapBlock", [&] { heapBlock.allocate (64, false); escapedBlock = heapBlock.get(); heapBlock.free(); }, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        const AudioThreadWatch watch;
        testCase.action();
        if (testCase.locks)
            EXPECT_GE (watch.locks(), 1);
        else
            EXPECT_GE (watch.allocations(), 1);
    }
}

TEST (RealTimeSafety, longRandomRunsNeverAllocateLockOrLetABadSampleOut)
{
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    std::vector<juce::RangedAudioParameter*> knobs;
    for (int knob = 0; knob < parameter::knobCount; ++knob)
        knobs.push_back (processor.valueTreeState.getParameter (pedalParameterIds[static_cast<size_t> (knob)]));
    // Flat out: the three knobs that make the most level, full up.
    const std::vector<juce::RangedAudioParameter*> loudestKnobs { knobs[0], knobs[3], knobs[4] };
    auto* const mode = processor.valueTreeState.getParameter ("mode");
    auto* const active = processor.valueTreeState.getParameter ("active");

    std::mt19937 random (20240611);
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Log-uniform, so that single samples and a few dozen are as common as whole kilobytes.
    std::uniform_real_distribution<double> logBlockSize (0.0, std::log (static_cast<double> (longestHostBlock) + 1.0));
    RandomSource source (random);

    juce::AudioBuffer<float> buffer (2, longestHostBlock);
    juce::MidiBuffer midi;

    int totalBlocks = 0, parameterChanges = 0, allocations = 0, frees = 0, locks = 0;
    float loudest = 0.0f;
    Finding badSample, unsafeBlock;

    const auto set = [&parameterChanges] (juce::RangedAudioParameter* parameter, float normalisedValue) {
        if (! juce::exactlyEqual (parameter->getValue(), normalisedValue))
            ++parameterChanges;
        parameter->setValueNotifyingHost (normalisedValue);
    };

    for (const int numChannels : { 1, 2 })
    {
        for (const double sampleRate : hostRates)
        {
            const int announced = announcedBlockSizes[random() % std::size (announcedBlockSizes)];
            ASSERT_TRUE (processor.setBusesLayout (layoutOf (numChannels)));
            processor.setRateAndBufferSizeDetails (sampleRate, announced);
            processor.prepareToPlay (sampleRate, announced);
            buffer.setSize (numChannels, longestHostBlock, false, false, true);

            bool flatOut = false;
            for (int block = 0; block < blocksPerRun; ++block)
            {
                // The first block of a run is the longest a host sends; the rest are random.
                const int numSamples = block == 0 ? longestHostBlock
                                                  : std::clamp (static_cast<int> (std::exp (logBlockSize (random))), 1, longestHostBlock);

                if (flatOut ? chance (random) < chanceOfEasingOff : chance (random) < chanceOfGoingFlatOut)
                {
                    flatOut = ! flatOut;
                    source.pickNewSignal (flatOut);
                }
                else if (! flatOut && chance (random) < chanceOfNewSignal)
                {
                    source.pickNewSignal (false);
                }

                // Every control is written every block, as an automating host does.
                for (auto* knob : knobs)
                {
                    if (flatOut && std::find (loudestKnobs.begin(), loudestKnobs.end(), knob) != loudestKnobs.end())
                        set (knob, 1.0f);
                    else
                        set (knob, chance (random) < chanceOfKnobAtAnEnd ? std::round (unit (random)) : unit (random));
                }
                set (mode, chance (random) < chanceOfModeChange ? static_cast<float> (random() % 3) / 2.0f : mode->getValue());
                const bool switchedIn = active->getValue() >= 0.5f;
                const bool stamp = chance (random) < (switchedIn ? chanceOfStampingOff : chanceOfStampingOn);
                set (active, switchedIn != stamp ? 1.0f : 0.0f);

                juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), numChannels, numSamples);
                source.fill (hostBlock, numSamples, sampleRate);

                {
                    const AudioThreadWatch watch;
                    processor.processBlock (hostBlock, midi);
                    allocations += watch.allocations();
                    frees += watch.frees();
                    locks += watch.locks();
                    if (watch.allocations() + watch.frees() + watch.locks() > 0)
                        unsafeBlock.note ("block " + std::to_string (block) + " of " + std::to_string (numSamples)
                                          + " samples at " + std::to_string (sampleRate) + " Hz");
                }
                ++totalBlocks;

                for (int channel = 0; channel < numChannels; ++channel)
                {
                    for (int i = 0; i < numSamples; ++i)
                    {
                        const float value = hostBlock.getSample (channel, i);
                        loudest = std::max (loudest, std::abs (value));
                        if (! isAcceptable (value))
                            badSample.note (describeSample (value) + " at sample " + std::to_string (i) + " of channel "
                                            + std::to_string (channel) + ", block " + std::to_string (block) + " ("
                                            + std::to_string (numSamples) + " samples) at " + std::to_string (sampleRate) + " Hz, "
                                            + std::to_string (numChannels) + " channel(s)");
                    }
                }
            }
        }
    }

    RecordProperty ("blocks", totalBlocks);
    RecordProperty ("parameterChanges", parameterChanges);
    RecordProperty ("loudestSample", std::to_string (loudest));

    EXPECT_EQ (allocations, 0) << "first in " << unsafeBlock.description;
    EXPECT_EQ (frees, 0) << "first in " << unsafeBlock.description;
    EXPECT_EQ (locks, 0) << "first in " << unsafeBlock.description;
    EXPECT_FALSE (badSample.found) << badSample.description;
}

TEST (RealTimeSafety, aHotLowNoteFlatOutRingsOnlyALittlePastTheClamp)
{
    constexpr float hotLevel = 4.0f;   // 12 dB over full scale, enough to reach the clamp in every mode
    constexpr int blockSize = 512;
    constexpr int blocks = 20;         // long enough for the filters and the supply to settle

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const float modeValue : { 0.0f, 0.5f, 1.0f })
        {
            for (const float pressureValue : { 0.0f, 0.5f, 1.0f })
            {
                SCOPED_TRACE ("mode " + std::to_string (modeValue) + ", pressure " + std::to_string (pressureValue) + " at "
                              + std::to_string (sampleRate) + " Hz");
                PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
                auto& state = processor.valueTreeState;
                for (const auto* id : { "boiler", "draft", "volume" })
                    state.getParameter (id)->setValueNotifyingHost (1.0f);
                state.getParameter ("pressure")->setValueNotifyingHost (pressureValue);
                state.getParameter ("mode")->setValueNotifyingHost (modeValue);
                processor.prepareToPlay (sampleRate, blockSize);

                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                float loudest = 0.0f;
                for (int block = 0; block < blocks; ++block)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto phase = juce::MathConstants<double>::twoPi * lowHotNote * (block * blockSize + i) / sampleRate;
                        buffer.setSample (0, i, hotLevel * static_cast<float> (std::sin (phase)));
                        buffer.setSample (1, i, hotLevel * static_cast<float> (std::sin (phase)));
                    }
                    processor.processBlock (buffer, midi);
                    loudest = std::max ({ loudest, buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize) });
                }
                EXPECT_GT (loudest, 8.0f) << "not driven into the clamp";
                EXPECT_LE (loudest, lowHotNoteBound);
            }
        }
    }
}
