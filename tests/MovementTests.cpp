#include "EngineFixtures.h"
#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <random>

//==============================================================================
TEST (Supply, withSilenceItRisesVentsAndCyclesAtAnyRate)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Supply supply;
        supply.prepare (4.0 * rate);
        // Firebox 0.4 in Bridge: the gain follows the supply in full, boosted by 1.5 x 0.4.
        const auto load = Supply::loadFor (0.4, voicing::voicingOf (Mode::bridge));
        const double dt = 1.0 / (4.0 * rate);

        double firstOpen = -1.0, firstBelow = -1.0, lowest = 2.0, highest = 0.0;
        std::vector<double> openings;
        bool wasOpen = false;
        for (int i = 0; i < static_cast<int> (1.5 / dt); ++i)
        {
            const double gain = supply.step (0.0, load);
            const double t = (i + 1) * dt;
            EXPECT_NEAR (gain, supply.level() * 1.6, 1e-12) << "the gain follows the supply in full";
            if (supply.ventIsOpen() && ! wasOpen)
                openings.push_back (t);
            if (firstOpen < 0 && supply.ventIsOpen())
                firstOpen = t;
            if (firstOpen > 0 && firstBelow < 0 && supply.level() < 0.98)
                firstBelow = t;
            if (t > 0.5)
            {
                lowest = std::min (lowest, supply.level());
                highest = std::max (highest, supply.level());
            }
            wasOpen = supply.ventIsOpen();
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
    SnappedEngine fixture ({ { parameter::firebox, 1.0f }, { parameter::boiler, 1.0f }, { parameter::mode, 0.0f } });
    auto& p = fixture.probe;
    const double restingRate = p.chuff().currentRate();

    double lowest = 2.0;
    auto loud = signals::sine (2, 480, 110.0, 48000.0, 1.0f);
    for (int block = 0; block < 100; ++block)
    {
        auto buffer = loud;
        fixture.engine.process (buffer);
        lowest = std::min (lowest, p.supply().level());
    }
    EXPECT_LT (lowest, 0.7) << "loud playing with the firebox up sags the supply";
    EXPECT_GE (lowest, 0.02);
    EXPECT_LT (p.chuff().currentRate(), restingRate);

    // An absurd load pins the supply at its floor, where the drive still has a gain.
    Supply supply;
    supply.prepare (192000.0);
    const auto load = Supply::loadFor (1.0, voicing::voicingOf (Mode::bridge));
    for (int i = 0; i < 100; ++i)
        supply.step (1e9, load);
    EXPECT_EQ (supply.level(), 0.02);
    EXPECT_GT (supply.step (1e9, load), 0.0);
}

TEST (Supply, neverRisesFarAboveWhereTheVentOpens)
{
    // Bridge's diode table spans the soft clip's highest ceiling for a supply up to 1.03: through
    // loud playing, rests and recoveries from the floor the supply must stay below that.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (const double rate : { 22050.0, 48000.0, 192000.0 })
    {
        Supply supply;
        supply.prepare (4.0 * rate);
        double highest = 0.0, peak = 0.0;
        auto load = Supply::loadFor (1.0, voicing::voicingOf (Mode::bridge));
        const int stretch = static_cast<int> (0.4 * 4.0 * rate);   // a rest or a loud passage
        for (int i = 0; i < 30 * stretch; ++i)
        {
            if (i % stretch == 0)
            {
                peak = unit (random) < 0.4 ? 0.0 : 5.0 * unit (random);
                load = Supply::loadFor (unit (random), voicing::voicingOf (static_cast<Mode> (i / stretch % modeCount)));
            }
            supply.step (peak, load);
            highest = std::max (highest, supply.level());
        }
        EXPECT_GT (highest, 1.019) << rate << " Hz: the run must reach the vent";
        EXPECT_LT (highest, 1.021) << rate << " Hz";
    }
}

