#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

/** How a run of a host buffer (`numSamples` samples from `firstSample`) reaches an engine's
    per-sample code: at most its first two channels, cut into runs the oversampler was prepared
    for, each screened (a non-finite sample would stay in every filter until the next prepare, so
    it is taken as silence; a huge one, from a broken plug-in upstream, would hold the output at
    its clamp for a second while the filters forget it, so it is held to +-64, 36 dB over full
    scale, far past anything an instrument gives), up-sampled, handed to `run` as two channel
    pointers (the second null for mono) and a length in oversampled samples (`factor` to a host
    sample), and down-sampled back in place. Both engines share it, the reference with JUCE's
    oversampler and the shipped engine with StereoOversampler (the same arithmetic), so they hear
    exactly the same input. */
template <typename Oversampler, typename Run>
void runOversampled (juce::AudioBuffer<float>& buffer, int firstSample, int numSamples, Oversampler& oversampling, int maxBlockSize,
                     int factor, Run&& run)
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int end = firstSample + numSamples;
    for (int start = firstSample; start < end; start += maxBlockSize)
    {
        const int length = std::min (end - start, maxBlockSize);
        float* channels[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (numChannels > 1 ? 1 : 0, start) };

        constexpr float loudestInput = 64.0f;
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
            {
                const float sample = channels[channel][i];
                channels[channel][i] = std::isfinite (sample) ? std::clamp (sample, -loudestInput, loudestInput) : 0.0f;
            }

        juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (numChannels), 0, static_cast<size_t> (length));
        auto oversampled = oversampling.processSamplesUp (block);
        float* oversampledChannels[2] = { oversampled.getChannelPointer (0), numChannels > 1 ? oversampled.getChannelPointer (1) : nullptr };
        run (oversampledChannels, numChannels, length * factor);
        oversampling.processSamplesDown (block);
    }
}
