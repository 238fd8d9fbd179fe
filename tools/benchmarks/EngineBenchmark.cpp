// Real-time factor of the engine: seconds of stereo 48 kHz audio processed per second of CPU,
// in 512-sample blocks, per mode; beside it the reference engine (the same model written one
// channel at a time) for the speed-up, and the bare oversampler round trip as the floor.
#include "CaldrithCinderhaulDSP.h"
#include "ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <type_traits>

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

    template <typename Engine>
    void engine (benchmark::State& state)
    {
        Engine dsp;
        dsp.setParameter (parameter::boiler, 0.7f);
        dsp.setParameter (parameter::mode, static_cast<float> (state.range (0)));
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
        if constexpr (std::is_same_v<Engine, CaldrithCinderhaulDSP>)
        {
            // How often the diode tables had to hand over to the step-by-step solver: a rise here
            // means a table's span or its safe starts no longer fit what the circuit sends it.
            const auto slow = dsp.slowSolves();
            const double oversampledSamples = static_cast<double> (state.iterations()) * blockSize * 4.0;
            state.counters["slow_solves"] = static_cast<double> (slow.bridge + slow.rail + slow.ship) / oversampledSamples;
        }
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

BENCHMARK_TEMPLATE (engine, CaldrithCinderhaulDSP)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (engine, ReferenceEngine)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (oversamplerRoundTrip)->Unit (benchmark::kMicrosecond);

namespace
{
    /** Prints the usual table, then per mode the two engines' real-time factors and their ratio.
        With --benchmark_repetitions, each figure is the best run: on a shared machine the other
        runs mostly measure the neighbours. */
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration && run.counters.count ("realtime_factor") != 0)
                {
                    auto& best = factors[run.run_name.str()];
                    best = std::max (best, static_cast<double> (run.counters.at ("realtime_factor")));
                }
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();
            std::printf ("\nReal-time factor (stereo, 48 kHz, 512-sample blocks):\n");
            for (int mode = 0; mode < modeCount; ++mode)
            {
                const auto suffix = "/mode:" + std::to_string (mode);
                const double shipped = factors["engine<CaldrithCinderhaulDSP>" + suffix];
                const double reference = factors["engine<ReferenceEngine>" + suffix];
                if (shipped > 0.0 && reference > 0.0)
                    std::printf ("  %-6s  shipped %6.1fx   reference %6.1fx   speed-up %4.2fx\n", parameter::modeNames[static_cast<size_t> (mode)], shipped,
                                 reference, shipped / reference);
            }
            if (factors.count ("oversamplerRoundTrip") != 0)
                std::printf ("  oversampler round trip alone: %.1fx\n", factors["oversamplerRoundTrip"]);
        }

    private:
        std::map<std::string, double> factors;
    };
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
