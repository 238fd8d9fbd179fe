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

    void* countedAllocation (std::size_t size)
    {
        if (countingArmed)
            ++allocationCount;
        if (void* memory = std::malloc (size == 0 ? 1 : size))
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