TEST (Supply, atFireboxZeroTheDriveGainIsExactlyOne)
{
    Supply supply;
    supply.prepare (192000.0);
    for (const double level : { 0.02, 0.5, 0.97, 1.0, 1.03 })
        for (const auto m : { Mode::bridge, Mode::rail, Mode::ship })
        {
            supply.setLevel (level);
            EXPECT_EQ (supply.step (0.3, Supply::loadFor (0.0, voicing::voicingOf (m))), 1.0)
                << "supply " << level << ", mode " << static_cast<int> (m);
        }
}

//==============================================================================
TEST (Chuff, twoPulsesPerCycleAtFullAndSixTenths)
{
    Chuff chuff;   // at 48 kHz, shaping the pulses as in Rail
    chuff.prepare (192000.0);
    const double dt = 1.0 / 192000.0;

    double previousPhase = 0.0, atStart = 0.0, atSecond = 0.0, after18ms = -1.0;
    int samplesSinceWrap = -1;
    for (int i = 0; i < 192000; ++i)
    {
        chuff.step (1.0, true, 0.5f);
        const double phase = chuff.currentPhase();
        if (phase < previousPhase)
        {
            atStart = chuff.currentEnvelope();
            samplesSinceWrap = 0;
        }
        else if (samplesSinceWrap >= 0)
        {
            ++samplesSinceWrap;
        }
        if (samplesSinceWrap >= 0 && previousPhase < 0.37 && phase >= 0.37)
            atSecond = chuff.currentEnvelope();
        if (samplesSinceWrap == static_cast<int> (std::round (0.018 / dt)) && after18ms < 0)
            after18ms = chuff.currentEnvelope() / atStart;
        previousPhase = phase;
    }

    EXPECT_NEAR (chuff.currentRate(), 2.932166301969365, 1e-12) << "about 2.93 cycles a second at rest";
    EXPECT_NEAR (atStart, 1.0, 1e-3);
    EXPECT_NEAR (atSecond, 0.6, 1e-3);
    EXPECT_NEAR (after18ms, std::exp (-1.0), 1e-3);
}

TEST (Chuff, itsRateFollowsTheCubeRootOfTheSupplyThroughDriftsAndJumps)
{
    // The supply's cube root is carried from sample to sample; slow drifts, the vent's faster
    // fall and sudden sags must all leave it on the true root.
    Supply supply;
    supply.prepare (192000.0);
    Chuff chuff;
    chuff.prepare (192000.0);
    std::mt19937 random (5);
    std::uniform_real_distribution<double> jump (0.02, 1.1);
    double level = 1.0;
    for (int i = 0; i < 200000; ++i)
    {
        if (i % 20000 == 0)
            level = jump (random);
        else
            level *= 1.0 + (i % 3 == 0 ? -3e-5 : 1e-6) * std::sin (i * 1e-3);
        supply.setLevel (level);
        chuff.step (supply.cubeRoot(), false, 0.3f);
        ASSERT_NEAR (chuff.currentRate() / voicing::chuffRateAtRest, std::cbrt (level), 1e-13 * std::cbrt (level)) << i;
    }
}

TEST (Chuff, onlyRailGatesTheResonancesAndTheDraftSetsHowDeep)
{
    for (const float draftValue : { 0.0f, 1.0f })
    {
        std::map<Mode, double> lowest, highest;
        for (const auto m : { Mode::bridge, Mode::rail, Mode::ship })
        {
            Chuff chuff;
            chuff.prepare (192000.0);
            lowest[m] = 2.0;
            highest[m] = 0.0;
            for (int i = 0; i < 192000; ++i)
            {
                const double depth = chuff.step (1.0, m == Mode::rail, draftValue);
                lowest[m] = std::min (lowest[m], depth);
                highest[m] = std::max (highest[m], depth);
            }
        }
        EXPECT_EQ (lowest[Mode::bridge], 1.0);
        EXPECT_EQ (lowest[Mode::ship], 1.0);
        EXPECT_EQ (highest[Mode::bridge], 1.0);
        EXPECT_NEAR (highest[Mode::rail], 1.0, 1e-3);
        EXPECT_NEAR (lowest[Mode::rail], draftValue == 0.0f ? 0.8 : 0.0, 0.01) << "draft " << draftValue;
    }
}

