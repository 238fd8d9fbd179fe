// Projects saved with earlier versions, opened in a JUCE-based host: the blocks those versions
// saved (tests/fixtures/saved-states) given to the built bundle as a host gives back a project's
// state, every control then where it was saved, as the host sees it.

#include "../EarlierSavedBlocks.h"
#include "BuiltBundlePaths.h"
#include "HostedPedal.h"

#include <gtest/gtest.h>

namespace
{
    const juce::File fixtureFolder { CINDERHAUL_SAVED_STATE_FIXTURES };

    /** What JUCE's host keeps for a VST3 instance whose component saved `componentState` (its edit
        controller keeps nothing of its own: the pedal's controls all live in the component). */
    juce::MemoryBlock projectStateHolding (const juce::MemoryBlock& componentState)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
        juce::MemoryBlock projectState;
        juce::AudioProcessor::copyXmlToBinary (state, projectState);
        return projectState;
    }

    /** The host's value for the control at `index`, 0 to 1, when the block holds `value`: a knob's
        own value, the mode's position among three, the foot switch off or on. */
    float hostValueOf (size_t index, float value)
    {
        return index == earlierSavedBlocks::modeIndex ? value / 2.0f : value;
    }
}

TEST (EarlierSavedBlocksInAHost, openWithEveryControlWhereItWasSaved)
{
    HostedPedal pedal (builtBundlePath);
    for (const auto& earlier : earlierSavedBlocks::blocks)
    {
        SCOPED_TRACE (earlier.file);
        juce::MemoryBlock block;
        ASSERT_TRUE (fixtureFolder.getChildFile (earlier.file).loadFileAsData (block));

        const auto instance = pedal.createInstance (48000.0, 512);
        ASSERT_NE (instance, nullptr);
        auto& parameters = instance->getParameters();
        ASSERT_GE (parameters.size(), static_cast<int> (earlier.values.size()));

        // Every control away from where the block puts it first, so that one it misses shows.
        for (size_t i = 0; i < earlier.values.size(); ++i)
        {
            const auto away = hostValueOf (i, earlier.values[i]) > 0.5f ? 0.0f : 1.0f;
            parameters[static_cast<int> (i)]->setValueNotifyingHost (away);
        }

        const auto projectState = projectStateHolding (block);
        instance->setStateInformation (projectState.getData(), static_cast<int> (projectState.getSize()));

        for (size_t i = 0; i < earlier.values.size(); ++i)
            EXPECT_EQ (parameters[static_cast<int> (i)]->getValue(), hostValueOf (i, earlier.values[i]))
                << parameters[static_cast<int> (i)]->getName (100);
    }
}
