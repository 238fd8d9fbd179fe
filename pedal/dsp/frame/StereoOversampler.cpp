#include "dsp/frame/StereoOversampler.h"

#include "dsp/lanes/Double2.h"   // SSE2, in whose registers the four lanes run

#include <algorithm>

// This file must round exactly as JUCE's own loop does: every product and every sum in float,
// each rounded on its own (no fused multiply-adds), in the same order. It is built without any
// -march flag, where the compiler has no fused instruction to reach for, and with -ffp-contract=off.

namespace
{
    /** The two halving stages' filter targets (transition widths and stop-band levels), as JUCE
        sets them for maximum quality. */
    struct HalfBandTargets
    {
        float transitionUp, stopbandUp, transitionDown, stopbandDown;
    };
    HalfBandTargets targetsOf (int stage)
    {
        const float widthScale = stage == 0 ? 0.5f : 1.0f;
        return { 0.10f * widthScale, -90.0f + 10.0f * static_cast<float> (stage), 0.12f * widthScale, -75.0f + 10.0f * static_cast<float> (stage) };
    }

    using Design = juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure;
    struct StageDesigns
    {
        Design up, down;
    };

    /** Every stage's filters, designed once for the whole program: an engine made later copies
        the coefficients only. */
    const std::array<StageDesigns, StereoOversampler::mostStages>& stageDesigns()
    {
        static const auto designs = [] {
            std::array<StageDesigns, StereoOversampler::mostStages> made;
            for (int stage = 0; stage < StereoOversampler::mostStages; ++stage)
            {
                const auto targets = targetsOf (stage);
                auto& designed = made[static_cast<size_t> (stage)];
                designed.up = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (targets.transitionUp, targets.stopbandUp);
                designed.down = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (targets.transitionDown, targets.stopbandDown);
            }
            return made;
        }();
        return designs;
    }

    /** The delay JUCE states for each number of stages (it sums the filters' phase delays,
        each referred to the host rate), taken from JUCE once. */
    const std::array<float, StereoOversampler::mostStages + 1>& statedLatencies()
    {
        static const auto latencies = [] {
            std::array<float, StereoOversampler::mostStages + 1> stated {};
            for (int stages = StereoOversampler::fewestStages; stages <= StereoOversampler::mostStages; ++stages)
            {
                const juce::dsp::Oversampling<float> sameDesign (2, static_cast<size_t> (stages),
                                                                 juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                stated[static_cast<size_t> (stages)] = sameDesign.getLatencyInSamples();
            }
            return stated;
        }();
        return latencies;
    }

    inline void snap (float& x) noexcept
    {
        if (! (x < -1.0e-8f || x > 1.0e-8f))
            x = 0.0f;
    }
}

void StereoOversampler::Cascade::takeFrom (const typename juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& design)
{
    // JUCE keeps the direct path's allpass coefficients, then the delayed path's after its plain
    // delay, in one list, and splits that list at its middle (the direct path takes the odd one).
    std::vector<float> all;
    for (int i = 0; i < design.directPath.size(); ++i)
        all.push_back (design.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < design.delayedPath.size(); ++i)
        all.push_back (design.delayedPath.getObjectPointer (i)->coefficients[0]);
    const int total = static_cast<int> (all.size());
    delayedCount = total / 2;
    directCount = total - delayedCount;
    jassert (directCount <= maxFiltersPerPath);
    for (int k = 0; k < directCount; ++k)
        direct[static_cast<size_t> (k)] = all[static_cast<size_t> (k)];
    for (int k = 0; k < delayedCount; ++k)
        delayed[static_cast<size_t> (k)] = all[static_cast<size_t> (directCount + k)];
    clear();
}

void StereoOversampler::Cascade::clear() noexcept
{
    for (auto& filter : states)
        filter.fill (0.0f);
    downDelay.fill (0.0f);
}

void StereoOversampler::Cascade::snapToZero() noexcept
{
    for (int k = 0; k < directCount; ++k)
        for (auto& state : states[static_cast<size_t> (k)])
            snap (state);
}

StereoOversampler::StereoOversampler (int stages)
{
    const auto& designs = stageDesigns();
    for (size_t stage = 0; stage < designs.size(); ++stage)
    {
        up[stage].takeFrom (designs[stage].up);
        down[stage].takeFrom (designs[stage].down);
    }
    setStageCount (stages);
}

float StereoOversampler::latencyWith (int stages) noexcept
{
    return statedLatencies()[static_cast<size_t> (std::clamp (stages, fewestStages, mostStages))];
}

void StereoOversampler::prepare (int maxBlockSize)
{
    preparedBlockSize = maxBlockSize;
    for (size_t stage = 0; stage < stageOutput.size(); ++stage)
        stageOutput[stage].setSize (2, maxBlockSize << (stage + 1));
    reset();
}

void StereoOversampler::reset() noexcept
{
    for (int stage = 0; stage < mostStages; ++stage)
        clearStage (stage);
}

void StereoOversampler::clearStage (int stage) noexcept
{
    const auto index = static_cast<size_t> (stage);
    up[index].clear();
    down[index].clear();
    stageOutput[index].clear();
}

void StereoOversampler::setStageCount (int stages) noexcept
{
    if (stages < fewestStages || stages > mostStages)
        return;
    for (int stage = stagesInUse; stage < stages; ++stage)
        clearStage (stage);
    stagesInUse = stages;
}

namespace
{
    /** The filter states of a cascade's second channel, kept aside while a mono block leaves them
        alone, as JUCE's per-channel loop does. */
    template <typename States>
    struct SecondChannelKept
    {
        States& states;
        float& delay;
        States kept;
        float keptDelay;
        bool active;
        SecondChannelKept (States& s, float& d, bool keep) : states (s), delay (d), kept (s), keptDelay (d), active (keep) {}
        ~SecondChannelKept()
        {
            if (! active)
                return;
            for (size_t k = 0; k < states.size(); ++k)
            {
                states[k][1] = kept[k][1];
                states[k][3] = kept[k][3];
            }
            delay = keptDelay;
        }
    };

