#include "CaldrithCinderhaulDefinition.h"
#include "../PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A saved block is whatever the project file holds: hand-edited, damaged, or written by a build
// with a fault. Values that no float can hold must not reach the engine, where a NaN or an infinity
// would stay in the filters and silence the pedal (or worse) until playback is prepared again.
namespace
{
    // Away from the defaults, and switched in, so a restore shows and the engine runs.
    const float startingNormalised[] = { 0.25f, 0.75f, 0.6f, 0.1f, 0.35f, 0.5f, 1.0f };

    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 512;
    constexpr int blocksAfterRestore = 8;
    constexpr float hostOutputBound = 8.5f;   // a low note rings only a little past the engine's clamp at 8

    juce::MemoryBlock savedBlockWith (const juce::String& childTag, const juce::String& id, const juce::String& valueText)
    {
        juce::XmlElement state ("STATE");
        auto* child = state.createNewChildElement (childTag);
        child->setAttribute ("id", id);
        child->setAttribute ("value", valueText);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        return block;
    }

    float realValue (PedalPluginProcessor& processor, const char* id)
    {
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    /** Largest magnitude over a few blocks of a hot low sine; NaN if any sample was not finite. */
    float loudestAfterProcessing (PedalPluginProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        float loudest = 0.0f;
        for (int block = 0; block < blocksAfterRestore; ++block)
        {
            for (int i = 0; i < hostBlock; ++i)
            {
                const auto sample = std::sin (juce::MathConstants<double>::twoPi * 110.0 * (block * hostBlock + i) / hostRate);
                buffer.setSample (0, i, static_cast<float> (sample));
                buffer.setSample (1, i, static_cast<float> (sample));
            }
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < hostBlock; ++i)
                {
                    const float value = buffer.getSample (channel, i);
                    if (! std::isfinite (value))
                        return std::numeric_limits<float>::quiet_NaN();
                    loudest = std::max (loudest, std::abs (value));
                }
        }
        return loudest;
    }
}

TEST (UnusableSavedValues, aValueNoFloatCanHoldLeavesItsParameterWhereItWasAndTheAudioClean)
{
    // JUCE reads "nan" and "inf" as numbers; 1e39 is a double beyond the float range; an exponent
    // of ten digits or more overflows JUCE's reader (UndefinedBehaviorSanitizer fails on it).
    const char* const unusable[] = { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e39", "-1e39", "1e400",
                                     "01e300000131130219", "0.5E-99999999999" };
    // The parameter tree applies every child that names a parameter, whatever its tag.
    const char* const childTags[] = { "PARAM", "OTHER" };

    for (const auto* childTag : childTags)
    {
        for (const auto* id : pedalParameterIds)
        {
            for (const auto* text : unusable)
            {
                SCOPED_TRACE (juce::String (childTag) + " " + id + "=\"" + text + "\"");
                PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
                for (size_t i = 0; i < std::size (pedalParameterIds); ++i)
                    processor.valueTreeState.getParameter (pedalParameterIds[i])->setValueNotifyingHost (startingNormalised[i]);
                processor.prepareToPlay (hostRate, hostBlock);
                const float before = realValue (processor, id);

                const auto block = savedBlockWith (childTag, id, text);
                processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

                EXPECT_FLOAT_EQ (realValue (processor, id), before);
                const float loudest = loudestAfterProcessing (processor);
                EXPECT_FALSE (std::isnan (loudest));
                EXPECT_LE (loudest, hostOutputBound);
            }
        }
    }
}

TEST (UnusableSavedValues, aHugeButFiniteValueLandsAtTheEndOfItsRange)
{
    struct Case { const char* id; const char* text; float expected; };
    const Case cases[] = {
        { "boiler", "1e30", 1.0f },  { "boiler", "-1e30", 0.0f },
        { "volume", "3e38", 1.0f },  { "volume", "-3e38", 0.0f },
        { "mode", "1e30", 2.0f },    { "mode", "-1e30", 0.0f },
        { "active", "1e30", 1.0f },  { "active", "-1e30", 0.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.id) + "=\"" + testCase.text + "\"");
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        processor.valueTreeState.getParameter (testCase.id)->setValueNotifyingHost (0.5f);
        processor.prepareToPlay (hostRate, hostBlock);

        const auto block = savedBlockWith ("PARAM", testCase.id, testCase.text);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        EXPECT_FLOAT_EQ (realValue (processor, testCase.id), testCase.expected);
        const float loudest = loudestAfterProcessing (processor);
        EXPECT_FALSE (std::isnan (loudest));
        EXPECT_LE (loudest, hostOutputBound);
    }
}
