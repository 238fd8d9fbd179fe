#include "CinderhaulParameters.h"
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
        EXPECT_NEAR (voicing::fireboxDriveGain (1.0, voicing::voicingOf (mode)), boost, 1e-15);
        EXPECT_EQ (voicing::fireboxDriveGain (0.0, voicing::voicingOf (mode)), 1.0);
    }
    const std::pair<double, double> sags[] = { { 0.0, 0.0 }, { 0.05, 0.5 }, { 0.1, 1.0 }, { 0.7, 1.0 } };
    for (const auto& [firebox, depth] : sags)
        EXPECT_NEAR (voicing::sagDepth (firebox), depth, 1e-15) << "firebox " << firebox;
    // Bridge loads the supply hardest, Ship least.
    EXPECT_GT (voicing::voicingOf (Mode::bridge).supplyLoadFactor, voicing::voicingOf (Mode::rail).supplyLoadFactor);
    EXPECT_GT (voicing::voicingOf (Mode::rail).supplyLoadFactor, voicing::voicingOf (Mode::ship).supplyLoadFactor);
}

TEST (Voicing, theChuffGatesRailsRingByTheDraftAndTheSwaySwellsShipsByHalfItsSwing)
{
    // The gate's depth: a fifth of the ring at draft 0 (so it swings between 0.8 and 1), all of
    // it at draft 1 (between 0 and 1).
    const std::pair<double, double> depths[] = { { 0.0, 0.2 }, { 1.0, 1.0 } };
    for (const auto& [draft, depth] : depths)
        EXPECT_NEAR (voicing::chuffGateDepth (draft), depth, 1e-15) << "draft " << draft;
    // About 2.93 chuffs a second with the supply at rest.
    EXPECT_NEAR (voicing::chuffRateAtRest, 2.93, 0.005);

    // A sway of +-1.5 raises Ship's ring by 75 %; at rest it leaves it alone.
    const std::pair<double, double> swells[] = { { 0.0, 1.0 }, { 1.5, 1.75 }, { -1.5, 1.75 } };
    for (const auto& [sway, swell] : swells)
        EXPECT_DOUBLE_EQ (voicing::swayRingSwell (sway), swell) << "sway " << sway;
}

TEST (Voicing, theClipCeilingRunsFromNineToThreeAndSagsWithTheSupply)
{
    EXPECT_DOUBLE_EQ (voicing::bridgeClipCeiling (0.0, 1.0), 9.0);
    EXPECT_DOUBLE_EQ (voicing::bridgeClipCeiling (1.0, 1.0), 3.0);
    EXPECT_NEAR (voicing::bridgeClipCeiling (0.0, 0.02) / voicing::bridgeClipCeiling (0.0, 1.0), 0.706, 1e-12);
    EXPECT_NEAR (voicing::bridgeClipCeiling (0.5, 1.0), 7.5, 1e-12);
}
