#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <iostream>
#include <random>

// How late the pedal really plays, against the latency it reports, with its own engine.
//
// Where a sound comes out is taken as the centre of its energy, sum (n y[n]^2) / sum (y[n]^2), for
// a burst of a 2 kHz tone under a Gaussian swell half a millisecond wide, centred on a sample.
// Through a linear path that centre moves by the path's group delay, averaged over the burst's
// band (about 1.3 to 2.7 kHz: nothing near the top of the band, and nothing near DC for the low
// cuts to smear). A lone impulse or a step would not do: the oversampler's half-band filters ring
// near the top of the band for many samples, and that ringing drags a peak, an onset or an energy
// centre with it (an impulse's energy centre comes out almost 8 samples late through the
// oversampler alone, against its 4.4 at a guitar's frequencies).
//
// Switched in, the circuits' own filters delay a guitar's frequencies by several samples more,
// differently in every mode and at every setting, as the filters of any pedal do: that is part of
// the sound, and no latency report could cover it. In Bridge the draft does nothing but blend the
// clean signal back in, so the difference between two pedals set alike but for the draft is that
// clean signal alone, a linear path: the input's conditioning (12 Hz low cut, 18 kHz low-pass),
// the blend, the output's 15 Hz low cut and the volume, between the up- and the down-sampler. Its
// delay is the oversampler's plus those filters', and any delay of the engine's own (a stage of
// the per-sample loop out of step, a sub-block handed over late) adds to it.
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double burstFrequency = 2000.0;   // Hz
    constexpr double burstWidth = 0.0005;       // s: the swell's standard deviation
    constexpr float burstPeak = 0.05f;
    constexpr int blockSize = 512;

    float burstSample (int n, int centre, double rate)
    {
        const double t = (n - centre) / rate;
        return burstPeak * static_cast<float> (std::exp (-0.5 * t * t / (burstWidth * burstWidth)) * std::sin (twoPi * burstFrequency * t));
    }

    /** Where the energy of samples `from` to `to` of a signal is centred. */
    double energyCentre (const std::vector<float>& signal, int from, int to)
    {
        double moment = 0.0, energy = 0.0;
        for (int n = from; n < to; ++n)
        {
            const double power = static_cast<double> (signal[static_cast<size_t> (n)]) * signal[static_cast<size_t> (n)];
            moment += n * power;
            energy += power;
        }
        return moment / energy;
    }

    double energyOf (const std::vector<float>& signal, int from, int to)
    {
        double energy = 0.0;
        for (int n = from; n < to; ++n)
            energy += static_cast<double> (signal[static_cast<size_t> (n)]) * signal[static_cast<size_t> (n)];
        return energy;
    }

    /** The group delay in samples at `frequency` of a filter whose response is given. */
    double groupDelay (const std::function<std::complex<double> (double)>& response, double frequency, double rate)
    {
        const double step = 1e-3 * frequency;
        return -std::arg (response (frequency + step) / response (frequency - step)) / (twoPi * 2.0 * step / rate);
    }

    /** A one-pole low-pass with its corner at `corner`, y += (x - y) (1 - e^(-2 pi corner / rate)). */
    std::complex<double> onePoleLowPass (double corner, double rate, double frequency)
    {
        const double coefficient = 1.0 - std::exp (-twoPi * corner / rate);
        return coefficient / (1.0 - (1.0 - coefficient) * std::polar (1.0, -twoPi * frequency / rate));
    }

    /** How far the clean path's own filters, which run at four times the host rate, delay the burst,
        in host samples: the 18 kHz low-pass, and the 12 Hz and 15 Hz low cuts (the input less its
        one-pole low-pass). */
    double cleanFiltersDelay (double hostRate)
    {
        const double rate = 4.0 * hostRate;
        const auto lowPass = [rate] (double f) { return onePoleLowPass (18000.0, rate, f); };
        const auto lowCut = [rate] (double corner) {
            return [rate, corner] (double f) { return 1.0 - onePoleLowPass (corner, rate, f); };
        };
        return (groupDelay (lowPass, burstFrequency, rate) + groupDelay (lowCut (12.0), burstFrequency, rate)
                + groupDelay (lowCut (15.0), burstFrequency, rate))
               / 4.0;
    }

    /** How far JUCE's own oversampler, built as the engine's is described (two halving stages of
        polyphase IIR half-band filters at their best quality, no delay added to round its latency),
        delays the burst there and back, in host samples: the ruler the pedal is held to. */
    double oversamplerDelay (double rate)
    {
        const int length = static_cast<int> (0.1 * rate), centre = length / 2;
        juce::AudioBuffer<float> buffer (2, length);
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < length; ++n)
                buffer.setSample (channel, n, burstSample (n, centre, rate));

        juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampler.initProcessing (static_cast<size_t> (length));
        juce::dsp::AudioBlock<float> block (buffer);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);

        const std::vector<float> out (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
        return energyCentre (out, 0, length) - centre;
    }

    enum class Way { in, out, bypassed };

    /** From `from` on (in samples), the pedal is played this way, until the next change. */
    struct Stretch
    {
        int from;
        Way way;
    };

    /** Plays a stereo stream through the processor in blocks of changing sizes, each cut where the
        way it is played changes, and returns what came out. */
    std::array<std::vector<float>, 2> play (PedalPluginProcessor& processor, const std::array<std::vector<float>, 2>& input,
                                            const std::vector<Stretch>& stretches)
    {
        const int length = static_cast<int> (input[0].size());
        std::array<std::vector<float>, 2> output { std::vector<float> (input[0].size()), std::vector<float> (input[1].size()) };
        const int blockSizes[] = { blockSize, 17, 256, 1, 300, 64 };
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        size_t stretch = 0, nextSize = 0;
        for (int start = 0; start < length;)
        {
            while (stretch + 1 < stretches.size() && stretches[stretch + 1].from <= start)
                ++stretch;
            const int stretchEnd = stretch + 1 < stretches.size() ? stretches[stretch + 1].from : length;
            const int blockLength = std::min ({ blockSizes[nextSize++ % std::size (blockSizes)], stretchEnd - start, length - start });

            buffer.setSize (2, blockLength, false, false, true);
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, input[static_cast<size_t> (channel)].data() + start, blockLength);

            const Way way = stretches[stretch].way;
            processor.valueTreeState.getParameter ("active")->setValueNotifyingHost (way == Way::out ? 0.0f : 1.0f);
            if (way == Way::bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                std::copy (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + blockLength,
                           output[static_cast<size_t> (channel)].begin() + start);
            start += blockLength;
        }
        return output;
    }

    /** The pedal at `rate` in Bridge, its draft (the clean blend) at `draft`, every other control at
        its default. */
    std::unique_ptr<PedalPluginProcessor> bridgePedal (double rate, float draft)
    {
        auto processor = std::make_unique<PedalPluginProcessor> (makeCaldrithCinderhaulDefinition());
        processor->valueTreeState.getParameter ("draft")->setValueNotifyingHost (draft);
        processor->prepareToPlay (rate, blockSize);
        return processor;
    }

    /** The clean signal alone, as two pedals differing only in the draft play it. */
    std::vector<float> cleanSignalOf (double rate, const std::array<std::vector<float>, 2>& input, const std::vector<Stretch>& stretches)
    {
        const auto withBlend = bridgePedal (rate, 1.0f), without = bridgePedal (rate, 0.0f);
        const auto a = play (*withBlend, input, stretches), b = play (*without, input, stretches);
        std::vector<float> difference (a[0].size());
        for (size_t n = 0; n < difference.size(); ++n)
            difference[n] = a[0][n] - b[0][n];
        return difference;
    }

    std::array<std::vector<float>, 2> burstsAt (const std::vector<int>& centres, int length, double rate)
    {
        std::array<std::vector<float>, 2> input { std::vector<float> (static_cast<size_t> (length)), {} };
        for (int n = 0; n < length; ++n)
            for (const int centre : centres)
                input[0][static_cast<size_t> (n)] += burstSample (n, centre, rate);
        input[1] = input[0];
        return input;
    }
}

