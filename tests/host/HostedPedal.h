#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The pedal's bundle seen through JUCE's VST3 hosting, as a JUCE-based host sees it: scanned
    once, then any number of instances created from the description.

    Call from the message thread; creating an instance loads the module and costs a few
    hundred milliseconds the first time. */
class HostedPedal
{
public:
    explicit HostedPedal (const juce::String& bundlePath);

    /** Every plug-in the scan found in the bundle. */
    const juce::OwnedArray<juce::PluginDescription>& getDescriptions() const { return descriptions; }

    /** A new instance of the bundle's one effect; fails the calling test when there is none. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize);

    /** The VST3 component state inside the block that JUCE's host returns from
        getStateInformation (base64 in an XML wrapper); empty when there is none. */
    static juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostedState);

private:
    juce::AudioPluginFormatManager formats;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};
