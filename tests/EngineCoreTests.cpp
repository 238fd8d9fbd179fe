/*
 * Drives the pedal's engine and its parts with generated signals and reads the internal state
 * through a probe. Many tests run two engines that differ in one respect and require bit-identical
 * output, so any leftover state or extra rounding shows. Others step one host sample at a time to
 * time the glides and fades, or compare filters and oversampling with known responses and with
 * JUCE. Order matters throughout: a parameter set before a prepare is in force from the first
 * block, while one set during playing glides or fades in.
 */
#include "EngineFixtures.h"
#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

namespace
{
    // Construction already prepares the engine. Tests that set parameters and then prepare again
    // do so because prepare takes the mode at once and the first block after it snaps the knobs,
    // so the measured audio holds neither a fade nor a glide.
    struct Engine
    {
        explicit Engine (double rate = 48000.0, int blockSize = 512) { engine.prepare (rate, blockSize); }

        void set (Parameter index, float value) { engine.setParameter (index, value); }

        void process (juce::AudioBuffer<float>& buffer) { engine.process (buffer); }

        /** Runs n host samples of silence, one host sample per call, calling `each` after every one. */
        void runSilence (int hostSamples, const std::function<void (int)>& each = {})
        {
            // Calls of one sample let a test see the state after each host sample, and let a
            // changed parameter be picked up at the very next one.
            juce::AudioBuffer<float> one (2, 1);
            for (int n = 1; n <= hostSamples; ++n)
            {
                // The engine writes its output into the same buffer, so without this the previous
                // output would be fed back in as input.
                one.clear();
                engine.process (one);
                if (each)
                    each (n);
            }
        }

        // Must stay ahead of the probe: members are built in order of declaration, and the probe
        // is built from this one.
        CaldrithCinderhaulDSP engine;
        EngineProbe probe { engine };
    };

