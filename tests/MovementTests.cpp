#include "EngineFixtures.h"
#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    enum Mode { bridge, rail, ship };
}

//==============================================================================
TEST (Supply, withSilenceItRisesVentsAndCyclesAtAnyRate)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        SnappedEngine fixture ({ { firebox, 0.4f } }, rate);
        auto& p = fixture.probe;
        p.supplyLevel() = 1.0;
        p.peakLevel() = 0.0;
        const double dt = 1.0 / (4.0 * rate);

        double firstOpen = -1.0, firstBelow = -1.0, lowest = 2.0, highest = 0.0;
        std::vector<double> openings;
        bool wasOpen = false;
        for (int i = 0; i < static_cast<int> (1.5 / dt); ++i)
        {
            const double gain = p.supplyStep (bridge);
            const double t = (i + 1) * dt;
            EXPECT_NEAR (gain, p.supplyLevel() * (1.5 * p.fireboxAmount() + 1.0), 1e-12) << "the gain follows the supply in full";
            if (p.ventOpen() && ! wasOpen)
                openings.push_back (t);
            if (firstOpen < 0 && p.ventOpen())
                firstOpen = t;
            if (firstOpen > 0 && firstBelow < 0 && p.supplyLevel() < 0.98)
                firstBelow = t;
            if (t > 0.5)
            {
                lowest = std::min (lowest, p.supplyLevel());
                highest = std::max (highest, p.supplyLevel());
            }
            wasOpen = p.ventOpen();
        }

        EXPECT_NEAR (firstOpen, 0.097, 0.002);
        EXPECT_NEAR (firstBelow - firstOpen, 0.013, 0.002);
        ASSERT_GE (openings.size(), 5u);
        const double period = (openings.back() - openings[1]) / static_cast<double> (openings.size() - 2);
        EXPECT_NEAR (period, 0.167, 0.003);
        EXPECT_NEAR (lowest, 0.98, 0.002);
        EXPECT_NEAR (highest, 1.02, 0.002);
    }
}

TEST (Supply, loadDragsItDownButNeverBelowTheFloor)
{
    SnappedEngine fixture ({ { firebox, 1.0f }, { boiler, 1.0f }, { mode, 0.0f } });
    auto& p = fixture.probe;
    const double restingRate = p.chuffRate();

    double lowest = 2.0;
    auto loud = signals::sine (2, 480, 110.0, 48000.0, 1.0f);
    for (int block = 0; block < 100; ++block)
    {
        auto buffer = loud;
        fixture.engine.process (buffer);
        lowest = std::min (lowest, p.supplyLevel());
    }
    EXPECT_LT (lowest, 0.7) << "loud playing with the firebox up sags the supply";
    EXPECT_GE (lowest, 0.02);
    EXPECT_LT (p.chuffRate(), restingRate);

    p.peakLevel() = 1e9;   // an absurd load pins the supply at its floor
    for (int i = 0; i < 100; ++i)
        p.supplyStep (bridge);
    EXPECT_EQ (p.supplyLevel(), 0.02);
    EXPECT_GT (p.supplyStep (bridge), 0.0);
}

TEST (Supply, atFireboxZeroTheDriveGainIsExactlyOne)
{
    SnappedEngine fixture ({ { firebox, 0.0f } });
    auto& p = fixture.probe;
    for (const double level : { 0.02, 0.5, 0.97, 1.0, 1.03 })
        for (const int m : { bridge, rail, ship })
        {
            p.supplyLevel() = level;
            p.peakLevel() = 0.3;
            EXPECT_EQ (p.supplyStep (m), 1.0) << "supply " << level << ", mode " << m;
        }
}