//==============================================================================
TEST (Sway, aLevelStepInShipTipsTheBalanceTowardsChannelOne)
{
    SnappedEngine fixture ({ { parameter::mode, 2.0f }, { parameter::boiler, 0.6f } });
    juce::AudioBuffer<float> quiet (2, 4800);
    quiet.clear();
    fixture.engine.process (quiet);
    EXPECT_EQ (fixture.probe.sway().currentPosition(), 0.0);

    auto loud = signals::make (2, 24000, [] (int, int i) { return 0.8f * (float) std::sin (6.283185307179586 * 220.0 * i / 48000.0); });
    fixture.engine.process (loud);
    EXPECT_GT (fixture.probe.sway().currentPosition(), 0.05);

    // Same input on both channels: the louder side shows where the balance leans.
    EXPECT_GT (signals::maxAbs (loud, 1, 20000), signals::maxAbs (loud, 0, 20000) * 1.05f);
}

TEST (Sway, swingsWithItsPeriodAndDamping)
{
    Sway sway;
    sway.prepare (192000.0);
    const double dt = 1.0 / 192000.0;
    sway.setState (0.0, 0.0, 0.5, 0.0);
    for (int i = 0; i < 19200; ++i)   // a 0.1 s push
        sway.step();
    sway.setState (sway.currentPosition(), sway.currentVelocity(), 0.0, 0.0);
    EXPECT_GT (sway.currentPosition(), 0.0);

    std::vector<double> peaks, peakTimes;
    double previous = sway.currentPosition(), beforePrevious = previous;
    for (int i = 0; i < static_cast<int> (12.0 / dt); ++i)
    {
        const double x = sway.step();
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
}

TEST (Sway, waitsWhereItStoppedWhileAnotherModeRuns)
{
    SnappedEngine fixture ({ { parameter::mode, 2.0f } });
    auto& p = fixture.probe;
    auto loud = signals::sine (2, 24000, 220.0, 48000.0, 0.8f);
    fixture.engine.process (loud);
    ASSERT_NE (p.sway().currentPosition(), 0.0);

    fixture.engine.setParameter (parameter::mode, 0.0f);
    juce::AudioBuffer<float> block (2, 2400);
    block.clear();
    fixture.engine.process (block);
    ASSERT_EQ (fixture.engine.runningMode(), Mode::bridge);
    const double frozen = p.sway().currentPosition();
    fixture.engine.process (block);
    EXPECT_EQ (p.sway().currentPosition(), frozen);

    fixture.engine.setParameter (parameter::mode, 2.0f);
    fixture.engine.process (block);
    EXPECT_NE (p.sway().currentPosition(), frozen);
}

TEST (Sway, settlesWhereItsPushIsAndStaysWithinOneAndAHalf)
{
    // Held apart, the followers push the sway to tanh (4 x their gap), whatever came before: a
    // long run of picked notes, rests and jumps (which the carried tanh must follow) first.
    Sway sway;
    sway.prepare (2000.0);   // a coarse step, so that it settles within a short run
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double envelope = 0.0, highest = 0.0;
    for (int i = 0; i < 400000; ++i)
    {
        if (i % 4000 == 0)
            envelope = unit (random) < 0.2 ? 0.0 : 6.0 * unit (random);   // a new note, or a rest
        sway.follow (envelope * std::abs (std::sin (0.05 * i)) * (1.0 + 0.1 * unit (random)));
        envelope *= 0.9999;
        highest = std::max (highest, std::abs (sway.step()));
    }
    EXPECT_LE (highest, 1.5);

    for (const double gap : { 0.1, -0.05, 0.3 })
    {
        sway.setState (sway.currentPosition(), sway.currentVelocity(), 0.5 + gap, 0.5);
        for (int i = 0; i < 450000; ++i)
            sway.step();
        EXPECT_NEAR (sway.currentPosition(), std::tanh (4.0 * gap), 1e-9) << "gap " << gap;
    }

    // A full push from rest swings it past where the push would settle it: by e^(-0.06 pi) of the
    // push, to about 1.83, had nothing held it. The limit stops it at 1.5, and it swings back.
    sway.setState (0.0, 0.0, 5.0, 0.0);   // the push: tanh (20), all but 1
    double furthest = 0.0;
    for (int i = 0; i < 6000; ++i)   // three seconds, past the first swing's peak at 1.25 s
        furthest = std::max (furthest, sway.step());
    EXPECT_EQ (furthest, 1.5);
    EXPECT_LT (sway.currentPosition(), 1.4);
}

TEST (Sway, followsTheTanhOfItsPushThroughALongRunOfPlaying)
{
    // The push's tanh is carried from sample to sample by a series: over a long run of picked
    // notes, rests and sudden jumps it must stay on the tanh of the push's argument.
    Sway sway;
    sway.prepare (192000.0);
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double envelope = 0.0;
    for (int i = 0; i < 1000000; ++i)
    {
        if (i % 40000 == 0)
            envelope = unit (random) < 0.2 ? 0.0 : 6.0 * unit (random);   // a new note, or a rest
        if (i % 250000 == 123)                                              // a jump no series follows
            sway.setState (sway.currentPosition(), sway.currentVelocity(), 20.0 * unit (random), sway.slowFollower());
        sway.step();
        sway.follow (envelope * std::abs (std::sin (0.01 * i)) * (1.0 + 0.1 * unit (random)));
        envelope *= 0.99999;
        // A fresh tanh lies within a few ulps of the library's; the carried one drifts by about an
        // ulp per step between fresh ones (about 1e-14 at most over this run).
        ASSERT_NEAR (sway.currentPush(), std::tanh (sway.currentPushArgument()), 5e-14) << i;
    }
    EXPECT_NE (sway.currentPushArgument(), 0.0) << "the run must end with the followers apart";
}

//==============================================================================
TEST (Resonators, eachModeBuildsItsBankBelowTheCeiling)
{
    struct Case { double rate; Mode mode; int count; };
    const Case cases[] = { { 44100.0, Mode::bridge, 11 }, { 44100.0, Mode::rail, 10 }, { 44100.0, Mode::ship, 9 }, { 8000.0, Mode::rail, 8 } };
    for (const auto& c : cases)
    {
        const auto layout = voicing::resonatorLayout (c.mode, 4.0 * c.rate);
        EXPECT_EQ (layout.count, c.count) << c.rate << " Hz, mode " << static_cast<int> (c.mode);
        for (int l = 0; l < layout.count; ++l)
            EXPECT_LT (layout.entries[static_cast<size_t> (l)].frequency, 0.4 * 4.0 * c.rate);

        SnappedEngine fixture ({ { parameter::mode, static_cast<float> (c.mode) } }, c.rate);
        EXPECT_TRUE (fixture.probe.resonatorsAreTunedTo (c.mode));
        EXPECT_EQ (fixture.probe.resonators().count(), c.count);
    }
}

TEST (Resonators, bridgeStringsSitJustAboveTheHarmonicsAndShipPlatesAreUnsorted)
{
    const auto frequenciesOf = [] (Mode m) {
        const auto layout = voicing::resonatorLayout (m, 4.0 * 44100.0);
        std::vector<double> frequencies;
        for (int l = 0; l < layout.count; ++l)
            frequencies.push_back (layout.entries[static_cast<size_t> (l)].frequency);
        return frequencies;
    };
    const auto strings = frequenciesOf (Mode::bridge);
    const double expectedStrings[] = { 98.0002, 196.002, 294.0066, 392.0157, 490.0306, 588.0529 };
    for (size_t k = 0; k < 6; ++k)
        EXPECT_NEAR (strings[k], expectedStrings[k], 1e-4);
    EXPECT_DOUBLE_EQ (strings[6], 130.8);

    const auto ship = frequenciesOf (Mode::ship);
    EXPECT_DOUBLE_EQ (ship[0], 61.7);
    const double expectedPlates[] = { 608.30, 883.84, 1210.96, 1557.48 };
    for (size_t n = 0; n < 4; ++n)
        EXPECT_NEAR (ship[5 + n], expectedPlates[n], 0.01);
    EXPECT_LT (ship[5], ship[4]) << "plates follow the hull, not sorted";

    const auto rails = frequenciesOf (Mode::rail);
    EXPECT_NEAR (rails.front(), 155.4, 0.1);
    EXPECT_NEAR (rails.back(), 24355.0, 1.0);
}

TEST (Resonators, eachEntryIsABandPassOfQFiftyWithUnityGainAtItsCentre)
{
    // 61.7 Hz in Ship at 48 kHz: a peak of 1 at the centre, 3 dB down 0.617 Hz either side.
    const double fs = 192000.0;
    const auto layout = voicing::resonatorLayout (Mode::ship, fs);
    const auto& hull = layout.entries[0];
    EXPECT_DOUBLE_EQ (layout.entries[1].weight, 1.0 / std::sqrt (2.0));
    const auto gainAt = [&] (double frequency) {
        const std::complex<double> z = std::polar (1.0, twoPi * frequency / fs);
        return std::abs (hull.b0 * (1.0 - 1.0 / (z * z)) / (1.0 + hull.a1 / z + hull.a2 / (z * z)));
    };
    EXPECT_NEAR (gainAt (61.7), 1.0, 1e-9);
    EXPECT_NEAR (gainAt (61.7 + 0.617), std::sqrt (0.5), 2e-3);
    EXPECT_NEAR (gainAt (61.7 - 0.617), std::sqrt (0.5), 2e-3);
}

TEST (Resonators, aModeSwitchStartsTheNewBankFromSilence)
{
    SnappedEngine fixture ({ { parameter::mode, 1.0f }, { parameter::boiler, 0.9f } });
    auto& p = fixture.probe;
    auto loud = signals::sine (2, 9600, 155.0, 48000.0, 0.7f);
    fixture.engine.process (loud);

    // From here on silence: the old bank keeps ringing through the fade until the switch.
    fixture.engine.setParameter (parameter::mode, 2.0f);
    juce::AudioBuffer<float> one (2, 1);
    double energyBeforeSwitch = 0.0;
    while (fixture.engine.runningMode() != Mode::ship)
    {
        energyBeforeSwitch = p.resonatorEnergy();
        one.clear();
        fixture.engine.process (one);
    }
    EXPECT_GT (energyBeforeSwitch, 1e-6);
    EXPECT_LT (p.resonatorEnergy(), energyBeforeSwitch * 1e-4);
    EXPECT_TRUE (p.resonatorsAreTunedTo (Mode::ship));
}

TEST (Resonators, theMixGrowsWithTheBoilerFromHalfTheModesAmount)
{
    struct Case { Mode mode; double atZero, atHalf, atFull; };
    const Case cases[] = { { Mode::bridge, 0.1, 0.15, 0.2 }, { Mode::rail, 0.125, 0.1875, 0.25 }, { Mode::ship, 0.09, 0.135, 0.18 } };
    for (const auto& c : cases)
    {
        const auto& modeVoicing = voicing::voicingOf (c.mode);
        EXPECT_NEAR (voicing::resonanceMix (0.0, modeVoicing), c.atZero, 1e-15);
        EXPECT_NEAR (voicing::resonanceMix (0.5, modeVoicing), c.atHalf, 1e-15);
        EXPECT_NEAR (voicing::resonanceMix (1.0, modeVoicing), c.atFull, 1e-15);
    }
}