    // The four lanes of a register: the first channel's and the second's on a stage's direct
    // path, then on its delayed path. The filter counts are template arguments for the designs
    // in use, so that the states stay in registers through a block (-1: counts known only at run
    // time, for any other design).
    template <int CommonCount, int DirectOnlyCount>
    struct Coefficients
    {
        static constexpr size_t capacity = CommonCount < 0 ? 8 : static_cast<size_t> (CommonCount + DirectOnlyCount);
        __m128 alpha[capacity];   // per filter: the direct path's twice, then the delayed path's twice
        __m128 state[capacity];
        int common = CommonCount, directOnly = DirectOnlyCount;

        int commonCount() const noexcept
        {
            if constexpr (CommonCount >= 0)
                return CommonCount;
            else
                return common;
        }
        int directOnlyCount() const noexcept
        {
            if constexpr (DirectOnlyCount >= 0)
                return DirectOnlyCount;
            else
                return directOnly;
        }
    };

    inline __m128 keepLow (__m128 changed, __m128 unchanged) noexcept
    {
        const auto low = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        return _mm_or_ps (_mm_and_ps (low, changed), _mm_andnot_ps (low, unchanged));
    }

    /** The allpass cascades of one stage over one sample's four lanes: JUCE's
        out = a x + s, s = x - a out, in the same order, in every lane at once. */
    template <typename Registers>
    inline __m128 runCascade (Registers& c, __m128 x) noexcept
    {
        const int common = c.commonCount(), all = common + c.directOnlyCount();
        for (int k = 0; k < common; ++k)
        {
            const auto out = _mm_add_ps (_mm_mul_ps (c.alpha[k], x), c.state[k]);
            c.state[k] = _mm_sub_ps (x, _mm_mul_ps (c.alpha[k], out));
            x = out;
        }
        // The direct path's odd filter: the delayed lanes pass it untouched.
        for (int k = common; k < all; ++k)
        {
            const auto out = _mm_add_ps (_mm_mul_ps (c.alpha[k], x), c.state[k]);
            c.state[k] = keepLow (_mm_sub_ps (x, _mm_mul_ps (c.alpha[k], out)), c.state[k]);
            x = keepLow (out, x);
        }
        return x;
    }

    template <int CommonCount, int DirectOnlyCount, typename Cascade>
    Coefficients<CommonCount, DirectOnlyCount> load (const Cascade& cascade) noexcept
    {
        Coefficients<CommonCount, DirectOnlyCount> c;
        c.common = cascade.delayedCount;
        c.directOnly = cascade.directCount - cascade.delayedCount;
        for (int k = 0; k < cascade.directCount; ++k)
        {
            const auto i = static_cast<size_t> (k);
            const float delayedAlpha = k < cascade.delayedCount ? cascade.delayed[i] : 0.0f;
            c.alpha[k] = _mm_setr_ps (cascade.direct[i], cascade.direct[i], delayedAlpha, delayedAlpha);
            c.state[k] = _mm_loadu_ps (cascade.states[i].data());
        }
        return c;
    }

    template <typename Registers, typename Cascade>
    void store (const Registers& c, Cascade& cascade) noexcept
    {
        for (int k = 0; k < cascade.directCount; ++k)
            _mm_storeu_ps (cascade.states[static_cast<size_t> (k)].data(), c.state[k]);
    }

    /** Runs `body` on the cascade's coefficients and states in registers, then keeps the states. */
    template <typename Cascade, typename Body>
    [[gnu::always_inline]] inline void inRegisters (Cascade& cascade, Body&& body) noexcept
    {
        const auto run = [&] (auto c) {
            body (c);
            store (c, cascade);
        };
        const int common = cascade.delayedCount, directOnly = cascade.directCount - cascade.delayedCount;
        // The six the stages' designs need (three, two or one filters on each path, one more on
        // the direct path or not: the first stage the most, the last the fewest), then any other.
        if (common == 3 && directOnly == 1)
            run (load<3, 1> (cascade));
        else if (common == 3 && directOnly == 0)
            run (load<3, 0> (cascade));
        else if (common == 2 && directOnly == 1)
            run (load<2, 1> (cascade));
        else if (common == 2 && directOnly == 0)
            run (load<2, 0> (cascade));
        else if (common == 1 && directOnly == 1)
            run (load<1, 1> (cascade));
        else if (common == 1 && directOnly == 0)
            run (load<1, 0> (cascade));
        else
            run (load<-1, -1> (cascade));
    }