//==============================================================================
TEST (Chuff, twoPulsesPerCycleAtFullAndSixTenths)
{
    SnappedEngine fixture ({ { mode, 1.0f } });   // only Rail shapes the pulses
    auto& p = fixture.probe;
    const double dt = 1.0 / 192000.0;

    double previousPhase = 0.0, atStart = 0.0, atSecond = 0.0, after18ms = -1.0;
    int samplesSinceWrap = -1;
    for (int i = 0; i < 192000; ++i)
    {
        p.supplyLevel() = 1.0;
        p.chuffStep();
        const double phase = p.chuffPhase();
        if (phase < previousPhase)
        {
            atStart = p.chuffEnvelope();
            samplesSinceWrap = 0;
        }
        else if (samplesSinceWrap >= 0)
        {
            ++samplesSinceWrap;
        }
        if (samplesSinceWrap >= 0 && previousPhase < 0.37 && phase >= 0.37)
            atSecond = p.chuffEnvelope();
        if (samplesSinceWrap == static_cast<int> (std::round (0.018 / dt)) && after18ms < 0)
            after18ms = p.chuffEnvelope() / atStart;
        previousPhase = phase;
    }

    EXPECT_NEAR (p.chuffRate(), 26.8 / 9.14, 1e-12);
    EXPECT_NEAR (atStart, 1.0, 1e-3);
    EXPECT_NEAR (atSecond, 0.6, 1e-3);
    EXPECT_NEAR (after18ms, std::exp (-1.0), 1e-3);
}

TEST (Chuff, itsRateFollowsTheCubeRootOfTheSupplyThroughDriftsAndJumps)
{
    // The rate's cube root is carried from sample to sample; slow drifts, the vent's faster fall
    // and sudden sags must all leave it on the true root.
    SnappedEngine fixture ({});
    auto& p = fixture.probe;
    std::mt19937 random (5);
    std::uniform_real_distribution<double> jump (0.02, 1.1);
    double level = 1.0;
    for (int i = 0; i < 200000; ++i)
    {
        if (i % 20000 == 0)
            level = jump (random);
        else
            level *= 1.0 + (i % 3 == 0 ? -3e-5 : 1e-6) * std::sin (i * 1e-3);
        p.supplyLevel() = level;
        p.chuffStep();
        ASSERT_NEAR (p.chuffRate() / (26.8 / 9.14), std::cbrt (level), 1e-13 * std::cbrt (level)) << i;
    }
}

TEST (Chuff, onlyRailGatesTheResonancesAndTheDraftSetsHowDeep)
{
    SnappedEngine fixture ({});
    auto& p = fixture.probe;
    for (const float draftValue : { 0.0f, 1.0f })
    {
        p.draftRef() = draftValue;
        double lowestByMode[3] = { 2.0, 2.0, 2.0 }, highestByMode[3] = { 0.0, 0.0, 0.0 };
        for (int m : { bridge, rail, ship })
        {
            p.activeModeRef() = m;
            for (int i = 0; i < 192000; ++i)
            {
                const double depth = p.chuffStep();
                lowestByMode[m] = std::min (lowestByMode[m], depth);
                highestByMode[m] = std::max (highestByMode[m], depth);
            }
        }
        EXPECT_EQ (lowestByMode[bridge], 1.0);
        EXPECT_EQ (lowestByMode[ship], 1.0);
        EXPECT_EQ (highestByMode[bridge], 1.0);
        EXPECT_NEAR (highestByMode[rail], 1.0, 1e-3);
        EXPECT_NEAR (lowestByMode[rail], draftValue == 0.0f ? 0.8 : 0.0, 0.01) << "draft " << draftValue;
    }
}

//==============================================================================
TEST (Sway, aLevelStepInShipTipsTheBalanceTowardsChannelOne)
{
    SnappedEngine fixture ({ { mode, 2.0f }, { boiler, 0.6f } });
    juce::AudioBuffer<float> quiet (2, 4800);
    quiet.clear();
    fixture.engine.process (quiet);
    EXPECT_EQ (fixture.probe.swayPosition(), 0.0);

    auto loud = signals::make (2, 24000, [] (int, int i) { return 0.8f * (float) std::sin (6.283185307179586 * 220.0 * i / 48000.0); });
    fixture.engine.process (loud);
    EXPECT_GT (fixture.probe.swayPosition(), 0.05);

    // Same input on both channels: the louder side shows where the balance leans.
    EXPECT_GT (signals::maxAbs (loud, 1, 20000), signals::maxAbs (loud, 0, 20000) * 1.05f);
}

