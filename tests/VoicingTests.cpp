#include "CinderhaulParameters.h"
#include "dsp/movement/Supply.h"
#include "dsp/voicing/Voicing.h"

#include <gtest/gtest.h>

#include <cstring>

// The voicing's maps against the values the pedal is meant to have. The circuits' coefficients
// are checked where the engine applies them (CircuitTests); these are the rest.

TEST (Voicing, theVolumeIsUnityAtTheMiddleAndTheDraftBlendsUpToSevenTenths)
{
    struct Case { double draft, volume, blend, gain; };
    const Case cases[] = { { 0.0, 0.0, 0.0, 0.0 }, { 0.3, 0.5, 0.21, 1.0 }, { 1.0, 1.0, 0.7, 4.0 } };
    for (const auto& c : cases)
    {
        const auto gains = voicing::outputGains (c.draft, c.volume);
        EXPECT_NEAR (gains.blend, c.blend, 1e-15) << "draft " << c.draft;
        EXPECT_NEAR (gains.volume, c.gain, 1e-15) << "volume " << c.volume;
    }
}

TEST (Voicing, theFireboxBoostsTheDriveByTheModesShareAndLetsTheSagThroughByOneTenth)
{
    // At full firebox the drive rises 2.5 times in Bridge, 1.8 in Rail and 1.7 in Ship; the
    // supply's sag reaches the drive in full from firebox 0.1 on, and not at all at 0.
    const std::pair<Mode, double> boosts[] = { { Mode::bridge, 2.5 }, { Mode::rail, 1.8 }, { Mode::ship, 1.7 } };
    for (const auto& [mode, boost] : boosts)
    {
        EXPECT_NEAR (Supply::loadFor (1.0, voicing::voicingOf (mode)).fireboxGain, boost, 1e-15);
        EXPECT_EQ (Supply::loadFor (0.0, voicing::voicingOf (mode)).fireboxGain, 1.0);
        EXPECT_EQ (Supply::loadFor (0.0, voicing::voicingOf (mode)).sagDepth, 0.0);
        EXPECT_NEAR (Supply::loadFor (0.05, voicing::voicingOf (mode)).sagDepth, 0.5, 1e-15);
        EXPECT_EQ (Supply::loadFor (0.1, voicing::voicingOf (mode)).sagDepth, 1.0);
        EXPECT_EQ (Supply::loadFor (0.7, voicing::voicingOf (mode)).sagDepth, 1.0);
    }
    // Bridge loads the supply hardest, Ship least.
    EXPECT_GT (Supply::loadFor (1.0, voicing::voicingOf (Mode::bridge)).perLevel, Supply::loadFor (1.0, voicing::voicingOf (Mode::rail)).perLevel);
    EXPECT_GT (Supply::loadFor (1.0, voicing::voicingOf (Mode::rail)).perLevel, Supply::loadFor (1.0, voicing::voicingOf (Mode::ship)).perLevel);
}

TEST (Voicing, theClipCeilingRunsFromNineToThreeAndSagsWithTheSupply)
{
    EXPECT_DOUBLE_EQ (voicing::bridgeClipCeiling (0.0, 1.0), 9.0);
    EXPECT_DOUBLE_EQ (voicing::bridgeClipCeiling (1.0, 1.0), 3.0);
    EXPECT_NEAR (voicing::bridgeClipCeiling (0.0, 0.02) / voicing::bridgeClipCeiling (0.0, 1.0), 0.706, 1e-12);
    EXPECT_NEAR (voicing::bridgeClipCeiling (0.5, 1.0), 7.5, 1e-12);
}

TEST (Voicing, theParameterTableListsTheControlsInTheEnginesOrderWithTheirDefaults)
{
    const char* const ids[] = { "boiler", "pressure", "firebox", "draft", "volume", "mode", "active" };
    const float defaults[] = { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f, 0.0f, 1.0f };
    ASSERT_EQ (parameter::table.size(), 7u);
    for (size_t i = 0; i < parameter::table.size(); ++i)
    {
        EXPECT_STREQ (parameter::table[i].id, ids[i]);
        EXPECT_EQ (parameter::table[i].defaultValue, defaults[i]) << ids[i];
        EXPECT_EQ (parameter::defaults()[i], defaults[i]) << ids[i];
    }
    EXPECT_STREQ (parameter::table[static_cast<size_t> (parameter::knobCount)].id, "mode") << "the knobs, which glide, are every entry before the mode";
    EXPECT_STREQ (parameter::modeNames[static_cast<size_t> (Mode::rail)], "Rail");
}
