// The preset table, the preset file format, and the renderer's preset options.

#include "BuiltPresetPaths.h"
#include "FactoryPresets.h"
#include "PresetStates.h"
#include "Renderer.h"
#include "VstPresetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
    juce::String text (std::string_view view) { return juce::String (view.data(), view.size()); }

    bool onTheKnobsSteps (float value)
    {
        constexpr double step = 0.001;
        return std::abs (value / step - std::round (value / step)) < 1.0e-3;
    }

    juce::StringPairArray parsedParameters (const juce::StringArray& arguments, RenderResult& result)
    {
        RenderOptions options;
        result = parseRenderArguments (arguments, options);
        return options.parameters;
    }
}

// --- The table ----------------------------------------------------------------------------------

TEST (FactoryPresetTable, twelveDistinctNamesThatAreSafeAsFileNames)
{
    std::set<juce::String> names;
    for (const auto& preset : factoryPresets())
    {
        const auto name = text (preset.name);
        EXPECT_TRUE (names.insert (name.toLowerCase()).second) << name << " appears twice (names are matched without case)";
        EXPECT_TRUE (name.isNotEmpty() && name == name.trim()) << "'" << name << "'";
        EXPECT_TRUE (name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -")) << name;
        EXPECT_FALSE (text (preset.description).containsAnyOf ("\"\\\n")) << name;
        EXPECT_GT (preset.description.size(), 20u) << name << " needs a line on what it sounds like";
    }
    EXPECT_EQ (names.size(), 12u);
}

TEST (FactoryPresetTable, everyValueIsOneThePedalCanHoldAndEveryModeIsCovered)
{
    std::set<PresetMode> modes;
    for (const auto& preset : factoryPresets())
    {
        modes.insert (preset.mode);
        for (const auto& [parameterId, value] : parameterValuesOf (preset))
        {
            if (parameterId == "mode")
                continue;
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f && onTheKnobsSteps (value)) << preset.name << " " << parameterId << " " << value;
        }
        EXPECT_TRUE (preset.active) << preset.name << " would load the pedal switched out";
    }
    EXPECT_EQ (modes.size(), 3u);
}

TEST (FactoryPresetTable, namesAreFoundWithoutRegardToCase)
{
    const auto& first = factoryPresets().front();
    EXPECT_EQ (findFactoryPreset (text (first.name).toUpperCase().toStdString()), &first);
    EXPECT_EQ (findFactoryPreset ("No Such Preset"), nullptr);
    EXPECT_EQ (findFactoryPreset (""), nullptr);
}

// --- The file format ----------------------------------------------------------------------------

TEST (VstPresetFileFormat, writesTheHeaderTheStateAndAListThatFindsIt)
{
    const juce::String classId ("0123456789ABCDEF0123456789ABCDEF");
    const juce::MemoryBlock state ("some state", 10);
    const auto file = VstPresetFile::write (classId, state);

    ASSERT_EQ (file.getSize(), 48u + 10u + 8u + 20u);
    EXPECT_EQ (juce::String (static_cast<const char*> (file.getData()), 4), "VST3");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (file.begin() + 4), 1u);
    EXPECT_EQ (juce::String (file.begin() + 8, 32), classId);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (file.begin() + 40), 58u);
    EXPECT_EQ (juce::String (file.begin() + 58, 4), "List");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (file.begin() + 62), 1u);
    EXPECT_EQ (juce::String (file.begin() + 66, 4), "Comp");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (file.begin() + 70), 48u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (file.begin() + 78), 10u);

    const auto contents = VstPresetFile::read (file);
    EXPECT_TRUE (contents.error.isEmpty()) << contents.error;
    EXPECT_EQ (contents.classId, classId);
    EXPECT_EQ (contents.componentState, state);
}

TEST (VstPresetFileFormat, aFileThatPointsOutsideItselfIsRefusedWithAReason)
{
    const auto good = VstPresetFile::write ("0123456789ABCDEF0123456789ABCDEF", juce::MemoryBlock ("some state", 10));
    const auto changed = [&good] (size_t offset, juce::int64 value)
    {
        auto bytes = good;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
        bytes.copyFrom (&littleEndian, static_cast<int> (offset), sizeof (littleEndian));
        return bytes;
    };

    const std::vector<std::pair<const char*, juce::MemoryBlock>> damages {
        { "empty", {} },
        { "header only", juce::MemoryBlock (good.getData(), 48) },
        { "list cut off", juce::MemoryBlock (good.getData(), good.getSize() - 1) },
        { "list offset past the end", changed (40, 1000) },
        { "list offset inside the header", changed (40, 8) },
        { "negative list offset", changed (40, -1) },
        { "entry count huge", changed (62, 0x7fffffff) },
        { "state offset past the list", changed (70, 60) },
        { "state size past the list", changed (78, 11) },
        { "state size negative", changed (78, -5) },
    };
    for (const auto& [damage, bytes] : damages)
        EXPECT_TRUE (VstPresetFile::read (bytes).error.isNotEmpty()) << damage;
}

