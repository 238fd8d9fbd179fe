#include "DryDelay.h"

#include <algorithm>

void DryDelay::prepare (int numChannels, int latencySamples)
{
    delay = std::max (latencySamples, 0);
    channelsHeld = std::max (numChannels, 0);
    writePosition = 0;
    history.assign (static_cast<size_t> (delay * channelsHeld), 0.0f);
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
    if (delay == 0 || numSamples <= 0)
        return;

    const int channelsRun = std::min (numChannels, channelsHeld);
    for (int channel = 0; channel < channelsRun; ++channel)
    {
        float* const ring = history.data() + channel * delay;
        const float* const in = inputs[channel];
        float* const out = outputs != nullptr ? outputs[channel] : nullptr;
        int position = writePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            const float incoming = in[i];
            if (out != nullptr)
                out[i] = ring[position];
            ring[position] = incoming;
            if (++position == delay)
                position = 0;
        }
    }
    writePosition = (writePosition + numSamples % delay) % delay;
}
