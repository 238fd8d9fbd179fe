#include "CaldrithCinderhaulDefinition.h"
#include "../../PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Whatever bytes a project file hands the pedal as its saved state: restoring them must not crash,
// leak or touch memory it does not own; what it then saves must restore to the same values; and
// the audio that follows must stay finite and within the output bound.
namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 256;
    constexpr double testFrequency = 110.0;
    constexpr float hostOutputBound = 8.5f;   // a low note rings only a little past the engine's clamp at 8

    [[noreturn]] void fail (const char* what, const char* detail)
    {
        std::fprintf (stderr, "saved-state fuzzer: %s (%s)\n", what, detail);
        std::abort();
    }

    float realValue (PedalPluginProcessor& processor, const char* id)
    {
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Parameter trees and their timers expect the framework to be up, as in any host. It is never
    // shut down: libFuzzer leaves through exit(), after JUCE's own statics are gone.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    processor.prepareToPlay (hostRate, hostBlock);
    processor.setStateInformation (data, static_cast<int> (size));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    PedalPluginProcessor reloaded (makeCaldrithCinderhaulDefinition());
    reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (const auto* id : pedalParameterIds)
        if (! juce::exactlyEqual (realValue (processor, id), realValue (reloaded, id)))
            fail ("what was saved after a restore reloads differently", id);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    for (int i = 0; i < hostBlock; ++i)
    {
        const auto sample = static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * testFrequency * i / hostRate));
        buffer.setSample (0, i, sample);
        buffer.setSample (1, i, sample);
    }
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < hostBlock; ++i)
            if (! (std::abs (buffer.getSample (channel, i)) <= hostOutputBound))
                fail ("the audio after a restore is not finite or leaves the bound", channel == 0 ? "left" : "right");

    return 0;
}