// --- The built files -----------------------------------------------------------------------------

TEST (FactoryPresetFiles, eachBuiltFileNamesThePedalAndHoldsItsPresetsValues)
{
    for (const auto& preset : factoryPresets())
    {
        const auto file = juce::File (builtPresetFolder).getChildFile (text (preset.name) + ".vstpreset");
        const auto read = PresetStates::valuesInPresetFile (file);
        ASSERT_TRUE (read.error.isEmpty()) << read.error;
        for (const auto& [parameterId, value] : parameterValuesOf (preset))
            EXPECT_FLOAT_EQ (read.byParameterId[text (parameterId)].getFloatValue(), value) << preset.name << " " << parameterId;
    }
}

// --- The renderer ---------------------------------------------------------------------------------

TEST (RendererPresets, aPresetSetsAllSevenControlsAndLaterOptionsOverrideIt)
{
    const auto& preset = factoryPresets()[6];
    RenderResult result;

    const auto fromPreset = parsedParameters ({ "in.wav", "out.wav", "--preset", text (preset.name) }, result);
    ASSERT_EQ (result.exitCode, 0) << result.message;
    for (const auto& [parameterId, value] : parameterValuesOf (preset))
        EXPECT_FLOAT_EQ (fromPreset[text (parameterId)].getFloatValue(), value) << parameterId;

    const auto overridden = parsedParameters ({ "in.wav", "out.wav", "--boiler", "0.123", "--preset", text (preset.name).toLowerCase(),
                                                "--volume", "0.2", "--mode", "ship" }, result);
    ASSERT_EQ (result.exitCode, 0) << result.message;
    EXPECT_FLOAT_EQ (overridden["boiler"].getFloatValue(), preset.boiler) << "the preset comes after --boiler, so it wins";
    EXPECT_FLOAT_EQ (overridden["volume"].getFloatValue(), 0.2f);
    EXPECT_EQ (overridden["mode"], "2");
    EXPECT_FLOAT_EQ (overridden["pressure"].getFloatValue(), preset.pressure);
}

TEST (RendererPresets, aPresetFilesPathWorksLikeItsName)
{
    const auto& preset = factoryPresets()[10];
    const auto file = juce::File (builtPresetFolder).getChildFile (text (preset.name) + ".vstpreset");
    RenderResult result;
    const auto fromFile = parsedParameters ({ "in.wav", "out.wav", "--preset", file.getFullPathName() }, result);
    ASSERT_EQ (result.exitCode, 0) << result.message;
    for (const auto& [parameterId, value] : parameterValuesOf (preset))
        EXPECT_FLOAT_EQ (fromFile[text (parameterId)].getFloatValue(), value) << parameterId;
}

TEST (RendererPresets, anUnknownNameOrADamagedFileIsAOneLineError)
{
    const auto scratch = juce::File::createTempFile ("presets");
    ASSERT_TRUE (scratch.createDirectory());
    const auto source = juce::File (builtPresetFolder).getChildFile (text (factoryPresets()[0].name) + ".vstpreset");
    juce::MemoryBlock good;
    ASSERT_TRUE (source.loadFileAsData (good));

    const auto writeFile = [&scratch] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = scratch.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file.getFullPathName();
    };
    auto badMagic = good;
    badMagic[48] = 'X';
    auto otherPlugin = good;
    otherPlugin[20] = otherPlugin[20] == '0' ? '1' : '0';

    const std::vector<std::pair<const char*, juce::String>> cases {
        { "unknown name", "Steam Whistle Deluxe" },
        { "missing file", scratch.getChildFile ("absent.vstpreset").getFullPathName() },
        { "cut in half", writeFile ("half.vstpreset", juce::MemoryBlock (good.getData(), good.getSize() / 2)) },
        { "state without the magic", writeFile ("magic.vstpreset", badMagic) },
        { "another plug-in's preset", writeFile ("other.vstpreset", otherPlugin) },
        { "not a preset at all", writeFile ("text.vstpreset", juce::MemoryBlock ("hello", 5)) },
    };
    for (const auto& [what, argument] : cases)
    {
        RenderResult result;
        parsedParameters ({ "in.wav", "out.wav", "--preset", argument }, result);
        EXPECT_EQ (result.exitCode, 2) << what;
        EXPECT_TRUE (result.message.isNotEmpty() && ! result.message.containsAnyOf ("\r\n")) << what << ": " << result.message;
    }
    scratch.deleteRecursively();
}

TEST (RendererPresets, theListNamesEveryPresetWithItsMode)
{
    RenderResult result;
    parsedParameters ({ "--list-presets" }, result);
    EXPECT_EQ (result.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (result.message);
    ASSERT_EQ (lines.size(), 12);
    for (size_t index = 0; index < factoryPresets().size(); ++index)
    {
        const auto& preset = factoryPresets()[index];
        EXPECT_TRUE (lines[static_cast<int> (index)].startsWith (text (preset.name)));
        EXPECT_TRUE (lines[static_cast<int> (index)].contains (text (modeName (preset.mode))));
    }
}