    /** One stage up: each input sample gives the direct path's output, then the delayed path's. */
    template <typename Cascade>
    void stageUp (Cascade& cascade, const float* in0, const float* in1, float* out0, float* out1, int numSamples, bool stereo) noexcept
    {
        const SecondChannelKept<decltype (cascade.states)> keep (cascade.states, cascade.downDelay[1], ! stereo);
        if (! stereo)
            in1 = in0;
        inRegisters (cascade, [&] (auto& c) {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto y = runCascade (c, _mm_setr_ps (in0[i], in1[i], in0[i], in1[i]));
                // (direct 0, direct 1, delayed 0, delayed 1) to (direct 0, delayed 0, direct 1, delayed 1)
                const auto byChannel = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 1, 2, 0));
                _mm_storel_pi (reinterpret_cast<__m64*> (out0 + 2 * i), byChannel);
                if (stereo)
                    _mm_storeh_pi (reinterpret_cast<__m64*> (out1 + 2 * i), byChannel);
            }
        });
    }

    /** One stage down: each pair of samples goes through the two paths, and the output is half the
        sum of the direct path's output and the delayed path's previous one. */
    template <typename Cascade>
    void stageDown (Cascade& cascade, const float* in0, const float* in1, float* out0, float* out1, int numSamples, bool stereo) noexcept
    {
        const SecondChannelKept<decltype (cascade.states)> keep (cascade.states, cascade.downDelay[1], ! stereo);
        if (! stereo)
            in1 = in0;
        inRegisters (cascade, [&] (auto& c) {
            // The delayed path's last output stays in a register through the block too.
            auto delay = _mm_setr_ps (cascade.downDelay[0], cascade.downDelay[1], 0.0f, 0.0f);
            const auto half = _mm_set1_ps (0.5f);
            for (int i = 0; i < numSamples; ++i)
            {
                const auto first = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (in0 + 2 * i));
                const auto second = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (in1 + 2 * i));
                const auto y = runCascade (c, _mm_unpacklo_ps (first, second));
                const auto out = _mm_mul_ps (_mm_add_ps (delay, y), half);
                out0[i] = _mm_cvtss_f32 (out);
                if (stereo)
                    out1[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
                delay = _mm_movehl_ps (y, y);
            }
            cascade.downDelay[0] = _mm_cvtss_f32 (delay);
            cascade.downDelay[1] = _mm_cvtss_f32 (_mm_shuffle_ps (delay, delay, _MM_SHUFFLE (1, 1, 1, 1)));
        });
    }
}

juce::dsp::AudioBlock<float> StereoOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int numSamples = static_cast<int> (input.getNumSamples());
    jassert (numSamples <= preparedBlockSize);
    const bool stereo = input.getNumChannels() > 1;

    // The first stage runs the block's channels; every later one runs both channels of the
    // stage before it whatever the block had, as JUCE's do.
    stageUp (up[0], input.getChannelPointer (0), input.getChannelPointer (stereo ? 1 : 0), stageOutput[0].getWritePointer (0),
             stageOutput[0].getWritePointer (1), numSamples, stereo);
    up[0].snapToZero();
    for (size_t stage = 1; stage < static_cast<size_t> (stagesInUse); ++stage)
    {
        const auto& before = stageOutput[stage - 1];
        stageUp (up[stage], before.getReadPointer (0), before.getReadPointer (1), stageOutput[stage].getWritePointer (0),
                 stageOutput[stage].getWritePointer (1), numSamples << stage, true);
        up[stage].snapToZero();
    }
    const auto last = static_cast<size_t> (stagesInUse - 1);
    return juce::dsp::AudioBlock<float> (stageOutput[last]).getSubBlock (0, static_cast<size_t> (numSamples << stagesInUse));
}

void StereoOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int numSamples = static_cast<int> (output.getNumSamples());
    const bool stereo = output.getNumChannels() > 1;
    for (auto stage = static_cast<size_t> (stagesInUse - 1); stage > 0; --stage)
    {
        auto& below = stageOutput[stage - 1];
        stageDown (down[stage], stageOutput[stage].getReadPointer (0), stageOutput[stage].getReadPointer (1), below.getWritePointer (0),
                   below.getWritePointer (1), numSamples << stage, true);
        down[stage].snapToZero();
    }
    stageDown (down[0], stageOutput[0].getReadPointer (0), stageOutput[0].getReadPointer (1), output.getChannelPointer (0),
               output.getChannelPointer (stereo ? 1 : 0), numSamples, stereo);
    down[0].snapToZero();
}
