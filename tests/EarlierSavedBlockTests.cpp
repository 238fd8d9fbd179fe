/*
 * Opens each kept state block in a fresh processor and compares all seven controls with the values
 * listed for that block. Before loading, the controls are moved off those values, so a control the
 * load skips cannot pass by chance. A second test holds the list and the fixture folder to the
 * same set of names, so neither can grow alone.
 */
#include "CaldrithCinderhaulDefinition.h"
#include "EarlierSavedBlocks.h"
#include "PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <set>

// Projects and presets saved with earlier versions must open with every control exactly where it
// was saved.
namespace
{
    const juce::File fixtureFolder { CINDERHAUL_SAVED_STATE_FIXTURES };

    /** A processor with every control away from where `values` puts it, so that a control the
        block fails to set shows. */
    void moveAwayFrom (PedalPluginProcessor& processor, const std::array<float, 7>& values)
    {
        using earlierSavedBlocks::modeIndex, earlierSavedBlocks::activeIndex;
        auto& state = processor.valueTreeState;
        // Covers the five knobs ahead of the mode. Each goes to the far side of 0.5 from its saved
        // value: a saved 0.7 becomes 0.123, a saved 0.5 becomes 0.987.
        for (size_t i = 0; i < modeIndex; ++i)
            state.getParameter (pedalParameterIds[i])->setValueNotifyingHost (values[i] > 0.5f ? 0.123f : 0.987f);
        // Takes the next of three modes, wrapping round: a saved 2 gives 0. Halving it below turns
        // 0, 1, 2 into the normalised 0, 0.5, 1.
        const auto otherMode = static_cast<float> ((static_cast<int> (values[modeIndex]) + 1) % 3);
        state.getParameter ("mode")->setValueNotifyingHost (otherMode / 2.0f);
        state.getParameter ("active")->setValueNotifyingHost (1.0f - values[activeIndex]);
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_NE (realValuesOf (processor)[i], values[i]) << pedalParameterIds[i];
    }
}

TEST (EarlierSavedBlocks, loadWithEveryControlExactlyAsSaved)
{
    for (const auto& earlier : earlierSavedBlocks::blocks)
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
    for (const auto& earlier : earlierSavedBlocks::blocks)
        listed.insert (earlier.file);
    for (const auto& file : fixtureFolder.findChildFiles (juce::File::findFiles, false, "*.state"))
        kept.insert (file.getFileName());
    // Fails both for a file without an entry and for an entry without a file.
    EXPECT_EQ (kept, listed);
}
