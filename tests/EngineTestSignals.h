/*
 * Builds test audio from a per-sample function and measures or compares the buffers that come
 * back. The functions hold no state: a caller that feeds an engine block by block passes the
 * running sample position itself, and so gets one unbroken wave across the calls.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

/** Small signal helpers shared by the engine tests. */
namespace signals
{
    inline juce::AudioBuffer<float> make (int numChannels, int numSamples, const std::function<float (int channel, int i)>& sample)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, sample (channel, i));
        return buffer;
    }

    /* Channel 1 runs 0.3 radians ahead of channel 0, so the two channels differ. With blocks of
       256, a startSample of 256 makes the second block begin right after sample 255 of the first. */
    inline juce::AudioBuffer<float> sine (int numChannels, int numSamples, double frequency, double rate, float amplitude,
                                          int startSample = 0)
    {
        return make (numChannels, numSamples, [=] (int channel, int i) {
            return amplitude * static_cast<float> (std::sin (6.283185307179586 * frequency * (i + startSample) / rate + 0.3 * channel));
        });
    }

    /* A NaN sample never raises the peak, because std::max keeps its first argument when the
       comparison fails; check for finite samples separately. The result is 0 when `from` is at or
       past the end. */
    inline float maxAbs (const juce::AudioBuffer<float>& buffer, int channel, int from = 0)
    {
        float peak = 0.0f;
        for (int i = from; i < buffer.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (buffer.getSample (channel, i)));
        return peak;
    }

    /* Compares bit patterns, not values: 0.0 and -0.0 count as different, while two NaNs with the
       same bits count as equal. */
    inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        /* Must come first: the loops below take their bounds from `a` and would otherwise read
           past a smaller `b`. */
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::memcmp (a.getReadPointer (channel) + i, b.getReadPointer (channel) + i, sizeof (float)) != 0)
                    return false;
        return true;
    }
}
