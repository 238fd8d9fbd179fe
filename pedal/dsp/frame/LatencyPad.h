#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>

/** A few host samples of delay after the engine, so that its output comes as late as the latency
    the host was told even at an oversampling factor whose filters are quicker than that. The
    factors' latencies differ by a sample or so; the pad holds up to `capacity`.

    `setDelay` starts from silence, so the engine changes it only while its output is held
    silent. Never allocates; a copy per sample while the delay is above 0. */
class LatencyPad
{
public:
    static constexpr int capacity = 8;

    int delay() const noexcept { return held; }

    void setDelay (int samples) noexcept
    {
        held = std::clamp (samples, 0, capacity);
        position = 0;
        for (auto& ring : rings)
            ring.fill (0.0f);
    }

    /** Delays the buffer's first one or two channels over `numSamples` from `firstSample`. */
    void run (juce::AudioBuffer<float>& buffer, int firstSample, int numSamples) noexcept
    {
        if (held == 0 || numSamples <= 0)
            return;
        const int numChannels = std::min (buffer.getNumChannels(), 2);
        int endPosition = position;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& ring = rings[static_cast<size_t> (channel)];
            float* const samples = buffer.getWritePointer (channel, firstSample);
            int at = position;
            for (int i = 0; i < numSamples; ++i)
            {
                const float incoming = samples[i];
                samples[i] = ring[static_cast<size_t> (at)];
                ring[static_cast<size_t> (at)] = incoming;
                if (++at == held)
                    at = 0;
            }
            endPosition = at;
        }
        position = endPosition;
    }

private:
    std::array<std::array<float, capacity>, 2> rings {};
    int held = 0;
    int position = 0;
};