TEST (ProcessorLatency, switchedOutOrBypassedTheRealPedalPlaysEverySampleLateByExactlyTheReportedLatency)
{
    // A lone impulse on one channel, noise on the other.
    constexpr int length = 6000, impulseAt = 1000;
    std::array<std::vector<float>, 2> input { std::vector<float> (length, 0.0f), std::vector<float> (length) };
    input[0][impulseAt] = 1.0f;
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (auto& sample : input[1])
        sample = noise (random);

    for (const auto way : { Way::out, Way::bypassed })
    {
        SCOPED_TRACE (way == Way::out ? "switched out" : "bypassed by the host");
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        processor.prepareToPlay (48000.0, blockSize);
        const int latency = processor.getLatencySamples();
        ASSERT_GT (latency, 0);

        const auto output = play (processor, input, { { 0, way } });
        for (size_t channel = 0; channel < 2; ++channel)
            for (int n = 0; n < length; ++n)
                ASSERT_EQ (output[channel][static_cast<size_t> (n)], n < latency ? 0.0f : input[channel][static_cast<size_t> (n - latency)])
                    << "channel " << channel << ", sample " << n;
        EXPECT_EQ (output[0][static_cast<size_t> (impulseAt + latency)], 1.0f);
    }
}

TEST (ProcessorLatency, switchedInTheEngineAddsNoDelayToTheOversamplersWhichTheReportRoundsToTheNearestSample)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int length = static_cast<int> (0.3 * rate), centre = length / 3;
        const auto input = burstsAt ({ centre }, length, rate);
        const auto clean = cleanSignalOf (rate, input, { { 0, Way::in } });

        // It is the clean blend (0.7 of the input at full draft, unity volume), not something else.
        EXPECT_NEAR (std::sqrt (energyOf (clean, 0, length) / energyOf (input[0], 0, length)), 0.7, 0.01);

        const double delay = energyCentre (clean, 0, length) - centre;
        const double oversampler = oversamplerDelay (rate), filters = cleanFiltersDelay (rate);
        std::cout << rate << " Hz: the clean sound comes out " << delay << " samples late: the oversampler's "
                  << oversampler << " and its own filters' " << filters << std::endl;
        EXPECT_NEAR (delay, oversampler + filters, 0.02) << "a tenth of an oversampled sample";

        // The report covers the oversampler, to the nearest sample; the filters' part is a fixed
        // time (the 18 kHz low-pass's, about 9 microseconds), part of the sound like the circuits'
        // own, and more samples the higher the rate. So a host that lines the track up by the
        // report hears the clean sound late by less than half a sample plus that, never early.
        const int reported = bridgePedal (rate, 0.3f)->getLatencySamples();
        EXPECT_LE (std::abs (oversampler - reported), 0.5) << "oversampler " << oversampler << ", reported " << reported;
        EXPECT_GT (delay, reported);
    }
}

