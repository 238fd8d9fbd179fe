#include "CaldrithCinderhaulDSP.h"
#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

// Every heap allocation in this test binary passes through here; while a test arms the counter,
// each one made on the armed thread is counted (JUCE's own threads may allocate meanwhile).
namespace
{
    thread_local bool countingArmed = false;
    thread_local int allocationCount = 0;

    void* countedAllocationOrNull (std::size_t size) noexcept
    {
        if (countingArmed)
            ++allocationCount;
        return std::malloc (size == 0 ? 1 : size);
    }

    void* countedAllocation (std::size_t size)
    {
        if (void* memory = countedAllocationOrNull (size))
            return memory;
        throw std::bad_alloc();
    }

    struct CountAllocations
    {
        CountAllocations() { allocationCount = 0; countingArmed = true; }
        ~CountAllocations() { countingArmed = false; }
        int count() const { return allocationCount; }
    };
}

void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
// The non-throwing forms as well: the standard library takes its temporary buffers (a stable sort's,
// say) from them and hands them back to the plain operator delete, so every form must share one
// allocator.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocationOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocationOrNull (size); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }

TEST (AudioPath, processingAllocatesNothingWhateverTheControlsDo)
{
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    processor.prepareToPlay (48000.0, 512);

    // Buffers of every size the test uses are made before counting starts.
    std::vector<juce::AudioBuffer<float>> buffers;
    for (const int size : { 1, 64, 512, 513, 1000, 2048 })
        buffers.emplace_back (2, size);

    std::mt19937 random (3);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::MidiBuffer midi;
    auto& state = processor.valueTreeState;
    juce::RangedAudioParameter* const parameters[] = { state.getParameter ("boiler"), state.getParameter ("pressure"),
                                                       state.getParameter ("firebox"), state.getParameter ("draft"),
                                                       state.getParameter ("volume"), state.getParameter ("mode") };

    int allocations = 0;
    for (int block = 0; block < 400; ++block)
    {
        auto& buffer = buffers[static_cast<size_t> (block) % buffers.size()];
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, 2.0f * unit (random) - 1.0f);
        // The host's side of a parameter change is JUCE's business; what is counted is the block.
        for (auto* parameter : parameters)
            parameter->setValue (unit (random));

        const CountAllocations counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST (AudioPath, switchingTheOversamplingFactorWhilePlayingAllocatesNothing)
{
    // Every factor from every other, asked for between blocks of any length, some asked again
    // before the last switch is done; prepare has made every factor's buffers.
    CaldrithCinderhaulDSP engine;
    engine.prepare (48000.0, 512);
    std::vector<juce::AudioBuffer<float>> buffers;
    for (const int size : { 1, 37, 512, 700, 2048 })
        buffers.emplace_back (2, size);

    std::mt19937 random (8);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const int factors[] = { 8, 32, 4, 16, 8, 4, 32, 16, 4 };
    int allocations = 0, switches = 0;
    for (const int factor : factors)
        for (int block = 0; block < 40; ++block)
        {
            auto& buffer = buffers[static_cast<size_t> (block) % buffers.size()];
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, 2.0f * unit (random) - 1.0f);

            const CountAllocations counter;
            const int before = engine.oversamplingFactor();
            if (block == 0 || block == 5)
                engine.setOversamplingFactor (factor);
            engine.process (buffer);
            switches += engine.oversamplingFactor() != before ? 1 : 0;
            allocations += counter.count();
        }
    EXPECT_EQ (switches, static_cast<int> (std::size (factors)));
    EXPECT_EQ (allocations, 0);
}

TEST (AudioPath, theHostGoingOfflineAndBackAndTheChoicesChangingAllocateNothingOnTheAudioThread)
{
    // Offline and back with no new prepare, as hosts that bounce in place do, and the choices
    // changed from the editor's thread between blocks, which moves the latency the audio thread
    // delays the dry path and the quicker factors by.
    using Use = PedalPluginProcessor::OversamplingUse;
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    processor.setOversampling (Use::rendering, 32);
    processor.prepareToPlay (48000.0, 512);
    std::vector<juce::AudioBuffer<float>> buffers;
    for (const int size : { 64, 512, 300 })
        buffers.emplace_back (2, size);

    std::mt19937 random (9);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::MidiBuffer midi;
    int allocations = 0;
    for (int block = 0; block < 600; ++block)
    {
        auto& buffer = buffers[static_cast<size_t> (block) % buffers.size()];
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, 2.0f * unit (random) - 1.0f);
        processor.setNonRealtime ((block / 100) % 2 == 1);
        if (block == 250)
            processor.setOversampling (Use::rendering, 4);
        if (block == 420)
            processor.setOversampling (Use::playing, 16);
        if (block == 480)
            processor.valueTreeState.getParameter ("active")->setValue (0.0f);

        const CountAllocations counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}
