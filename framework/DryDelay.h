#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The audio as it came in, delayed by the pedal's reported latency. While the pedal is switched
    out (by its own switch or by the host's bypass) the output is this, so a host that lines tracks
    up by the latency keeps a switched-out pedal in time with the rest of the mix. It listens to
    every block, switched in or not, so switching out loses no sample and repeats none.

    The latency can change without a new `prepare` (the pedal's oversampling can be chosen while it
    plays), so the history is sized for the longest delay it may be asked for.

    `prepare` allocates; `setDelay`, `listen` and `playDelayed` do not. A few operations per
    sample. */
class DryDelay
{
public:
    /** Room for `numChannels` channels delayed by up to `longestDelaySamples`, all silent, and
        delayed by `latencySamples` for now. */
    void prepare (int numChannels, int longestDelaySamples, int latencySamples);

    /** From the next block on, what came in this many samples earlier (at most the longest
        prepared for). */
    void setDelay (int latencySamples) noexcept;

    /** Takes in a block that the engine is about to process, leaving it as it is. */
    void listen (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Takes in a block and replaces it by what came in `latencySamples` earlier. Channels beyond
        those prepared are left as they are. */
    void playDelayed (juce::AudioBuffer<float>& buffer) noexcept;

private:
    // Without outputs it only takes the block in.
    void run (const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept;

    int capacity = 0;
    int delay = 0;
    int channelsHeld = 0;
    int writePosition = 0;
    std::vector<float> history;   // channelsHeld rings of `capacity` samples each
};