TEST (Sway, swingsWithItsPeriodAndDampingAndResumesAfterLeavingShip)
{
    SnappedEngine fixture ({ { mode, 2.0f } });
    auto& p = fixture.probe;
    const double dt = 1.0 / 192000.0;
    p.swayPosition() = 0.0;
    p.swayVelocity() = 0.0;
    p.fastLevel() = 0.5;
    p.slowLevel() = 0.0;
    for (int i = 0; i < 19200; ++i)   // a 0.1 s push
        p.swayStep();
    p.fastLevel() = p.slowLevel() = 0.0;
    EXPECT_GT (p.swayPosition(), 0.0);

    std::vector<double> peaks, peakTimes;
    double previous = p.swayPosition(), beforePrevious = previous;
    for (int i = 0; i < static_cast<int> (12.0 / dt); ++i)
    {
        const double x = p.swayStep();
        if (previous > x && previous > beforePrevious && previous > 0.0)
        {
            peaks.push_back (previous);
            peakTimes.push_back (i * dt);
        }
        beforePrevious = previous;
        previous = x;
    }
    ASSERT_GE (peaks.size(), 4u);
    const double period = (peakTimes[3] - peakTimes[0]) / 3.0;
    const double decrement = std::log (peaks[0] / peaks[3]) / 3.0;
    const double dampingRatio = decrement / std::sqrt (4.0 * M_PI * M_PI + decrement * decrement);
    EXPECT_NEAR (period, 2.5, 0.02);
    EXPECT_NEAR (dampingRatio, 0.06, 0.003);

    // Leaving Ship freezes the sway; coming back resumes it.
    fixture.probe.swayPosition() = 0.7;
    fixture.engine.setParameter (mode, 0.0f);
    juce::AudioBuffer<float> block (2, 2400);
    block.clear();
    fixture.engine.process (block);
    ASSERT_EQ (p.activeMode(), bridge);
    const double frozen = p.swayPosition();
    fixture.engine.process (block);
    EXPECT_EQ (p.swayPosition(), frozen);

    fixture.engine.setParameter (mode, 2.0f);
    fixture.engine.process (block);
    EXPECT_NE (p.swayPosition(), frozen);
}

TEST (Sway, followsTheTanhOfItsPushThroughALongRunOfPlaying)
{
    // The push is carried from sample to sample (through e^2x): over a long run of picked notes,
    // rests and sudden jumps the sway must move as it does with a fresh tanh every sample.
    SnappedEngine fixture ({ { mode, 2.0f } });
    auto& p = fixture.probe;
    const double dt = 1.0 / p.oversampledRate(), omega = 6.283185307179586 / 2.5;
    double position = p.swayPosition() = 0.0, velocity = p.swayVelocity() = 0.0;
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double fast = 0.0, slow = 0.0, envelope = 0.0;
    for (int i = 0; i < 1000000; ++i)
    {
        if (i % 40000 == 0)
            envelope = unit (random) < 0.2 ? 0.0 : 6.0 * unit (random);   // a new note, or a rest
        if (i % 250000 == 123)
            fast = 20.0 * unit (random);                                    // a jump no series follows
        const double peak = envelope * std::abs (std::sin (0.01 * i)) * (1.0 + 0.1 * unit (random));
        fast = (peak - fast) * 0.002 + fast;
        slow = (peak - slow) * 0.00001 + slow;
        envelope *= 0.99999;
        p.fastLevel() = fast;
        p.slowLevel() = slow;

        const double push = std::tanh ((fast - slow) * 4.0);
        velocity = ((-2.0 * 0.06) * omega * velocity - omega * omega * position + omega * omega * push) * dt + velocity;
        position = std::clamp (velocity * dt + position, -1.5, 1.5);
        ASSERT_NEAR (p.swayStep(), position, 1e-12) << i;
    }
}

