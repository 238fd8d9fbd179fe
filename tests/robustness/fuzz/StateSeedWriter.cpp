#include "CaldrithCinderhaulDefinition.h"
#include "../../PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <cstdio>

// Writes the saved-state fuzzer's seeds: real blocks saved by the pedal in a few settings, and
// each once more with its length field opened wide (a reader takes the bytes that are present),
// so that mutations which lengthen the text still parse.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    struct Setting { const char* name; float normalised[7]; };
    const Setting settings[] = {
        { "fresh", { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f, 0.0f, 1.0f } },
        { "bridge-flat-out", { 1.0f, 0.8f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f } },
        { "rail-gentle", { 0.12f, 0.33f, 0.0f, 0.7f, 0.45f, 0.5f, 1.0f } },
        { "ship-switched-out", { 0.7f, 0.1f, 0.55f, 0.0f, 0.62f, 1.0f, 0.0f } },
    };
    constexpr int lengthFieldOffset = 4;
    constexpr juce::uint32 openLength = 0x7fffffff;

    for (const auto& setting : settings)
    {
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        for (size_t i = 0; i < std::size (pedalParameterIds); ++i)
            processor.valueTreeState.getParameter (pedalParameterIds[i])->setValueNotifyingHost (setting.normalised[i]);

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        folder.getChildFile (juce::String (setting.name) + ".state").replaceWithData (block.getData(), block.getSize());

        const auto openLengthField = juce::ByteOrder::swapIfBigEndian (openLength);
        block.copyFrom (&openLengthField, lengthFieldOffset, sizeof (openLengthField));
        folder.getChildFile (juce::String (setting.name) + "-open-length.state").replaceWithData (block.getData(), block.getSize());
    }
    return 0;
}
