#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** Up and back down by 4, 8, 16 or 32, in two to five halving stages of polyphase allpass
    half-band filters: the same filters and the same float arithmetic as
    juce::dsp::Oversampling<float> with filterHalfBandPolyphaseIIR at maximum quality and as many
    stages (which the reference engine runs), sample for sample and bit for bit, but with both
    channels and both of a stage's allpass paths in one four-lane register, where JUCE runs each
    channel and each path on its own.

    A stage's filters depend only on its place in the chain, the first the steepest, whatever the
    number of stages; so one object holds all five and runs the first two to five of them.

    The interface is the part of JUCE's that the engines use: `processSamplesUp` returns the
    oversampled block to work on in place, and `processSamplesDown` brings it back. `prepare`
    sizes the buffers for every number of stages; nothing allocates after it, a change of the
    number of stages included. */
class StereoOversampler
{
public:
    static constexpr int fewestStages = 2, mostStages = 5;

    explicit StereoOversampler (int stages = fewestStages);

    /** Sizes the buffers of every stage for blocks of up to maxBlockSize host samples and clears
        the filters. */
    void prepare (int maxBlockSize);
    /** Clears every stage's filters. */
    void reset() noexcept;

    /** Runs this many stages from now on (outside 2 to 5 the number stays as it is). The stages
        that ran before go on where they were, at the same rates; the ones that join start from
        silence. */
    void setStageCount (int stages) noexcept;
    int stageCount() const noexcept { return stagesInUse; }
    int factor() const noexcept { return 1 << stagesInUse; }

    /** The host block's one or two channels, up-sampled; valid until processSamplesDown. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    /** The oversampled block, as the engine left it, down-sampled into `output`. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    /** The filters' delay in host samples with the stages running now, and with a given number of
        them, as JUCE states it for the same filters. */
    float latencyInSamples() const noexcept { return latencyWith (stagesInUse); }
    static float latencyWith (int stages) noexcept;

private:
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

    void clearStage (int stage) noexcept;

    std::array<Cascade, mostStages> up, down;
    // Each stage's output, at 2, 4, ... 32 times the host rate, two channels each.
    std::array<juce::AudioBuffer<float>, mostStages> stageOutput;
    int stagesInUse = fewestStages;
    int preparedBlockSize = 0;
};
