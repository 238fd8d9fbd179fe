// What the pedal's own code says, printed for the host tests, which must not link it: they hold
// their own copy of JUCE as hosts do, and compare what they see through the bundle against this.
//
//   cinderhaul_pedal_reference latency <sample rate> <block size>   the engine's latency after prepare
//   cinderhaul_pedal_reference state                                a fresh processor's saved block, as JUCE base-64 text

#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    int printEngineLatency (double sampleRate, int blockSize)
    {
        const auto engine = makeCaldrithCinderhaulDefinition().createDSP();
        engine->prepare (sampleRate, blockSize);
        std::cout << engine->getLatencySamples() << std::endl;
        return 0;
    }

    int printFreshSavedBlock()
    {
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        std::cout << block.toBase64Encoding() << std::endl;
        return 0;
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::StringArray arguments (argv + 1, argc - 1);

    if (arguments.size() == 3 && arguments[0] == "latency")
        return printEngineLatency (arguments[1].getDoubleValue(), arguments[2].getIntValue());

    if (arguments.size() == 1 && arguments[0] == "state")
        return printFreshSavedBlock();

    std::cerr << "usage: cinderhaul_pedal_reference latency <sample rate> <block size> | state" << std::endl;
    return 1;
}
