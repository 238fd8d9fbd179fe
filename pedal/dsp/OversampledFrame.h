#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

/** How a host buffer reaches an engine's per-sample code: at most its first two channels, cut
    into runs the oversampler was prepared for, each screened for non-finite samples (one would
    stay in every filter until the next prepare, so it is taken as silence), up-sampled, handed to
    `run` as two channel pointers (the second null for mono) and a length in oversampled samples,
    and down-sampled back in place. Both engines share it, so they hear exactly the same input. */
template <typename Run>
void runOversampled (juce::AudioBuffer<float>& buffer, juce::dsp::Oversampling<float>& oversampling, int maxBlockSize, int factor,
                     Run&& run)
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int length = std::min (numSamples - start, maxBlockSize);
        float* channels[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (numChannels > 1 ? 1 : 0, start) };

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
                if (! std::isfinite (channels[channel][i]))
                    channels[channel][i] = 0.0f;

        juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (numChannels), 0, static_cast<size_t> (length));
        auto oversampled = oversampling.processSamplesUp (block);
        float* oversampledChannels[2] = { oversampled.getChannelPointer (0), numChannels > 1 ? oversampled.getChannelPointer (1) : nullptr };
        run (oversampledChannels, numChannels, length * factor);
        oversampling.processSamplesDown (block);
    }
}
