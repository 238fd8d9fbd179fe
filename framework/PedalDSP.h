#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The seam between the generic pedal framework and one pedal's sound engine.

    The processor creates one engine through the definition's factory, prepares it when the host
    prepares playback, hands it every parameter's real value by index before each block and lets
    it process the host buffer in place. `prepare` and `getLatencySamples` run on the host's
    set-up thread; `setParameter` and `process` on the audio thread, where they must not
    allocate, lock or wait. */
class PedalDSP
{
public:
    virtual ~PedalDSP() = default;

    /** Allocates and resets everything; the only reset an engine has. */
    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    /** Stores a parameter's real value (knobs 0..1, a choice as its index, a switch as 0 or 1);
        it takes effect at the next `process` call. Indices the engine does not know are ignored. */
    virtual void setParameter (int index, float value) = 0;

    /** Processes the buffer in place, at most the channels the engine supports. */
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;

    /** Latency in host samples; valid as soon as `prepare` has returned. */
    virtual int getLatencySamples() = 0;
};