//==============================================================================
TEST (Resonators, eachModeBuildsItsBankBelowTheCeiling)
{
    struct Case { double rate; int mode; int count; };
    const Case cases[] = { { 44100.0, bridge, 11 }, { 44100.0, rail, 10 }, { 44100.0, ship, 9 }, { 8000.0, rail, 8 } };
    for (const auto& c : cases)
    {
        SnappedEngine fixture ({ { mode, (float) c.mode } }, c.rate);
        EXPECT_EQ (fixture.probe.resonatorMode(), c.mode);
        EXPECT_EQ (fixture.probe.resonatorCount(), c.count) << c.rate << " Hz, mode " << c.mode;
        for (const double f : fixture.probe.resonatorFrequencies())
            EXPECT_LT (f, 0.4 * 4.0 * c.rate);
    }
}

TEST (Resonators, bridgeStringsSitJustAboveTheHarmonicsAndShipPlatesAreUnsorted)
{
    SnappedEngine bridgeEngine ({ { mode, 0.0f } }, 44100.0), shipEngine ({ { mode, 2.0f } }, 44100.0);
    const auto strings = bridgeEngine.probe.resonatorFrequencies();
    const double expectedStrings[] = { 98.0002, 196.002, 294.0066, 392.0157, 490.0306, 588.0529 };
    for (size_t k = 0; k < 6; ++k)
        EXPECT_NEAR (strings[k], expectedStrings[k], 1e-4);
    EXPECT_DOUBLE_EQ (strings[6], 130.8);

    const auto ship = shipEngine.probe.resonatorFrequencies();
    EXPECT_DOUBLE_EQ (ship[0], 61.7);
    const double expectedPlates[] = { 608.30, 883.84, 1210.96, 1557.48 };
    for (size_t n = 0; n < 4; ++n)
        EXPECT_NEAR (ship[5 + n], expectedPlates[n], 0.01);
    EXPECT_LT (ship[5], ship[4]) << "plates follow the hull, not sorted";

    SnappedEngine railEngine ({ { mode, 1.0f } }, 44100.0);
    const auto rails = railEngine.probe.resonatorFrequencies();
    EXPECT_NEAR (rails.front(), 155.4, 0.1);
    EXPECT_NEAR (rails.back(), 24355.0, 1.0);
}

TEST (Resonators, aModeSwitchStartsTheNewBankFromSilence)
{
    SnappedEngine fixture ({ { mode, 1.0f }, { boiler, 0.9f } });
    auto& p = fixture.probe;
    auto loud = signals::sine (2, 9600, 155.0, 48000.0, 0.7f);
    fixture.engine.process (loud);

    // From here on silence: the old bank keeps ringing through the fade until the switch.
    fixture.engine.setParameter (mode, 2.0f);
    juce::AudioBuffer<float> one (2, 1);
    double energyBeforeSwitch = 0.0;
    while (p.activeMode() != ship)
    {
        energyBeforeSwitch = p.resonatorEnergy();
        one.clear();
        fixture.engine.process (one);
    }
    EXPECT_GT (energyBeforeSwitch, 1e-6);
    EXPECT_LT (p.resonatorEnergy(), energyBeforeSwitch * 1e-4);
    EXPECT_EQ (p.resonatorMode(), ship);
}

TEST (Resonators, theMixGrowsWithTheBoilerFromHalfTheModesAmount)
{
    SnappedEngine fixture ({});
    auto& p = fixture.probe;
    const double amounts[] = { 0.2, 0.25, 0.18 };
    for (int m : { bridge, rail, ship })
    {
        p.boilerRef() = 0.0f;
        EXPECT_DOUBLE_EQ (p.resonanceMix (m), amounts[m] / 2.0);
        p.boilerRef() = 1.0f;
        EXPECT_DOUBLE_EQ (p.resonanceMix (m), amounts[m]);
    }
}