    /** Magnitude of a biquad's response at a frequency. */
    double magnitude (const BiquadCoefficients& f, double frequency, double rate)
    {
        // One sample of delay at this frequency, z^-1 on the unit circle. The formula below takes
        // the leading denominator coefficient as 1, so the coefficients must already be
        // normalised.
        const std::complex<double> z1 = std::polar (1.0, -6.283185307179586 * frequency / rate);
        const auto z2 = z1 * z1;
        return std::abs ((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
    }

    double toDb (double gain) { return 20.0 * std::log10 (gain); }
}

//==============================================================================
TEST (EnginePrepare, blockSizesBelowSixteenAreRaisedHugeOnesCutOthersKept)
{
    // Pairs of requested and prepared size. Both limits are tested on the limit and beside it, and
    // zero, a negative and a very large request must also end within 16 to 8192.
    const std::pair<int, int> cases[] = { { -1, 16 },     { 0, 16 },       { 1, 16 },       { 8, 16 },
                                          { 16, 16 },     { 17, 17 },      { 4096, 4096 },  { 8192, 8192 },
                                          { 8193, 8192 }, { 1 << 30, 8192 } };
    for (const auto& [requested, prepared] : cases)
    {
        Engine fixture (44100.0, requested);
        EXPECT_EQ (fixture.probe.maxBlockSize(), prepared) << "requested " << requested;

        // The oversampler takes a full sub-block of that size.
        auto buffer = signals::sine (2, prepared, 440.0, 44100.0, 0.5f);
        // A block of exactly the prepared size is the largest the oversampler gets in one go, so a
        // size reported but not really allocated for would show here.
        fixture.process (buffer);
        EXPECT_GT (signals::maxAbs (buffer, 0), 0.0f);
    }
}

TEST (EnginePrepare, ratesGiveTheOversampledRateFadeStepAndGlideLengths)
{
    // The fade step is one over the oversampled samples in 4 ms: 192000 * 0.004 = 768, and 176400
    // * 0.004 = 705.6, which is not rounded. The ramps are 40, 40, 60, 40 and 30 ms in host
    // samples, so 60 ms is 2880 at 48 kHz and 2646 at 44.1 kHz.
    struct Case { double rate; double oversampled; double fadeStep; std::vector<int> ramps; };
    const Case cases[] = {
        { 48000.0, 192000.0, 1.0 / 768.0, { 1920, 1920, 2880, 1920, 1440 } },
        { 44100.0, 176400.0, 1.0 / 705.6, { 1764, 1764, 2646, 1764, 1323 } },
    };
    for (const auto& testCase : cases)
    {
        Engine fixture (testCase.rate);
        EXPECT_EQ (fixture.probe.oversampledRate(), testCase.oversampled);
        EXPECT_NEAR (fixture.probe.fade().stepSize(), testCase.fadeStep, 1e-15);

        // Each knob glides from one setting to another in its own time, in host samples.
        ControlGlides glides;
        glides.prepare (testCase.rate);
        glides.snapTo ({ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
        glides.glideTo ({ 0.75f, 0.75f, 0.75f, 0.75f, 0.75f });
        std::vector<int> lengths (parameter::knobCount, 0);
        // 4000 ticks outlast the longest ramp, 2880. A knob that never arrives keeps the length 0
        // and fails the comparison.
        for (int n = 1; n <= 4000; ++n)
        {
            glides.tick();
            // Notes the first tick at which a knob equals the target exactly, so a glide must land
            // on its target and not merely come close to it.
            for (int knob = 0; knob < parameter::knobCount; ++knob)
                if (lengths[static_cast<size_t> (knob)] == 0 && glides[static_cast<parameter::Index> (knob)] == 0.75f)
                    lengths[static_cast<size_t> (knob)] = n;
        }
        EXPECT_EQ (lengths, testCase.ramps);
    }
}

TEST (EnginePrepare, preparingTwiceEqualsPreparingOnce)
{
    // Both engines were prepared by the fixture, before the mode was set. Preparing again makes
    // both take mode 1, and must also wipe whatever the warm-up left in the second engine's
    // filters, glides and fade.
    Engine once, twice;
    twice.set (mode, 1.0f);
    once.set (mode, 1.0f);

    // Give the second engine some history first, then prepare it twice.
    auto warmUp = signals::sine (2, 3000, 110.0, 48000.0, 0.9f);
    twice.process (warmUp);
    once.engine.prepare (48000.0, 512);
    twice.engine.prepare (48000.0, 512);
    twice.engine.prepare (48000.0, 512);

    auto a = signals::sine (2, 2048, 220.0, 48000.0, 0.5f);
    auto b = a;
    once.process (a);
    twice.process (b);
    EXPECT_TRUE (signals::identical (a, b));
}

TEST (EngineLatency, dependsOnlyOnTheOversampler)
{
    CaldrithCinderhaulDSP engine;
    // Read before any prepare, and kept as the value that every rate and block size below must
    // give. A latency that moved with either would break this.
    const int beforePrepare = engine.getLatencySamples();
    EXPECT_GT (beforePrepare, 0);

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const int blockSize : { 1, 64, 512, 4096 })
        {
            engine.prepare (rate, blockSize);
            EXPECT_EQ (engine.getLatencySamples(), beforePrepare) << rate << " Hz, " << blockSize;
        }
}

TEST (EnginePrepare, processBeforePrepareLeavesTheBufferAlone)
{
    // A bare engine is used here because the fixture would prepare it.
    CaldrithCinderhaulDSP engine;
    auto buffer = signals::sine (2, 64, 440.0, 48000.0, 0.5f);
    const auto original = buffer;
    engine.process (buffer);
    EXPECT_TRUE (signals::identical (buffer, original));
}

//==============================================================================
TEST (ControlGlides, aVolumeGlideTakes1440HostSamplesAt48kAndTheGainFollowsInStepsOf8)
{
    Engine fixture;
    fixture.runSilence (16);   // the first block snaps to volume 0.5
    ASSERT_EQ (fixture.probe.output().currentGains().volume, 1.0);

    // Volume 0.5 is a gain of 1 and volume 1.0 a gain of 4. The control moves at every host
    // sample, but the gain is worked out from it only every 8 samples.
    fixture.set (volume, 1.0f);
    int gainChanges = 0, lastChangeAt = 0, reachedFullAt = -1;
    double previousGain = fixture.probe.output().currentGains().volume;
    fixture.runSilence (1500, [&] (int n) {
        // A straight line that stops at its end: 0.75 at sample 720, and 1.0 from sample 1440 on.
        // The tolerance leaves room for single-precision steps adding up.
        const float expected = 0.5f + 0.5f * static_cast<float> (std::min (n, 1440)) / 1440.0f;
        EXPECT_NEAR (fixture.probe.controls()[volume], expected, 2e-4f) << "host sample " << n;
        if (n < 1440)
        {
            EXPECT_LT (fixture.probe.controls()[volume], 1.0f);
        }

        const double gain = fixture.probe.output().currentGains().volume;
        if (gain != previousGain)
        {
            // The first change has no earlier one to be measured from, so spacing is checked from
            // the second change on.
            if (gainChanges > 0)
            {
                EXPECT_EQ (n - lastChangeAt, 8) << "the gain moves only at a refresh";
            }
            ++gainChanges;
            lastChangeAt = n;
            previousGain = gain;
        }
        if (reachedFullAt < 0 && gain == 4.0)
            reachedFullAt = n;
    });

    EXPECT_EQ (fixture.probe.controls()[volume], 1.0f);
    // The glide ends at sample 1440, and the refresh that sees the final value comes at most 7
    // samples later, hence the range 1440 to 1447.
    EXPECT_GE (reachedFullAt, 1440);
    EXPECT_LT (reachedFullAt, 1448);
}

TEST (ControlGlides, theFirstBlockAfterPrepareSnapsToTheParameters)
{
    CaldrithCinderhaulDSP engine;
    EngineProbe probe { engine };
    // Set ahead of prepare on purpose: the values must survive it and be in force, without a
    // glide, after a single host sample.
    engine.setParameter (boiler, 0.9f);
    engine.setParameter (volume, 1.0f);
    engine.setParameter (mode, 1.0f);
    engine.prepare (48000.0, 256);
    EXPECT_EQ (engine.runningMode(), Mode::rail);   // prepare already takes the mode, so no fade

    juce::AudioBuffer<float> buffer (2, 1);
    buffer.clear();
    engine.process (buffer);
    EXPECT_EQ (probe.controls()[boiler], 0.9f);
    EXPECT_EQ (probe.output().currentGains().volume, 4.0);
    EXPECT_FALSE (probe.controls().areGliding());
    EXPECT_EQ (engine.runningMode(), Mode::rail);
    EXPECT_EQ (probe.fade().gain(), 1.0);
}

TEST (ModeFade, aModeChangeFadesOutOver4msSwitchesAtZeroAndFadesBackIn)
{
    Engine fixture;   // 48 kHz: a 4 ms fade is 768 oversampled samples, 192 host samples
    fixture.runSilence (16);
    fixture.set (mode, 2.0f);

    int switchedAt = -1, backAtFullAt = -1;
    fixture.runSilence (500, [&] (int n) {
        const double gain = fixture.probe.fade().gain();
        if (switchedAt < 0)
        {
            if (fixture.engine.runningMode() == Mode::ship)
            {
                switchedAt = n;
                // One host sample is 4 oversampled ones, so the switch can fall inside it and the
                // gain may already have risen by a few steps of 1/768. It cannot have risen by 4
                // full steps.
                EXPECT_LT (gain, 4.0 / 768.0 + 1e-12);
            }
            else
            {
                // Four steps down per host sample: the gain is 0.5 at sample 96 and would be 0 at
                // sample 192.
                EXPECT_NEAR (gain, 1.0 - 4.0 * n / 768.0, 1e-9) << "host sample " << n;
            }
        }
        else if (backAtFullAt < 0 && gain == 1.0)
        {
            backAtFullAt = n;
        }
    });

    EXPECT_EQ (fixture.probe.fade().asked(), Mode::ship);
    // One host sample of slack, since the fade can reach its end partway through a host sample.
    // The way back up must take as long as the way down.
    EXPECT_NEAR (switchedAt, 192, 1);
    EXPECT_NEAR (backAtFullAt - switchedAt, 192, 1);
}

TEST (ModeFade, aModeChangeUndoneWithinTheFadeNeverSwitches)
{
    Engine fixture;
    fixture.runSilence (16);
    fixture.set (mode, 1.0f);
    // 100 host samples are 400 of the 768 steps, which leaves the gain near 0.48: well into the
    // fade, but short of the zero at which the mode would switch.
    fixture.runSilence (100);
    const double lowest = fixture.probe.fade().gain();
    EXPECT_LT (lowest, 0.5);

    fixture.set (mode, 0.0f);
    // Going back up takes about 100 samples, so 300 are ample. The running mode is checked at each
    // of them, because a brief switch to the other mode and back would not show at the end.
    fixture.runSilence (300, [&] (int) { EXPECT_EQ (fixture.engine.runningMode(), Mode::bridge); });
    EXPECT_EQ (fixture.probe.fade().gain(), 1.0);
}

TEST (ModeFade, theModeIsRoundedHalfToEvenAndClamped)
{
    // Halves go to the even neighbour: 0.5 gives 0 and 1.5 gives 2. Values beyond the three modes
    // end at the nearest one, so 7 gives 2 and -3 gives 0; 1e9 checks that a very large value is
    // held to the range too.
    const std::pair<float, Mode> cases[] = { { 0.4f, Mode::bridge }, { 0.5f, Mode::bridge }, { 0.6f, Mode::rail }, { 1.49f, Mode::rail },
                                             { 1.5f, Mode::ship },   { 2.0f, Mode::ship },   { 7.0f, Mode::ship }, { -3.0f, Mode::bridge },
                                             { 2.5f, Mode::ship },   { 1e9f, Mode::ship } };
    for (const auto& [value, expected] : cases)
    {
        Engine fixture;
        fixture.runSilence (1);
        fixture.set (mode, value);
        // Setting a parameter only stores it. The fade is asked for the new mode when a block
        // starts, so it still reports the old one here.
        EXPECT_EQ (fixture.probe.fade().asked(), Mode::bridge) << "takes effect at the next block only";
        fixture.runSilence (1);
        EXPECT_EQ (fixture.probe.fade().asked(), expected) << "mode value " << value;
    }
}

TEST (EngineParameters, indicesOutsideTheSetAreIgnored)
{
    Engine reference, poked;
    // 7 is the first index past the end and -1 the last before the start. The smallest int catches
    // index arithmetic that only copes with values near the range. Matching output then shows that
    // no other parameter was changed.
    poked.engine.setParameter (7, 1.0f);
    poked.engine.setParameter (-1, 1.0f);
    poked.engine.setParameter (std::numeric_limits<int>::min(), 1.0f);

    auto a = signals::sine (2, 1024, 330.0, 48000.0, 0.5f);
    auto b = a;
    reference.process (a);
    poked.process (b);
    EXPECT_TRUE (signals::identical (a, b));
}

TEST (BiquadDesigners, haveTheCookbookResponses)
{
    const double rate = 192000.0;
    BiquadCoefficients f;

    // With a Q of sqrt(0.5) the gain at the corner is that same 0.7071, which is -3.0103 dB. The
    // high-pass below has the same corner value, with its silent end at 0 Hz and its unity end at
    // half the rate.
    f = designLowPass (rate, 1000.0, std::sqrt (0.5));
    EXPECT_NEAR (magnitude (f, 0.0, rate), 1.0, 1e-12);
    EXPECT_NEAR (toDb (magnitude (f, 1000.0, rate)), -3.0103, 1e-3);
    EXPECT_LT (magnitude (f, 20000.0, rate), 0.01);

    f = designHighPass (rate, 40.0, std::sqrt (0.5));
    EXPECT_NEAR (magnitude (f, 0.0, rate), 0.0, 1e-12);
    EXPECT_NEAR (toDb (magnitude (f, 40.0, rate)), -3.0103, 1e-3);
    EXPECT_NEAR (magnitude (f, rate / 2, rate), 1.0, 1e-9);

    // The full 7.5 dB is reached only at the centre frequency, and the gain at 0 Hz stays 1.
    f = designPeaking (rate, 1000.0, 0.62, 7.5);
    EXPECT_NEAR (toDb (magnitude (f, 1000.0, rate)), 7.5, 1e-9);
    EXPECT_NEAR (magnitude (f, 0.0, rate), 1.0, 1e-9);

    // A shelf has its full gain at one end, unity at the other and half the decibels at its
    // corner: -3.5 of -7 here, and 5.5 of 11 for the high shelf.
    f = designLowShelf (rate, 220.0, -7.0);
    EXPECT_NEAR (toDb (magnitude (f, 0.0, rate)), -7.0, 1e-9);
    EXPECT_NEAR (toDb (magnitude (f, 220.0, rate)), -3.5, 1e-6);
    EXPECT_NEAR (magnitude (f, rate / 2, rate), 1.0, 1e-9);

    f = designHighShelf (rate, 3000.0, 11.0);
    EXPECT_NEAR (magnitude (f, 0.0, rate), 1.0, 1e-9);
    EXPECT_NEAR (toDb (magnitude (f, 3000.0, rate)), 5.5, 1e-6);
    EXPECT_NEAR (toDb (magnitude (f, rate / 2, rate)), 11.0, 1e-9);

    // At 0 dB a shelf is flat: the numerator equals the denominator.
    for (auto* design : { &designLowShelf, &designHighShelf })
    {
        f = (*design) (rate, 2800.0, 0.0);
        EXPECT_NEAR (f.b0, 1.0, 1e-15);
        EXPECT_NEAR (f.b1, f.a1, 1e-15);
        EXPECT_NEAR (f.b2, f.a2, 1e-15);
    }

    f = designPeaking (rate, 1000.0, 0.62, 0.0);
    EXPECT_NEAR (f.b0, 1.0, 1e-15);
    EXPECT_NEAR (f.b2, f.a2, 1e-15);
}

//==============================================================================
TEST (OversampledFrame, emptyBuffersLeaveTheEngineExactlyAsItWas)
{
    Engine reference, touched;
    auto history = signals::sine (2, 700, 200.0, 48000.0, 0.7f);
    auto historyCopy = history;
    reference.process (history);
    touched.process (historyCopy);

    // The mode change waits while the two empty buffers go through. If either counted as a block,
    // the fade would be asked for ship and the engines would part. Setting the mode back before
    // the next real block leaves nothing to pick up.
    touched.set (mode, 2.0f);
    // One buffer has samples but no channels, the other channels but no samples; each must return
    // before any parameter is read.
    juce::AudioBuffer<float> noChannels (0, 64), noSamples (2, 0);
    touched.process (noChannels);
    touched.process (noSamples);
    EXPECT_EQ (touched.probe.fade().asked(), Mode::bridge);
    touched.set (mode, 0.0f);

    auto a = signals::sine (2, 1500, 300.0, 48000.0, 0.6f);
    auto b = a;
    reference.process (a);
    touched.process (b);
    EXPECT_TRUE (signals::identical (a, b));
}

TEST (OversampledFrame, onlyTheFirstTwoChannelsAreProcessedAndMonoUsesChannelZero)
{
    // The channels share the supply, so channel 0 alone matches stereo only when both channels
    // carry the same signal.
    const auto sameOnEveryChannel = [] (int numChannels) {
        return signals::make (numChannels, 2048, [] (int, int i) { return 0.5f * (float) std::sin (0.0288 * i); });
    };
    Engine stereo, mono, threeChannels;

    auto monoBuffer = sameOnEveryChannel (1);
    const auto monoInput = monoBuffer;
    mono.process (monoBuffer);
    EXPECT_FALSE (signals::identical (monoBuffer, monoInput));

    auto three = sameOnEveryChannel (3);
    const auto threeInput = three;
    threeChannels.process (three);
    auto two = sameOnEveryChannel (2);
    stereo.process (two);

    for (int i = 0; i < 2048; ++i)
    {
        // The third channel must come out as it went in, while the first two match a plain stereo
        // run exactly.
        ASSERT_EQ (three.getSample (2, i), threeInput.getSample (2, i));
        ASSERT_EQ (three.getSample (0, i), two.getSample (0, i));
        ASSERT_EQ (three.getSample (1, i), two.getSample (1, i));
        ASSERT_EQ (monoBuffer.getSample (0, i), two.getSample (0, i)) << "mono runs channel 0 alone";
    }
}

TEST (OversampledFrame, aLongBlockEqualsTheSameAudioInSubBlockSizedCalls)
{
    Engine whole, split;
    auto all = signals::sine (2, 1000, 150.0, 48000.0, 0.8f);
    // 512 is the size the fixture prepares, so the long call has to split the 1000 samples into
    // 512 and 488 by itself. Bit equality requires that nothing is reset or refreshed differently
    // at that seam.
    auto first = juce::AudioBuffer<float> (2, 512), second = juce::AudioBuffer<float> (2, 488);
    for (int channel = 0; channel < 2; ++channel)
    {
        first.copyFrom (channel, 0, all, channel, 0, 512);
        second.copyFrom (channel, 0, all, channel, 512, 488);
    }

    whole.process (all);
    split.process (first);
    split.process (second);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (all.getSample (channel, i), i < 512 ? first.getSample (channel, i) : second.getSample (channel, i - 512));
}

TEST (OutputStage, everyOversampledSampleIsClampedToEight)
{
    for (const float modeValue : { 0.0f, 1.0f, 2.0f })
    {
        Engine fixture;
        fixture.set (boiler, 1.0f);
        fixture.set (draft, 1.0f);
        fixture.set (volume, 1.0f);
        fixture.set (mode, modeValue);
        // Prepared after the settings so that the chosen mode runs at once. The single silent
        // sample that follows is the first block, at which the knobs snap; only then is the loud
        // signal sent straight in at the oversampled rate.
        fixture.engine.prepare (48000.0, 512);
        fixture.runSilence (1);

        std::vector<float> left (8192), right (8192);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 50.0f * static_cast<float> (std::sin (6.283185307179586 * 110.0 * static_cast<double> (i) / 192000.0));
            // A square wave that flips every 200 samples, far above any normal level, next to a
            // sine of amplitude 50 on the left.
            right[i] = (i / 200) % 2 == 0 ? 30.0f : -30.0f;
        }
        fixture.probe.runOversampled (left, right, 2);

        float peak = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
        // The first check is the limit itself. The second makes sure the signal got that far,
        // since a quiet output would pass the first without testing the clamp.
        EXPECT_LE (peak, 8.0f) << "mode " << modeValue;
        EXPECT_EQ (peak, 8.0f) << "hot enough to reach the clamp";
    }
}

namespace
{
    // Puts the same clamp inside a function that carries the wide-target macro, so the cases below
    // run through it both directly and in this form.
    CINDERHAUL_WIDE_TARGET_FLATTENED Double2 clampAsTheWideLoopComputesIt (Double2 x) noexcept { return clamp (x, -8.0, 8.0); }
}

TEST (OutputStage, theClampLimitsBothWaysAndLetsANaNThroughSoThatAFaultShows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
    const struct { double in, out; } cases[] = {
        { 10.0, 8.0 }, { -9.5, -8.0 }, { 8.0, 8.0 }, { -8.0, -8.0 }, { 7.25, 7.25 }, { -0.0, -0.0 },
        { infinity, 8.0 }, { -infinity, -8.0 }, { nan, nan },
    };
    for (const auto& testCase : cases)
        for (const double out : { clamp (Double2 (testCase.in, 0.0), -8.0, 8.0).first(),
                                  clampAsTheWideLoopComputesIt (Double2 (0.0, testCase.in)).second() })
        {
            // NaN never equals itself, so it needs a check of its own. The order of the
            // comparisons inside a clamp decides whether NaN passes or turns into a limit, and
            // here it has to pass.
            if (std::isnan (testCase.out))
                EXPECT_TRUE (std::isnan (out)) << testCase.in;
            else
                EXPECT_EQ (out, testCase.out) << testCase.in;
        }
}

TEST (OutputStage, theDownSamplerCanRingTheClampedSignalNoFurtherThanTheStatedBound)
{
    // The most a signal within +-8 at the oversampled rate can come out at, once down-sampled as
    // the engine does it at each factor: 8 times the summed magnitudes of the response to an
    // impulse at each of the oversampled positions within a host sample.
    constexpr int hostSamples = 4096;
    double worstOfAll = 0.0;
    for (int stages = 2; stages <= 5; ++stages)
    {
        double responseMagnitude = 0.0;
        // At 2 stages there are 4 positions, at 5 stages 32. Each gets a new oversampler, so no
        // ringing from the previous impulse is added to the sum.
        for (int position = 0; position < 1 << stages; ++position)
        {
            juce::dsp::Oversampling<float> oversampler (1, static_cast<size_t> (stages), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
            oversampler.initProcessing (hostSamples);
            juce::AudioBuffer<float> host (1, hostSamples);
            host.clear();
            juce::dsp::AudioBlock<float> block (host);
            // Up-sampling silence is only the way to get at the oversampler's internal block. The
            // impulse is written there, and the down-sampler then reads it.
            auto oversampled = oversampler.processSamplesUp (block);
            oversampled.clear();
            oversampled.setSample (0, position, 1.0f);
            oversampler.processSamplesDown (block);
            for (int i = 0; i < hostSamples; ++i)
                responseMagnitude += std::abs (static_cast<double> (host.getSample (0, i)));
        }

        // The worst input has 8 at every position with the sign that makes each term add up, which
        // gives 8 times the sum of the magnitudes.
        const auto worstCase = 8.0 * responseMagnitude;
        std::cout << "at " << (1 << stages) << "x the down-sampler can ring a +-8 signal out to " << worstCase << std::endl;
        EXPECT_LE (worstCase, CaldrithCinderhaulDSP::hostOutputBound) << (1 << stages) << "x";
        worstOfAll = std::max (worstOfAll, worstCase);
    }
    // Holds the bound from the other side: it must lie within 0.5 of the worst factor's result, so
    // raising it freely fails too.
    EXPECT_GT (worstOfAll, CaldrithCinderhaulDSP::hostOutputBound - 0.5) << "the stated bound is needlessly loose";
}

namespace
{
    /** Runs JUCE's oversampler and ours side by side on the same blocks; every sample must match. */
    void expectJucesSamplesBitForBit (int stages, bool setLater)
    {
        juce::dsp::Oversampling<float> juces (2, static_cast<size_t> (stages), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        // The late variant is made and prepared with the fewest stages and then raised, so the
        // buffers and filters for the added stages must be ready without another prepare.
        StereoOversampler ours (setLater ? StereoOversampler::fewestStages : stages);
        constexpr int maxBlockSize = 512;
        juces.initProcessing (maxBlockSize);
        ours.prepare (maxBlockSize);
        if (setLater)
            ours.setStageCount (stages);
        ASSERT_EQ (ours.factor(), 1 << stages);

        // A fixed seed for each stage count, so a failure comes back at the same block and sample.
        std::mt19937 random (5 + static_cast<unsigned> (stages));
        std::uniform_int_distribution<int> lengths (1, maxBlockSize), channelCounts (1, 2);
        std::uniform_real_distribution<float> noise (-1.5f, 1.5f);
        for (int block = 0; block < 400; ++block)
        {
            // The first 40 blocks are all stereo, which gives both channels some filter history
            // before mono blocks begin to turn up among them.
            const int length = lengths (random), numChannels = block < 40 ? 2 : channelCounts (random);
            juce::AudioBuffer<float> a (numChannels, length), b (numChannels, length);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    a.setSample (channel, i, noise (random) * (block % 7 == 0 ? 1e-9f : 1.0f));   // tiny blocks reach the filters' snap to zero
            b.makeCopyOf (a);
            juce::dsp::AudioBlock<float> blockA (a), blockB (b);
            auto upA = juces.processSamplesUp (blockA);
            auto upB = ours.processSamplesUp (blockB);
            for (int channel = 0; channel < numChannels; ++channel)
                for (size_t i = 0; i < upA.getNumSamples(); ++i)
                {
                    ASSERT_EQ (upA.getSample (channel, static_cast<int> (i)), upB.getSample (channel, static_cast<int> (i)))
                        << "up, block " << block << ", channel " << channel << ", sample " << i;
                    // A bend like an engine's distortion, written to both blocks. The way down
                    // thus starts from equal samples that are no longer just what the way up
                    // produced.
                    const float changed = std::tanh (3.0f * upA.getSample (channel, static_cast<int> (i)));
                    upA.setSample (channel, static_cast<int> (i), changed);
                    upB.setSample (channel, static_cast<int> (i), changed);
                }
            juces.processSamplesDown (blockA);
            ours.processSamplesDown (blockB);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << "down, block " << block << ", channel " << channel << ", sample " << i;
        }
    }
}

TEST (StereoOversampler, givesJucesSamplesBitForBitWithEveryNumberOfStages)
{
    // The shipped engine's oversampler must be JUCE's with as many stages, sample for sample, in
    // both directions: stereo and mono blocks of every length (a mono block leaves the second
    // channel's filters as they were), with the oversampled signal changed in between as an engine
    // changes it. One made for two stages and then set to more must be that too.
    for (int stages = StereoOversampler::fewestStages; stages <= StereoOversampler::mostStages; ++stages)
        for (const bool setLater : { false, true })
        {
            SCOPED_TRACE (testing::Message() << stages << " stages" << (setLater ? ", set after prepare" : ""));
            expectJucesSamplesBitForBit (stages, setLater);
        }
}

TEST (StereoOversampler, statesJucesLatencyForEveryNumberOfStages)
{
    for (int stages = StereoOversampler::fewestStages; stages <= StereoOversampler::mostStages; ++stages)
    {
        // Neither oversampler is prepared here, so the latency has to follow from the stage count
        // alone. The static function must agree as well, for callers that have no oversampler at
        // hand.
        const juce::dsp::Oversampling<float> juces (2, static_cast<size_t> (stages), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        StereoOversampler ours (stages);
        EXPECT_EQ (ours.factor(), 1 << stages);
        EXPECT_EQ (ours.latencyInSamples(), juces.getLatencyInSamples()) << stages << " stages";
        EXPECT_EQ (StereoOversampler::latencyWith (stages), juces.getLatencyInSamples()) << stages << " stages";
    }
}

TEST (OversampledFrame, nonFiniteInputIsTakenAsSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const float badSample : bad)
    {
        Engine poisoned, clean;
        auto block = signals::sine (2, 256, 220.0, 48000.0, 0.5f);
        auto zeroed = block;
        // An early sample, two neighbours and the last sample of the block, on both channels. The
        // clean engine gets zeros in the same places.
        for (const int i : { 3, 100, 101, 255 })
        {
            block.setSample (0, i, badSample);
            block.setSample (1, i, badSample);
            zeroed.setSample (0, i, 0.0f);
            zeroed.setSample (1, i, 0.0f);
        }

        poisoned.process (block);
        clean.process (zeroed);
        EXPECT_TRUE (signals::identical (block, zeroed)) << badSample;

        // A NaN kept in a filter or in the supply would spoil everything after it, so the next
        // 4096 samples have to match as well. The last check rules out a match between two silent
        // outputs.
        auto after = signals::sine (2, 4096, 220.0, 48000.0, 0.5f, 256);
        auto afterClean = after;
        poisoned.process (after);
        clean.process (afterClean);
        EXPECT_TRUE (signals::identical (after, afterClean)) << badSample;
        EXPECT_GT (signals::maxAbs (after, 0, 2048), 0.01f);
    }
}

TEST (OversampledFrame, aHugeInputSampleIsHeldTo64SoThePedalSoonPlaysNormallyAgain)
{
    // Far too large, the most negative float, and 65, which is just over the limit.
    for (const float hugeSample : { 1.0e30f, -std::numeric_limits<float>::max(), 65.0f })
    {
        SCOPED_TRACE (hugeSample);
        Engine flooded, held;
        auto block = signals::sine (2, 256, 220.0, 48000.0, 0.5f);
        auto atTheLimit = block;
        for (const int i : { 3, 100, 101, 102, 103, 255 })
            for (int channel = 0; channel < 2; ++channel)
            {
                block.setSample (channel, i, hugeSample);
                // Keeps the sign: the negative value is held to -64 and the others to 64.
                atTheLimit.setSample (channel, i, std::copysign (64.0f, hugeSample));
            }
        flooded.process (block);
        held.process (atTheLimit);
        EXPECT_TRUE (signals::identical (block, atTheLimit));

        // 50 ms later the sine comes through at its usual level, not pinned at the clamp.
        auto after = signals::sine (2, 2400, 220.0, 48000.0, 0.5f, 256);
        flooded.process (after);
        // Measures samples 1200 to 2399, the second half of the block. The peak-to-peak range
        // shows that the sine is moving, and the larger of the two extremes that it stays well
        // below the clamp at 8.
        const auto range = after.findMinMax (0, 1200, 1200);
        EXPECT_GT (range.getLength(), 0.1f);
        EXPECT_LT (std::max (-range.getStart(), range.getEnd()), 4.0f);
    }
}

//==============================================================================
TEST (OutputStage, aConstantInputDecaysToZero)
{
    for (const float modeValue : { 0.0f, 1.0f, 2.0f })
    {
        Engine fixture;
        fixture.set (mode, modeValue);
        // Full draft adds the clean signal to the output, so the constant has to be removed from
        // that path too and not only from the circuit.
        fixture.set (draft, 1.0f);
        fixture.engine.prepare (48000.0, 512);
        // Two seconds at 48 kHz, so even a slow high-pass has time to settle before the last 6000
        // samples are measured.
        auto dc = signals::make (2, 96000, [] (int, int) { return 0.5f; });
        fixture.process (dc);
        EXPECT_LT (signals::maxAbs (dc, 0, 90000), 1e-3f) << "mode " << modeValue;
        EXPECT_LT (signals::maxAbs (dc, 1, 90000), 1e-3f) << "mode " << modeValue;
    }
}

TEST (OutputStage, theDraftBlendsTheCleanSignalIn)
{
    // Bridge's circuit does not depend on the draft, so the difference of the two outputs is the
    // clean blend alone: 0.7 of the input at full draft, nothing at draft 0.
    Engine dry, wet;
    dry.set (draft, 0.0f);
    wet.set (draft, 1.0f);
    dry.engine.prepare (48000.0, 512);
    wet.engine.prepare (48000.0, 512);

    auto input = signals::sine (1, 24000, 1000.0, 48000.0, 0.01f);
    auto dryOut = input, wetOut = input;
    dry.process (dryOut);
    wet.process (wetOut);

    float differencePeak = 0.0f;
    // Skips the first quarter of a second, in which the filters settle. The peak should then be
    // 0.7 * 0.01 = 0.007, give or take 2 percent.
    for (int i = 12000; i < 24000; ++i)
        differencePeak = std::max (differencePeak, std::abs (wetOut.getSample (0, i) - dryOut.getSample (0, i)));
    EXPECT_NEAR (differencePeak, 0.7f * 0.01f, 0.7f * 0.01f * 0.02f);
}

TEST (OutputStage, volumeZeroIsSilentAndHalfIsUnity)
{
    auto run = [] (float volumeValue) {
        Engine fixture;
        // Set before prepare so that the first block snaps to it. A glide from the default volume
        // would let sound through at the start, and the exact zero asked for below would fail.
        fixture.set (volume, volumeValue);
        fixture.engine.prepare (48000.0, 512);
        auto buffer = signals::sine (2, 4800, 440.0, 48000.0, 0.05f);
        fixture.process (buffer);
        return buffer;
    };

    const auto silent = run (0.0f);
    EXPECT_EQ (signals::maxAbs (silent, 0), 0.0f);
    EXPECT_EQ (signals::maxAbs (silent, 1), 0.0f);

    const auto unity = run (0.5f), full = run (1.0f);
    EXPECT_GT (signals::maxAbs (unity, 0), 0.01f);
    // The gains are 4 and 1, so the ratio must hold at every sample. It would not if the volume
    // acted ahead of the distortion, where a louder signal would be bent more.
    for (int i = 0; i < 4800; ++i)
        ASSERT_NEAR (full.getSample (0, i), 4.0f * unity.getSample (0, i), 1e-5f);
}
