// The LV2 bundle as a JUCE-based host (such as pluginval) sees it through juce::LV2PluginFormat:
// what the host shows for each control after a state restore and after a preset pick, and the
// presets it lists.

#include "BuiltBundlePaths.h"
#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr float sameValue = 1.0e-6f;
    constexpr int factoryPresetCount = 12;

    const char* const controlNames[] = { "Boiler", "Pressure", "Firebox", "Draft", "Volume", "Mode", "Active" };

    class Lv2HostedPedal : public testing::Test
    {
    protected:
        void SetUp() override
        {
            formats.addFormat (new juce::LV2PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formats.getFormat (0)->findAllTypesForFile (found, builtLv2BundlePath);
            ASSERT_EQ (found.size(), 1) << "JUCE's LV2 hosting finds no plug-in in " << builtLv2BundlePath
                                        << copiesThatHideTheBuiltBundle();

            juce::String error;
            instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
            ASSERT_NE (instance, nullptr) << error;
            instance->prepareToPlay (sampleRate, blockSize);
        }

        void TearDown() override
        {
            if (instance != nullptr)
                instance->releaseResources();
        }

        /** JUCE's LV2 hosting loads its default folders before the bundle it is given, and of two
            bundles with one plug-in only the first counts: an installed copy hides the built one.
            The tests run in a private home, so only a copy in the system's folders can. */
        std::string copiesThatHideTheBuiltBundle()
        {
            const auto bundleName = juce::File (builtLv2BundlePath).getFileName();
            const auto folders = formats.getFormat (0)->getDefaultLocationsToSearch();
            juce::StringArray copies;
            for (int index = 0; index < folders.getNumPaths(); ++index)
                if (const auto copy = folders[index].getChildFile (bundleName); copy.isDirectory())
                    copies.add (copy.getFullPathName());
            if (copies.isEmpty())
                return {};
            return "; JUCE loaded an installed copy of the pedal first, which hides the built one: "
                   + copies.joinIntoString (", ").toStdString();
        }

        /** The host's view of each of the pedal's controls, by name. */
        std::map<juce::String, juce::AudioProcessorParameter*> controls() const
        {
            std::map<juce::String, juce::AudioProcessorParameter*> byName;
            for (auto* parameter : instance->getParameters())
                byName[parameter->getName (64)] = parameter;
            return byName;
        }

        juce::AudioPluginFormatManager formats;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
}

// pluginval's state restoration: each control moved away, then the saved state given back; the
// host must see the saved value at once, without the plug-in having run in between.
TEST_F (Lv2HostedPedal, showsEveryControlAsSavedRightAfterTheStateIsRestored)
{
    ASSERT_NE (instance, nullptr);
    auto byName = controls();
    for (auto* name : controlNames)
        ASSERT_TRUE (byName.count (name) == 1) << "the host shows no control " << name;

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);

    for (auto* name : controlNames)
    {
        auto& control = *byName[name];
        const auto savedValue = control.getValue();
        control.setValue (savedValue < 0.5f ? 0.95f : 0.05f);
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_NEAR (control.getValue(), savedValue, sameValue) << name << " not restored on setStateInformation";
    }
}

// A preset picked from the host's list: the host's controls show the preset's values, and every
// preset it lists has a name (the bundle lists no unnamed working state).
TEST_F (Lv2HostedPedal, listsTheFactoryPresetsByNameAndShowsAPickedPresetsValues)
{
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getNumPrograms(), factoryPresetCount);

    int nightFreight = -1;
    for (int index = 0; index < instance->getNumPrograms(); ++index)
    {
        EXPECT_TRUE (instance->getProgramName (index).isNotEmpty()) << "program " << index << " has no name";
        if (instance->getProgramName (index) == "Night Freight")
            nightFreight = index;
    }
    ASSERT_GE (nightFreight, 0) << "the host lists no preset Night Freight";

    instance->setCurrentProgram (nightFreight);

    // What the host shows is the preset's every value, the mode by its choice's name; the host
    // shows each control normalised over its range, the mode's three choices at 0, 0.5 and 1.
    const auto* preset = findFactoryPreset ("Night Freight");
    ASSERT_NE (preset, nullptr);
    auto byName = controls();
    const auto values = parameterValuesOf (*preset);
    for (size_t index = 0; index < values.size(); ++index)
    {
        const auto isMode = juce::String (controlNames[index]) == "Mode";
        EXPECT_NEAR (byName[controlNames[index]]->getValue(), isMode ? values[index].value / 2.0f : values[index].value, sameValue)
            << controlNames[index];
    }
    EXPECT_EQ (byName["Mode"]->getCurrentValueAsText(), "Rail");
}
