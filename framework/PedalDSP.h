#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What the framework asks of a pedal's sound: the one thing it does not know how to do itself.

    An engine gets its settings as plain numbers by position, never by name, so the framework can
    host any pedal whose definition lists its parameters in the engine's order. The host's set-up
    thread prepares it and asks its latency; the audio thread sets parameters and processes, and
    there an engine may not allocate, lock or wait. */
class PedalDSP
{
public:
    virtual ~PedalDSP() = default;

    /** Sizes everything for this rate and block size and clears all history: an engine resets
        nowhere else. */
    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    /** Remembers a setting for the next `process` call: a knob from 0 to 1, a choice by its
        position, a switch as 0 or 1. An unknown index changes nothing. */
    virtual void setParameter (int index, float value) = 0;

    /** Works on the buffer in place; channels beyond what the engine handles are left alone. */
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;

    /** How many host samples late the output comes, known once `prepare` has returned. */
    virtual int getLatencySamples() = 0;

    // An engine that runs oversampled may let the user choose how far. One that does not offers
    // no factors and ignores the rest.

    /** The oversampling factors offered, the one it starts at first; empty if there is no choice.
        Any thread but the audio thread (it allocates). */
    virtual std::vector<int> getOversamplingFactors() const { return {}; }

    /** Runs at this factor from now on; a factor not offered is ignored. On the audio thread
        between `process` calls, or on the set-up thread before `prepare`; never allocates. */
    virtual void setOversamplingFactor (int factor) { juce::ignoreUnused (factor); }

    /** How many host samples late the output comes at a factor offered. Set-up thread. */
    virtual int getLatencySamplesAt (int factor)
    {
        juce::ignoreUnused (factor);
        return getLatencySamples();
    }

    /** The latency the host was told, which may be more than the running factor's own: the output
        is then delayed by the rest, so that it never moves in time when the factor changes. On the
        audio thread between `process` calls, or before `prepare`; never allocates. */
    virtual void setLatencyToReport (int hostSamples) { juce::ignoreUnused (hostSamples); }
};
