// The factory preset files as a JUCE-based host loads them: through the loader for .vstpreset
// files that JUCE's VST3 hosting offers, into the built bundle, never the processor class itself.

#include "BuiltPresetPaths.h"
#include "FactoryPresets.h"
#include "HostedPedal.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr float sameValueTolerance = 1.0e-6f;
    constexpr int pedalParameterCount = 7;

    juce::File presetFileOf (const FactoryPreset& preset)
    {
        return juce::File (builtPresetFolder).getChildFile (juce::String (preset.name.data(), preset.name.size()) + ".vstpreset");
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** The preset's values as the host sees them: normalised, in the order it lists parameters. */
    std::array<float, pedalParameterCount> normalisedValuesOf (const FactoryPreset& preset)
    {
        constexpr float lastModeIndex = 2.0f;
        const auto values = parameterValuesOf (preset);
        std::array<float, pedalParameterCount> normalised {};
        for (size_t index = 0; index < values.size(); ++index)
            normalised[index] = values[index].parameterId == "mode" ? values[index].value / lastModeIndex : values[index].value;
        return normalised;
    }

    std::array<float, pedalParameterCount> hostedValuesOf (juce::AudioPluginInstance& instance)
    {
        std::array<float, pedalParameterCount> values {};
        for (int index = 0; index < pedalParameterCount; ++index)
            values[static_cast<size_t> (index)] = instance.getParameters()[index]->getValue();
        return values;
    }

    void expectValues (juce::AudioPluginInstance& instance, const std::array<float, pedalParameterCount>& expected, const juce::String& what)
    {
        const auto actual = hostedValuesOf (instance);
        for (int index = 0; index < pedalParameterCount; ++index)
            EXPECT_NEAR (actual[static_cast<size_t> (index)], expected[static_cast<size_t> (index)], sameValueTolerance)
                << what << ": " << instance.getParameters()[index]->getName (64);
    }

    juce::MemoryBlock withBytes (juce::MemoryBlock bytes, size_t offset, const char* replacement)
    {
        bytes.copyFrom (replacement, static_cast<int> (offset), std::strlen (replacement));
        return bytes;
    }

    /** Hands the file to the instance the way a JUCE-based host does when a preset is picked,
        then runs the host's message loop until the plug-in has told the host that its values
        changed: it does so from its message loop once the load has returned, never from inside
        it, and only then does the host read the new values. */
    bool loadPresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
    {
        struct PresetLoader : juce::ExtensionsVisitor
        {
            explicit PresetLoader (const juce::MemoryBlock& fileToLoad) : bytes (fileToLoad) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }

            const juce::MemoryBlock& bytes;
            bool loaded = false;
        };

        struct ChangeNotice : juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { heard = true; }
            bool heard = false;
        };

        ChangeNotice notice;
        instance.addListener (&notice);
        PresetLoader loader (file);
        instance.getExtensions (loader);

        const auto giveUpAt = juce::Time::getMillisecondCounter() + 5000;
        while (loader.loaded && ! notice.heard && juce::Time::getMillisecondCounter() < giveUpAt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        instance.removeListener (&notice);
        return loader.loaded;
    }

    juce::MemoryBlock withInt32 (juce::MemoryBlock bytes, size_t offset, juce::int32 value)
    {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
        bytes.copyFrom (&littleEndian, static_cast<int> (offset), sizeof (littleEndian));
        return bytes;
    }

    juce::MemoryBlock withInt64 (juce::MemoryBlock bytes, size_t offset, juce::int64 value)
    {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
        bytes.copyFrom (&littleEndian, static_cast<int> (offset), sizeof (littleEndian));
        return bytes;
    }
}

TEST (FactoryPresetFiles, eachLoadsThroughJucesVst3HostingAndSetsExactlyTheTablesValues)
{
    HostedPedal pedal (builtBundlePath);
    for (const auto& preset : factoryPresets())
    {
        const auto name = juce::String (preset.name.data(), preset.name.size());
        const auto instance = pedal.createInstance (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);

        // Every control away from the preset's value first, so none passes by staying put.
        const auto expected = normalisedValuesOf (preset);
        for (int index = 0; index < pedalParameterCount; ++index)
            instance->getParameters()[index]->setValueNotifyingHost (expected[static_cast<size_t> (index)] < 0.5f ? 1.0f : 0.0f);

        ASSERT_TRUE (loadPresetFile (*instance, bytesOf (presetFileOf (preset))))
            << name << ": JUCE's loader refused " << presetFileOf (preset).getFullPathName();
        expectValues (*instance, expected, name);
    }
}

// A damaged file changes nothing: the pedal keeps the preset loaded before it.
TEST (FactoryPresetFiles, aDamagedPresetFileChangesNothingInTheHost)
{
    const auto& presets = factoryPresets();
    const auto& loadedFirst = presets.front();
    const auto good = bytesOf (presetFileOf (presets.back()));
    ASSERT_GT (good.getSize(), 100u);

    constexpr size_t classIdOffset = 8, listOffsetField = 40, stateOffset = 48;

    const std::vector<std::pair<const char*, juce::MemoryBlock>> damages {
        { "empty", {} },
        { "cut in half", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "not a VST3 preset", withBytes (good, 0, "VST2") },
        { "another plug-in's class id", withBytes (good, classIdOffset, "ABCDEF011234ABCD") },
        { "chunk list past the end", withInt64 (good, listOffsetField, static_cast<juce::int64> (good.getSize()) + 16) },
        { "state without the pedal's magic", withBytes (good, stateOffset, "VC3!") },
        { "state whose XML is cut short", withInt32 (good, stateOffset + 4, 20) },
        { "state whose root tag is garbled", withBytes (good, stateOffset + 8 + 40, "STATX") },
    };

    HostedPedal pedal (builtBundlePath);
    const auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    for (const auto& [damage, bytes] : damages)
    {
        ASSERT_TRUE (loadPresetFile (*instance, bytesOf (presetFileOf (loadedFirst))));
        loadPresetFile (*instance, bytes);
        expectValues (*instance, normalisedValuesOf (loadedFirst), damage);
    }
}