TEST (ProcessorLatency, aBurstComesOutInTheSamePlaceBeforeAndAfterThePedalIsStampedOffAndOnAgain)
{
    // In, out by the foot switch, in, out by the host's bypass, in: a burst in each stretch, well
    // inside it. The switch changes in silence, between the bursts.
    constexpr double rate = 48000.0;
    const int second = static_cast<int> (rate);
    const int length = 5 * second / 2;
    const std::vector<int> centres { second / 4, 3 * second / 4, 5 * second / 4, 7 * second / 4, 9 * second / 4 };
    const std::vector<Stretch> stretches { { 0, Way::in }, { second / 2, Way::out }, { second, Way::in },
                                           { 3 * second / 2, Way::bypassed }, { 2 * second, Way::in } };
    const auto input = burstsAt (centres, length, rate);

    const auto clean = cleanSignalOf (rate, input, stretches);
    const auto heard = play (*bridgePedal (rate, 0.3f), input, stretches);
    const int latency = bridgePedal (rate, 0.3f)->getLatencySamples();
    const double expected = oversamplerDelay (rate) + cleanFiltersDelay (rate);

    for (size_t k = 0; k < stretches.size(); ++k)
    {
        SCOPED_TRACE (testing::Message() << "stretch " << k);
        const int from = stretches[k].from, to = k + 1 < stretches.size() ? stretches[k + 1].from : length;
        if (stretches[k].way == Way::in)
        {
            EXPECT_NEAR (energyCentre (clean, from, to) - centres[k], expected, 0.02);
        }
        else
        {
            // Every sample of the stretch, from the first on, is the input as it came in a latency
            // earlier: the last ones heard switched in included, none lost and none repeated.
            for (int n = from; n < to; ++n)
                ASSERT_EQ (heard[0][static_cast<size_t> (n)], input[0][static_cast<size_t> (n - latency)]) << "sample " << n;
            EXPECT_NEAR (energyCentre (heard[0], from, to) - centres[k], latency, 1e-6);
        }
    }
}
