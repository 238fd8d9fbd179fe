#include "CaldrithCinderhaulDefinition.h"
#include "PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <set>

// Blocks that earlier versions saved, kept byte for byte in tests/fixtures/saved-states (its README
// says which version wrote each and how): projects and presets saved with those versions must open
// with every control exactly where it was saved.
namespace
{
    const juce::File fixtureFolder { CINDERHAUL_SAVED_STATE_FIXTURES };

    struct EarlierBlock
    {
        const char* file;
        juce::int64 bytes;   // the file's size as it was committed; a different size means it was written again
        float values[7];     // in index order, as written in the block: a knob on its step of 0.001, in single precision
    };

    const EarlierBlock earlierBlocks[] = {
        { "default.state", 316, { 0.5f, 0.5f, 0.4000000059604645f, 0.300000011920929f, 0.5f, 0.0f, 1.0f } },
        { "ship-switched-out.state", 346,
          { 0.7000000476837158f, 0.1000000014901161f, 0.550000011920929f, 0.0f, 0.6200000047683716f, 2.0f, 0.0f } },
        { "preset-cold-start.state", 360,
          { 0.05000000074505806f, 0.550000011920929f, 0.1000000014901161f, 0.800000011920929f, 0.550000011920929f, 0.0f, 1.0f } },
        { "preset-trestle-grind.state", 362,
          { 0.8500000238418579f, 0.4500000178813934f, 0.7500000596046448f, 0.1000000014901161f, 0.4500000178813934f, 0.0f, 1.0f } },
        { "preset-night-freight.state", 345,
          { 0.550000011920929f, 0.300000011920929f, 0.5f, 0.4000000059604645f, 0.5400000214576721f, 1.0f, 1.0f } },
        { "preset-full-steam.state", 317, { 1.0f, 0.7000000476837158f, 1.0f, 0.0f, 0.4900000095367432f, 1.0f, 1.0f } },
        { "preset-harbour-fog.state", 346,
          { 0.2000000029802322f, 0.3500000238418579f, 0.2000000029802322f, 0.5f, 0.550000011920929f, 2.0f, 1.0f } },
    };

    constexpr size_t modeIndex = 5, activeIndex = 6;

    /** A processor with every control away from where `values` puts it, so that a control the
        block fails to set shows. */
    void moveAwayFrom (PedalPluginProcessor& processor, const float (&values)[7])
    {
        auto& state = processor.valueTreeState;
        for (size_t i = 0; i < modeIndex; ++i)
            state.getParameter (pedalParameterIds[i])->setValueNotifyingHost (values[i] > 0.5f ? 0.123f : 0.987f);
        const auto otherMode = static_cast<float> ((static_cast<int> (values[modeIndex]) + 1) % 3);
        state.getParameter ("mode")->setValueNotifyingHost (otherMode / 2.0f);
        state.getParameter ("active")->setValueNotifyingHost (1.0f - values[activeIndex]);
        for (size_t i = 0; i < std::size (values); ++i)
            ASSERT_NE (realValuesOf (processor)[i], values[i]) << pedalParameterIds[i];
    }
}

TEST (EarlierSavedBlocks, loadWithEveryControlExactlyAsSaved)
{
    for (const auto& earlier : earlierBlocks)
    {
        SCOPED_TRACE (earlier.file);
        const auto file = fixtureFolder.getChildFile (earlier.file);
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
        EXPECT_EQ (file.getSize(), earlier.bytes) << "these blocks are never written again: add a new one instead";

        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        moveAwayFrom (processor, earlier.values);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        const auto loaded = realValuesOf (processor);
        for (size_t i = 0; i < loaded.size(); ++i)
            EXPECT_EQ (loaded[i], earlier.values[i]) << pedalParameterIds[i];
    }
}

TEST (EarlierSavedBlocks, everyKeptBlockIsLoadedByTheTest)
{
    std::set<juce::String> listed, kept;
    for (const auto& earlier : earlierBlocks)
        listed.insert (earlier.file);
    for (const auto& file : fixtureFolder.findChildFiles (juce::File::findFiles, false, "*.state"))
        kept.insert (file.getFileName());
    EXPECT_EQ (kept, listed);
}
