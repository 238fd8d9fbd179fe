/*
 * Plays a random host against the pedal: the fuzzer's bytes are decoded one choice at a time into
 * steps on a newly built processor, and the first broken rule aborts the process. Preparing sets
 * the rate, latency and input history that later audio blocks are judged by, so these must change
 * together. Each audio block is checked as it is played, either against the delayed input or
 * against the engine's bound, and then joins the history. However the steps went, the run ends by
 * restoring normal settings and testing that sound still passes.
 */
#include "../AudioThreadWatch.h"
#include "CaldrithCinderhaulDSP.h"
#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

// Whatever a host may do to the pedal, in any order: prepare it at any rate and block size, change
// its buses, set any parameter to any float, switch it out by its foot switch or bypass it, load
// saved blocks between audio blocks, and hand it audio with NaNs, infinities and huge values.
//
// What must hold throughout:
// - where the engine plays finite input, every output sample is finite and within the bound;
// - switched out or bypassed, the output is the input late by the reported latency, bit for bit;
// - the audio calls never allocate, free or lock;
// - at the end, with every control back at a normal value and a normal signal coming in, the
//   output is finite and moves with the signal (nothing stuck at a level).
namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // Used only to decide when playBlock() holds the output to the engine's bound, so they must
    // agree with the rates at which the engine really runs.
    constexpr double lowestRateTheEngineRuns = 8000.0, highestRateTheEngineRuns = 768000.0;
    constexpr int longestBlock = 20000;

    // CINDERHAUL_FUZZ_TRACE=1 prints each step, to read what a finding did.
    const bool tracing = std::getenv ("CINDERHAUL_FUZZ_TRACE") != nullptr;

    // Aborting is what makes libFuzzer report a finding and keep the input that led to it.
    [[noreturn]] void fail (const char* what, double detail)
    {
        std::fprintf (stderr, "host fuzzer: %s (%g)\n", what, detail);
        std::abort();
    }

    /** Reads the fuzzer's bytes as a host's choices; zeros once they run out. */
    class Choices
    {
    public:
        Choices (const std::uint8_t* bytes, std::size_t size) : data (bytes), remaining (size) {}

        bool empty() const noexcept { return remaining == 0; }

        // Copies the bytes as they are, so a float or double can come out as NaN, infinite or
        // subnormal. When fewer bytes are left than the type needs, the rest of the value stays
        // zero; a step cut off halfway therefore still finishes, and the same input gives the same
        // run.
        template <typename Value>
        Value raw()
        {
            Value value {};
            const auto count = std::min (sizeof (Value), remaining);
            std::memcpy (&value, data, count);
            data += count;
            remaining -= count;
            return value;
        }

        // Spends one byte and takes the remainder: 13 with a limit of 8 gives 5, which run() turns
        // into loading a saved block. The limit must be above zero.
        int below (int limit) { return static_cast<int> (raw<std::uint8_t>() % static_cast<unsigned> (limit)); }

        template <typename Value, std::size_t count>
        Value oneOf (const std::array<Value, count>& values)
        {
            return values[static_cast<std::size_t> (below (static_cast<int> (count)))];
        }

    private:
        const std::uint8_t* data;
        std::size_t remaining;
    };

    // 7999 and 8000 sit on either side of the lowest rate the engine runs at, and 1.0e6 and 1.0e12
    // lie above the highest.
    constexpr std::array<double, 20> interestingRates { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), 1e-300, 4.9e-324, 1.0, 4000.0, 7000.0, 7999.0, 8000.0, 11025.0,
        22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 1.0e6, 1.0e12 };
    constexpr std::array<int, 12> interestingBlockSizes { std::numeric_limits<int>::min(), -1, 0, 1, 2, 15, 17, 64, 512,
        4096, 100000, std::numeric_limits<int>::max() };
    // Parameters take normalised values from 0 to 1, so 1.0000001, -1 and 3 are finite but out of
    // range, while 1.0e-45 and 1.0e-40 are subnormal.
    constexpr std::array<float, 16> interestingValues { notANumber, infinity, -infinity, 1.0e-45f, -1.0e-45f, 1.0e-40f,
        0.0f, -0.0f, 0.25f, 0.5f, 0.4999999f, 1.0f, 1.0000001f, -1.0f, 3.0f, std::numeric_limits<float>::max() };
    constexpr std::array<float, 8> interestingSamples { notANumber, infinity, -infinity, std::numeric_limits<float>::max(),
        -1.0e30f, 1.0e-42f, 64.0f, -4.0f };

    class FuzzedHost
    {
    public:
        explicit FuzzedHost (Choices& choicesToUse) : choices (choicesToUse) {}

        // At most 200 steps, which limits the time one input can take. Setting a parameter and
        // playing audio each own two of the eight numbers, so they come up twice as often as the
        // other steps. recover() runs even for an empty input.
        void run()
        {
            for (int step = 0; step < 200 && ! choices.empty(); ++step)
            {
                switch (choices.below (8))
                {
                    case 0: prepare(); break;
                    case 1: changeBuses(); break;
                    case 2: case 3: setParameter(); break;
                    case 4: hostBypassed = ! hostBypassed; break;
                    case 5: loadSavedBlock(); break;
                    default: playBlock(); break;
                }
            }
            recover();
        }

    private:
        void prepare()
        {
            // With no bytes left, below() gives 0 and raw() gives 0.0, so a cut-off input prepares
            // at a rate of 0 with blocks of 0.
            rate = choices.below (4) == 0 ? choices.raw<double>() : choices.oneOf (interestingRates);
            const int blockSize = choices.below (4) == 0 ? choices.raw<int>() : choices.oneOf (interestingBlockSizes);
            processor.prepareToPlay (rate, blockSize);
            // Read after prepareToPlay(), as preparing may change it; playBlock() looks this far
            // back for the input it expects.
            latency = processor.getLatencySamples();
            if (tracing)
                std::fprintf (stderr, "prepare at %g Hz, blocks of %d\n", rate, blockSize);
            // Starts the expected delay from silence: with a latency of 5, the first 5 samples
            // after this must be zero when switched out. Both channels get a history even in mono.
            history.assign (2, std::vector<float>());
        }

        void changeBuses()
        {
            const auto set = choices.below (2) == 0 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            if (! processor.setBusesLayout (layout))
                fail ("a mono or stereo layout was refused", set.size());
            // Hosts change buses only while stopped, and prepare again afterwards.
            prepare();
        }

        void setParameter()
        {
            auto& parameters = processor.getParameters();
            auto* parameter = parameters[choices.below (parameters.size())];
            const float value = choices.below (3) == 0 ? choices.raw<float>() : choices.oneOf (interestingValues);
            parameter->setValueNotifyingHost (value);
            if (tracing)
                std::fprintf (stderr, "%s set to %g\n", parameter->getName (20).toRawUTF8(), static_cast<double> (value));
        }

        void loadSavedBlock()
        {
            juce::MemoryBlock block;
            if (choices.below (2) == 0)
            {
                // Starting from the processor's own state keeps most of the block intact, so the
                // damage gets further into the reader than random bytes would. With no changes
                // drawn, this is a plain save and reload.
                processor.getStateInformation (block);
                // A few bytes changed, as a damaged project file might have them.
                for (int change = choices.below (4); change > 0 && block.getSize() > 0; --change)
                    block[static_cast<size_t> (choices.raw<std::uint16_t>()) % block.getSize()] = static_cast<char> (choices.raw<std::uint8_t>());
            }
            else
            {
                // The block is well formed here and only the number is wild, since raw() may give
                // NaN, an infinity or a huge value. Should the text fail to parse, the empty block
                // is loaded instead.
                const auto text = juce::String ("<STATE><PARAM id=\"") + choices.oneOf (std::array<const char*, 4> { "boiler", "mode", "active", "volume" })
                                  + "\" value=\"" + juce::String (choices.raw<float>()) + "\"/></STATE>";
                if (const auto xml = juce::parseXML (text))
                    juce::AudioProcessor::copyXmlToBinary (*xml, block);
            }
            processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            if (tracing)
                std::fprintf (stderr, "saved block loaded: %s\n", block.toString().toRawUTF8());
        }

        // With normalAudio set, no choices are read: 256 samples at level 0.5 with no bad ones,
        // whatever bytes are left. The checks below apply all the same.
        void playBlock (bool normalAudio = false)
        {
            const int channels = processor.getTotalNumInputChannels();
            const int length = normalAudio ? 256 : (choices.below (4) == 0 ? 1 + choices.raw<std::uint16_t>() % longestBlock : 1 + choices.below (600));
            juce::AudioBuffer<float> buffer (channels, length);
            const auto level = normalAudio ? 0.5f : choices.oneOf (std::array<float, 5> { 0.0f, 0.1f, 0.5f, 1.0f, 4.0f });
            // Counting on from samplesPlayed keeps the sine's phase continuous across blocks.
            // Adding the channel number shifts the second channel by one radian, so swapped or
            // merged channels do not match.
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (channel, i, level * static_cast<float> (std::sin (0.03 * static_cast<double> (samplesPlayed + i) + channel)));
            if (! normalAudio)
                for (int bad = choices.below (4); bad > 0; --bad)
                    buffer.setSample (choices.below (channels), choices.raw<std::uint16_t>() % length, choices.oneOf (interestingSamples));

            if (tracing)
                std::fprintf (stderr, "play %d samples at %g%s\n", length, static_cast<double> (level), hostBypassed ? ", bypassed" : "");
            // Processing overwrites the buffer in place, so the checks and the history need this
            // copy.
            const auto input = buffer;
            const auto* activeParameter = processor.valueTreeState.getRawParameterValue ("active");
            const bool switchedOut = hostBypassed || activeParameter->load() < 0.5f;
            juce::MidiBuffer midi;
            {
                // The scope holds little but the audio call, because the buffer copy before it and
                // the history's growth after it allocate.
                const AudioThreadWatch watch;
                if (hostBypassed)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);
                if (watch.allocations() + watch.frees() + watch.locks() > 0)
                    fail ("the audio call allocated, freed or locked", watch.allocations() + watch.frees() + watch.locks());
            }

            // A NaN rate fails both comparisons and so counts as the engine not running, as does
            // the rate of 0 held before the first prepare.
            const bool engineRuns = ! switchedOut && rate >= lowestRateTheEngineRuns && rate <= highestRateTheEngineRuns;
            for (int channel = 0; channel < channels; ++channel)
            {
                auto& heard = history[static_cast<size_t> (channel)];
                const auto* in = input.getReadPointer (channel);
                const auto* out = buffer.getReadPointer (channel);
                for (int i = 0; i < length; ++i)
                {
                    if (switchedOut)
                    {
                        // Position of the wanted sample in the history followed by this block.
                        // With 64 samples kept and a latency of 10, output 3 must equal history
                        // entry 57, and output 12 gives 66, which is in[2]. A negative position
                        // lies before the last prepare and must be silence.
                        const auto sent = static_cast<long> (heard.size()) + i - latency;
                        const float expected = sent < 0 ? 0.0f : sent < static_cast<long> (heard.size()) ? heard[static_cast<size_t> (sent)] : in[sent - static_cast<long> (heard.size())];
                        // Compared as bits, since a NaN passed through correctly would never equal
                        // itself, and 0.0 would pass for -0.0.
                        if (std::memcmp (&expected, out + i, sizeof (float)) != 0)
                            fail ("switched out, the output is not the input late by the latency", i);
                    }
                    else if (engineRuns && ! (std::abs (out[i]) <= CaldrithCinderhaulDSP::hostOutputBound))
                    {
                        // The negated comparison above also catches NaN, and blocks with bad input
                        // samples are held to the same bound.
                        fail ("the engine's output is not finite or leaves the bound", out[i]);
                    }
                }
                // The input is stored even while the engine plays, so a block switched out later
                // can be checked from its first sample. Only 64 samples are kept, so the lookup
                // above holds for latencies up to 64.
                heard.insert (heard.end(), in, in + length);
                if (heard.size() > 64)
                    heard.erase (heard.begin(), heard.end() - 64);
            }
            samplesPlayed += length;
        }

        void recover()
        {
            // Every control back at a normal value, a normal signal, the pedal in.
            hostBypassed = false;
            // Matched to the processor's parameters by position, so a change in their number or
            // order has to be followed here and in the loop.
            const float normalValues[] = { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f, 0.5f, 1.0f };
            auto& parameters = processor.getParameters();
            for (int index = 0; index < 7; ++index)
                parameters[index]->setValueNotifyingHost (normalValues[index]);

            // A tenth of a second, or 40 blocks at the highest rates: the glides need not have ended
            // for the output to follow the signal.
            const double samplesForTheGlides = rate > 0.0 ? std::min (rate * 0.1, 10240.0) : 0.0;   // NaN gives none
            // At 48000 Hz, a tenth of a second is 4800 samples: 4800 / 256 gives 18, plus one
            // makes 19 blocks. A zero, negative or NaN rate still gets one.
            const int blocksForTheGlides = 1 + static_cast<int> (samplesForTheGlides) / 256;
            for (int block = 0; block < blocksForTheGlides; ++block)
                playBlock (true);

            const int channels = processor.getTotalNumInputChannels();
            juce::AudioBuffer<float> buffer (channels, 256);
            // One cycle takes 64 samples, so the block holds four whole cycles with an input range
            // of 1.0; the output need only span more than 0.01. This applies at rates where the
            // engine does not run, too.
            for (int i = 0; i < 256; ++i)
                for (int channel = 0; channel < channels; ++channel)
                    buffer.setSample (channel, i, 0.5f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * i / 64.0)));
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < channels; ++channel)
            {
                const auto range = buffer.findMinMax (channel, 0, 256);
                if (! (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())))
                    fail ("once everything is normal again the output is not finite", channel);
                if (! (range.getLength() > 0.01f))
                    fail ("once everything is normal again the output is stuck", range.getStart());
            }
        }

        // Held by reference, so the Choices object must outlive the host.
        Choices& choices;
        // Built anew for each input, so a finding does not depend on the settings left by earlier
        // inputs.
        PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
        double rate = 0.0;
        int latency = 0;
        bool hostBypassed = false;
        long samplesPlayed = 0;
        std::vector<std::vector<float>> history { 2 };   // the last inputs heard per channel since the last prepare
    };
}

// libFuzzer looks both functions up by name, so the names, C linkage and signatures must stay.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Runs once, before the first processor is built: the parameter tree uses a JUCE timer, which
    // needs the message manager this creates.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Choices choices (data, size);
    FuzzedHost host (choices);
    host.run();
    return 0;
}
