// Real-time factor of the engine: seconds of stereo 48 kHz audio processed per second of CPU,
// in 512-sample blocks, per mode, with the bare oversampler round trip as the floor.
#include "CaldrithCinderhaulDSP.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numBlocks = 64;   // a little over half a second of varied input, looped

    /** A plucked-string-like test signal: decaying harmonics and a little noise. */
    const std::vector<juce::AudioBuffer<float>>& testBlocks()
    {
        static const auto blocks = [] {
            std::vector<juce::AudioBuffer<float>> made;
            std::mt19937 random (1);
            std::normal_distribution<float> noise (0.0f, 0.01f);
            for (int b = 0; b < numBlocks; ++b)
            {
                juce::AudioBuffer<float> block (2, blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    const double t = (b * blockSize + i) / sampleRate;
                    const double envelope = std::exp (-3.0 * std::fmod (t, 0.35));
                    double x = 0.0;
                    for (int h = 1; h <= 6; ++h)
                        x += std::sin (6.283185307179586 * 110.0 * h * t) / h;
                    for (int channel = 0; channel < 2; ++channel)
                        block.setSample (channel, i, static_cast<float> (0.4 * envelope * x) + noise (random));
                }
                made.push_back (std::move (block));
            }
            return made;
        }();
        return blocks;
    }

    void reportRealTimeFactor (benchmark::State& state)
    {
        state.counters["realtime_factor"] = benchmark::Counter (
            static_cast<double> (state.iterations()) * blockSize / sampleRate, benchmark::Counter::kIsRate);
    }

    void engine (benchmark::State& state)
    {
        CaldrithCinderhaulDSP dsp;
        dsp.setParameter (0, 0.7f);                                // boiler
        dsp.setParameter (5, static_cast<float> (state.range (0))); // mode
        dsp.prepare (sampleRate, blockSize);

        const auto& blocks = testBlocks();
        juce::AudioBuffer<float> work (2, blockSize);
        size_t next = 0;
        const juce::ScopedNoDenormals noDenormals;
        for (auto _ : state)
        {
            work.makeCopyOf (blocks[next], true);
            next = (next + 1) % blocks.size();
            dsp.process (work);
            benchmark::DoNotOptimize (work.getReadPointer (0));
        }
        reportRealTimeFactor (state);
    }

    void oversamplerRoundTrip (benchmark::State& state)
    {
        juce::dsp::Oversampling<float> oversampling (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampling.initProcessing (blockSize);

        const auto& blocks = testBlocks();
        juce::AudioBuffer<float> work (2, blockSize);
        size_t next = 0;
        const juce::ScopedNoDenormals noDenormals;
        for (auto _ : state)
        {
            work.makeCopyOf (blocks[next], true);
            next = (next + 1) % blocks.size();
            juce::dsp::AudioBlock<float> block (work);
            auto up = oversampling.processSamplesUp (block);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            oversampling.processSamplesDown (block);
        }
        reportRealTimeFactor (state);
    }
}

BENCHMARK (engine)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (oversamplerRoundTrip)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
