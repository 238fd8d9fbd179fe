/*
 * Keeps recent audio in one ring per channel and can hand back what came in a set number of
 * samples ago. Both block calls end in one shared loop, which differs only in whether it writes
 * outputs, so the history runs on whichever is used. Until the ring has been sized, blocks pass
 * untouched.
 */
#include "DryDelay.h"

#include <algorithm>

void DryDelay::prepare (int numChannels, int longestDelaySamples, int latencySamples)
{
    capacity = std::max (longestDelaySamples, 0);
    delay = std::clamp (latencySamples, 0, capacity);
    channelsHeld = std::max (numChannels, 0);
    writePosition = 0;
    history.assign (static_cast<size_t> (capacity * channelsHeld), 0.0f);
}

void DryDelay::setDelay (int latencySamples) noexcept
{
    delay = std::clamp (latencySamples, 0, capacity);
}

void DryDelay::listen (const juce::AudioBuffer<float>& buffer) noexcept
{
    run (buffer.getArrayOfReadPointers(), nullptr, buffer.getNumChannels(), buffer.getNumSamples());
}

void DryDelay::playDelayed (juce::AudioBuffer<float>& buffer) noexcept
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    run (channels, channels, buffer.getNumChannels(), buffer.getNumSamples());
}

void DryDelay::run (const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept
{
    if (capacity == 0 || numSamples <= 0)
        return;

    // The ring always holds the last `capacity` samples; the output reads `delay` of them back.
    const int channelsRun = std::min (numChannels, channelsHeld);
    for (int channel = 0; channel < channelsRun; ++channel)
    {
        float* const ring = history.data() + channel * capacity;
        const float* const in = inputs[channel];
        float* const out = outputs != nullptr ? outputs[channel] : nullptr;
        int position = writePosition;
        // A delay no longer than the ring needs one wrap at most: with capacity 8, position 1 and
        // delay 3 this is 1 - 3 + 8 = 6.
        int readPosition = position - delay + (position < delay ? capacity : 0);
        for (int i = 0; i < numSamples; ++i)
        {
            const float incoming = in[i];
            if (out != nullptr)
                out[i] = delay == 0 ? incoming : ring[readPosition];   // read first: at the full delay both are one slot
            ring[position] = incoming;
            if (++position == capacity)
                position = 0;
            if (++readPosition == capacity)
                readPosition = 0;
        }
    }
    // Moves once, after the loop, since each channel starts from the same position. From 6 in a
    // ring of 8, 20 samples give (6 + 4) % 8 = 2.
    writePosition = (writePosition + numSamples % capacity) % capacity;
}
