#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** Four times up and back down, in two halving stages of polyphase allpass half-band filters:
    the same filters and the same float arithmetic as juce::dsp::Oversampling<float> with
    filterHalfBandPolyphaseIIR at maximum quality (which the reference engine runs), sample for
    sample and bit for bit, but with both channels and both of a stage's allpass paths in one
    four-lane register, where JUCE runs each channel and each path on its own.

    The interface is the part of JUCE's that the engines use: `processSamplesUp` returns the
    oversampled block to work on in place, and `processSamplesDown` brings it back. Nothing here
    allocates after `prepare`. */
class StereoOversampler
{
public:
    static constexpr int factor = 4;

    StereoOversampler();

    /** Sizes the buffers for blocks of up to maxBlockSize host samples and clears the filters. */
    void prepare (int maxBlockSize);
    void reset() noexcept;

    /** The host block's one or two channels, up-sampled; valid until processSamplesDown. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    /** The oversampled block, as the engine left it, down-sampled into `output`. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    /** The filters' delay in host samples, as JUCE states it for the same filters. */
    float latencyInSamples() const noexcept { return latency; }

private:
    static constexpr int stageCount = 2;
    static constexpr int maxFiltersPerPath = 8;

    /** One halving stage's allpass cascade for one direction: the direct path's filters, and the
        delayed path's. Their states are kept per filter as four lanes: the first channel's and the
        second's on the direct path, then on the delayed path. */
    struct Cascade
    {
        int directCount = 0, delayedCount = 0;
        std::array<float, maxFiltersPerPath> direct {}, delayed {};
        std::array<std::array<float, 4>, maxFiltersPerPath> states {};   // [filter][lane]
        std::array<float, 2> downDelay {};                              // down only: the delayed path's last output, per channel

        void takeFrom (const typename juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& design);
        void clear() noexcept;
        void snapToZero() noexcept;
    };

    std::array<Cascade, stageCount> up, down;
    juce::AudioBuffer<float> halfway, full;   // twice and four times the host rate, two channels each
    int preparedBlockSize = 0;
    float latency = 0.0f;
};
