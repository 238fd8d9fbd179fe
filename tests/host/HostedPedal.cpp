/*
 * Scans one VST3 bundle with a short-lived format object, keeps the descriptions found, and
 * creates instances from the first of them through the format manager. A static helper takes the
 * component's state back out of what such an instance saves.
 */
#include "HostedPedal.h"

#include <gtest/gtest.h>

HostedPedal::HostedPedal (const juce::String& bundlePath)
{
    formats.addFormat (new juce::VST3PluginFormat());   // the manager owns its formats

    // Used for the scan alone; createInstance goes through the format the manager holds.
    juce::VST3PluginFormat scanner;
    scanner.findAllTypesForFile (descriptions, bundlePath);
}

std::unique_ptr<juce::AudioPluginInstance> HostedPedal::createInstance (double sampleRate, int blockSize)
{
    if (descriptions.isEmpty())
    {
        ADD_FAILURE() << "the scan found no plug-in in the bundle";
        return {};
    }

    juce::String error;
    auto instance = formats.createPluginInstance (*descriptions.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "JUCE could not create the plug-in: " << error;

    return instance;
}

juce::MemoryBlock HostedPedal::componentStateOf (const juce::MemoryBlock& hostedState)
{
    // JUCE's host keeps each VST3 side's state as base64 under its own tag.
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(),
                                                                 static_cast<int> (hostedState.getSize()));
    // Data that is not JUCE's binary XML gives an empty block, and so does a wrapper without an
    // IComponent child.
    if (wrapper == nullptr)
        return {};

    juce::MemoryBlock componentState;
    if (const auto* component = wrapper->getChildByName ("IComponent"))
        componentState.fromBase64Encoding (component->getAllSubText());

    return componentState;
}
