// Real-time factor of the engine: seconds of stereo 48 kHz audio processed per second of CPU, per
// mode, on friendly and hard input, with the knobs at rest and with one gliding, in 64 and
// 512-sample blocks; beside each the reference engine (the same model written one channel at a
// time) for the speed-up, and the bare oversampler round trips (JUCE's and the engine's own) as the floor.
// All that at the engine's first factor (4x); at 8x, 16x and 32x the shipped engine alone, on the
// hard input and the typical case, and the round trips.
#include "CaldrithCinderhaulDSP.h"
#include "ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double twoPi = 6.283185307179586;

    /** A stretch of stereo input, looped by the benchmark. */
    struct Signal
    {
        const char* name;
        std::vector<float> left, right;
    };

    std::vector<float> sumOfStrings (const std::vector<double>& frequencies, double seconds, double restrikeSeconds,
                                     double peak)
    {
        const auto length = static_cast<size_t> (seconds * sampleRate);
        std::vector<double> mixed (length);
        for (size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            const double sinceStrike = std::fmod (t, restrikeSeconds);
            for (size_t string = 0; string < frequencies.size(); ++string)
            {
                // Strummed: each string a few milliseconds after the one below it.
                const double own = sinceStrike - 0.004 * static_cast<double> (string);
                if (own < 0.0)
                    continue;
                for (int h = 1; h <= 8; ++h)
                    mixed[i] += std::exp (-(2.0 + h) * own) * std::sin (twoPi * frequencies[string] * h * own) / h;
            }
        }
        const double largest = *std::max_element (mixed.begin(), mixed.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); });
        std::vector<float> out (length);
        for (size_t i = 0; i < length; ++i)
            out[i] = static_cast<float> (mixed[i] * peak / std::abs (largest));
        return out;
    }

    /** Uniform white noise, independent per channel, peaking at `peak`. */
    Signal whiteNoise (const char* name, float peak)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-peak, peak);
        Signal made { name, std::vector<float> (96000), std::vector<float> (96000) };
        for (auto* channel : { &made.left, &made.right })
            for (auto& x : *channel)
                x = noise (random);
        return made;
    }

    /** An open E major chord, strummed hard once a second and let ring: most of the input's
        energy sits in the low mids, the way a loud guitar's does. */
    Signal hotChord()
    {
        const std::vector<double> strings { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
        auto mono = sumOfStrings (strings, 2.0, 1.0, 0.95);
        return { "hot-chord", mono, mono };
    }

    /** The demo riff the build writes (tools/demo/pluck_phrase.py): 16-bit mono, 48 kHz. */
    Signal demoRiff()
    {
        std::ifstream file (CINDERHAUL_DEMO_RIFF, std::ios::binary);
        std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        std::vector<float> mono;
        for (size_t chunk = 12; chunk + 8 <= bytes.size();)
        {
            std::uint32_t size;
            std::memcpy (&size, bytes.data() + chunk + 4, sizeof size);
            if (std::memcmp (bytes.data() + chunk, "data", 4) == 0)
            {
                const auto count = std::min<size_t> (size, bytes.size() - chunk - 8) / 2;
                for (size_t i = 0; i < count; ++i)
                {
                    std::int16_t sample;
                    std::memcpy (&sample, bytes.data() + chunk + 8 + 2 * i, sizeof sample);
                    mono.push_back (static_cast<float> (sample) / 32768.0f);
                }
                break;
            }
            chunk += 8 + size + (size & 1);
        }
        if (mono.empty())
        {
            std::fprintf (stderr, "cannot read the demo riff at %s\n", CINDERHAUL_DEMO_RIFF);
            std::exit (1);
        }
        return { "demo-riff", mono, mono };
    }

    /** A plucked-string-like note: decaying harmonics and a little noise. */
    Signal plucked()
    {
        std::mt19937 random (1);
        std::normal_distribution<float> noise (0.0f, 0.01f);
        Signal made { "plucked", std::vector<float> (32768), std::vector<float> (32768) };
        for (size_t i = 0; i < made.left.size(); ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            const double envelope = std::exp (-3.0 * std::fmod (t, 0.35));
            double x = 0.0;
            for (int h = 1; h <= 6; ++h)
                x += std::sin (twoPi * 110.0 * h * t) / h;
            made.left[i] = static_cast<float> (0.4 * envelope * x) + noise (random);
            made.right[i] = static_cast<float> (0.4 * envelope * x) + noise (random);
        }
        return made;
    }

    const std::vector<Signal>& signals()
    {
        static const std::vector<Signal> all { whiteNoise ("noise-0.5", 0.5f), whiteNoise ("noise-1.0", 1.0f), hotChord(), demoRiff(), plucked() };
        return all;
    }

    constexpr std::array<int, 2> blockSizes { 64, 512 };
    constexpr int glideIntervalSamples = 2400;   // a knob set somewhere new every 50 ms
    constexpr float restingBoiler = 0.7f;

    /** One case: which input, in which blocks, with the knobs resting or the boiler gliding. */
    struct Case
    {
        size_t signal;
        int blockSize;
        bool gliding;
    };

    void reportRealTimeFactor (benchmark::State& state, int64_t samples)
    {
        state.counters["realtime_factor"] = benchmark::Counter (static_cast<double> (samples) / sampleRate, benchmark::Counter::kIsRate);
    }

    template <typename Engine>
    void runEngine (benchmark::State& state, int mode, Case c, int factor)
    {
        Engine dsp;
        dsp.setParameter (parameter::boiler, restingBoiler);
        dsp.setParameter (parameter::mode, static_cast<float> (mode));
        dsp.setOversamplingFactor (factor);
        dsp.prepare (sampleRate, c.blockSize);

        const auto& input = signals()[c.signal];
        const auto length = input.left.size();
        juce::AudioBuffer<float> work (2, c.blockSize);
        size_t position = 0;
        int64_t processed = 0, nextMove = glideIntervalSamples;
        unsigned moves = 0;
        const juce::ScopedNoDenormals noDenormals;
        for (auto _ : state)
        {
            for (int i = 0; i < c.blockSize; ++i)
            {
                work.setSample (0, i, input.left[position]);
                work.setSample (1, i, input.right[position]);
                position = position + 1 == length ? 0 : position + 1;
            }
            if (c.gliding && processed >= nextMove)
            {
                // The boiler moves every coefficient in every mode; it sweeps between values
                // spread over its range, so the glide never settles before the next move.
                ++moves;
                dsp.setParameter (parameter::boiler, 0.15f + 0.7f * static_cast<float> ((moves * 7) % 11) / 10.0f);
                nextMove += glideIntervalSamples;
            }
            dsp.process (work);
            benchmark::DoNotOptimize (work.getReadPointer (0));
            processed += c.blockSize;
        }
        reportRealTimeFactor (state, processed);
        if constexpr (std::is_same_v<Engine, CaldrithCinderhaulDSP>)
        {
            // How often the diode tables had to hand over to the step-by-step solver.
            const auto slow = dsp.slowSolves();
            state.counters["slow_solves"] = static_cast<double> (slow.bridge + slow.rail + slow.ship) / (static_cast<double> (processed) * factor);
        }
    }

    /** The bare round trip, the floor under either engine: JUCE's oversampler (the reference
        engine's) or the shipped engine's, which does the same arithmetic. */
    template <typename Oversampler>
    void oversamplerRoundTrip (benchmark::State& state, Oversampler& oversampling)
    {
        constexpr int blockSize = 512;
        const auto& input = signals().back();
        juce::AudioBuffer<float> work (2, blockSize);
        size_t position = 0;
        int64_t processed = 0;
        const juce::ScopedNoDenormals noDenormals;
        for (auto _ : state)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                work.setSample (0, i, input.left[position]);
                work.setSample (1, i, input.right[position]);
                position = (position + 1) % input.left.size();
            }
            juce::dsp::AudioBlock<float> block (work);
            auto up = oversampling.processSamplesUp (block);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            oversampling.processSamplesDown (block);
            processed += blockSize;
        }
        reportRealTimeFactor (state, processed);
    }

    int stagesFor (int factor) { return factor == 32 ? 5 : factor == 16 ? 4 : factor == 8 ? 3 : 2; }

    void jucesOversampler (benchmark::State& state, int factor)
    {
        juce::dsp::Oversampling<float> oversampling (2, static_cast<size_t> (stagesFor (factor)), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampling.initProcessing (512);
        oversamplerRoundTrip (state, oversampling);
    }

    void shippedOversampler (benchmark::State& state, int factor)
    {
        StereoOversampler oversampling (stagesFor (factor));
        oversampling.prepare (512);
        oversamplerRoundTrip (state, oversampling);
    }

    const char* const shippedName = "shipped";
    const char* const referenceName = "reference";
    constexpr int firstFactor = 4;
    constexpr std::array<int, 3> higherFactors { 8, 16, 32 };

    /** At the first factor the names are as they always were; at the others the factor follows
        the engine's name ("shipped-8x"). */
    std::string engineName (const char* engine, int factor)
    {
        return factor == firstFactor ? std::string (engine) : std::string (engine) + "-" + std::to_string (factor) + "x";
    }

    std::string caseName (const char* engine, int mode, Case c, int factor = firstFactor)
    {
        return engineName (engine, factor) + "/" + parameter::modeNames[static_cast<size_t> (mode)] + "/" + signals()[c.signal].name + "/"
               + (c.gliding ? "gliding" : "resting") + "/" + std::to_string (c.blockSize);
    }

    std::string oversamplerName (const char* which, int factor)
    {
        return factor == firstFactor ? std::string ("oversampler/") + which : std::string ("oversampler-") + std::to_string (factor) + "x/" + which;
    }

    std::vector<Case> everyCase()
    {
        std::vector<Case> cases;
        for (size_t signal = 0; signal < signals().size(); ++signal)
            for (const bool gliding : { false, true })
                for (const int blockSize : blockSizes)
                    cases.push_back ({ signal, blockSize, gliding });
        return cases;
    }

    /** The case the headline's "typical" figure is taken from: the demo riff, knobs at rest, in
        512-sample blocks, which is how a guitarist mostly plays through it. */
    bool isTypical (Case c) { return std::string (signals()[c.signal].name) == "demo-riff" && ! c.gliding && c.blockSize == 512; }

    /** The cases run at the higher factors: full-band noise with a knob gliding, where every mode
        has its worst case at the first factor, and the typical case. */
    std::vector<Case> higherFactorCases()
    {
        std::vector<Case> cases;
        for (const auto c : everyCase())
            if ((std::string (signals()[c.signal].name).rfind ("noise", 0) == 0 && c.gliding) || isTypical (c))
                cases.push_back (c);
        return cases;
    }

    /** Prints the usual table, then per mode the worst and the typical case with their ratio to the
        reference, then every case. With --benchmark_repetitions each figure is the best run: on a
        shared machine the other runs mostly measure the neighbours. */
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration && run.counters.count ("realtime_factor") != 0)
                {
                    const auto name = run.run_name.function_name;
                    auto& best = factors[name];
                    best = std::max (best, static_cast<double> (run.counters.at ("realtime_factor")));
                    if (run.counters.count ("slow_solves") != 0)
                        slowSolves[name] = run.counters.at ("slow_solves");
                }
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();
            const auto cases = everyCase();
            const auto found = [&] (const std::string& name) { return factors.count (name) != 0 ? factors[name] : 0.0; };

            std::printf ("\nReal-time factor (stereo, 48 kHz), best of the runs; in brackets the speed-up on the reference\n"
                         "in the same case:\n");
            std::printf ("  %-6s  %-44s  %-44s  %s\n", "mode", "worst case", "typical (demo riff, resting, 512)", "least speed-up");
            for (int mode = 0; mode < modeCount; ++mode)
            {
                double worst = 0.0, worstRatio = 0.0, typical = 0.0, typicalRatio = 0.0, leastRatio = 0.0;
                std::string worstName;
                for (const auto c : cases)
                {
                    const double shipped = found (caseName (shippedName, mode, c));
                    const double reference = found (caseName (referenceName, mode, c));
                    if (shipped <= 0.0)
                        continue;
                    const double ratio = reference > 0.0 ? shipped / reference : 0.0;
                    if (worst == 0.0 || shipped < worst)
                    {
                        worst = shipped;
                        worstRatio = ratio;
                        worstName = std::string (signals()[c.signal].name) + (c.gliding ? ", gliding, " : ", resting, ") + std::to_string (c.blockSize);
                    }
                    if (ratio > 0.0 && (leastRatio == 0.0 || ratio < leastRatio))
                        leastRatio = ratio;
                    if (isTypical (c))
                    {
                        typical = shipped;
                        typicalRatio = ratio;
                    }
                }
                if (worst == 0.0)
                    continue;
                char worstText[64], typicalText[64];
                std::snprintf (worstText, sizeof worstText, "%6.1fx (%4.2fx)  %s", worst, worstRatio, worstName.c_str());
                std::snprintf (typicalText, sizeof typicalText, "%6.1fx (%4.2fx)", typical, typicalRatio);
                std::printf ("  %-6s  %-44s  %-44s  %4.2fx\n", parameter::modeNames[static_cast<size_t> (mode)], worstText, typical > 0.0 ? typicalText : "-",
                             leastRatio);
            }

            std::printf ("\nEvery case: shipped (speed-up) [share of slow solves]\n  %-34s", "input, knobs, block");
            for (int mode = 0; mode < modeCount; ++mode)
                std::printf ("  %-28s", parameter::modeNames[static_cast<size_t> (mode)]);
            std::printf ("\n");
            for (const auto c : cases)
            {
                const auto label = std::string (signals()[c.signal].name) + (c.gliding ? ", gliding, " : ", resting, ") + std::to_string (c.blockSize);
                std::string row;
                for (int mode = 0; mode < modeCount; ++mode)
                {
                    const auto name = caseName (shippedName, mode, c);
                    const double shipped = found (name);
                    const double reference = found (caseName (referenceName, mode, c));
                    char cell[64] = "-";
                    if (shipped > 0.0)
                        std::snprintf (cell, sizeof cell, "%6.1fx (%4.2fx) [%.4f]", shipped, reference > 0.0 ? shipped / reference : 0.0, slowSolves[name]);
                    char padded[80];
                    std::snprintf (padded, sizeof padded, "  %-28s", cell);
                    row += padded;
                }
                if (row.find ('x') != std::string::npos)
                    std::printf ("  %-34s%s\n", label.c_str(), row.c_str());
            }
            if (factors.count ("oversampler/juce") != 0 && factors.count ("oversampler/shipped") != 0)
                std::printf ("\n  the bare oversampler round trip (512-sample blocks): JUCE's %.1fx, the shipped engine's %.1fx\n",
                             factors["oversampler/juce"], factors["oversampler/shipped"]);

            printHigherFactors();
        }

        /** Per higher factor and mode, the shipped engine's worst case (over the hard cases it
            runs there) and its typical case, and the bare round trips. */
        void printHigherFactors()
        {
            const auto found = [&] (const std::string& name) { return factors.count (name) != 0 ? factors[name] : 0.0; };
            bool headed = false;
            for (const int factor : higherFactors)
                for (int mode = 0; mode < modeCount; ++mode)
                {
                    double worst = 0.0, typical = 0.0, worstSlowSolves = 0.0;
                    std::string worstName;
                    for (const auto c : higherFactorCases())
                    {
                        const double shipped = found (caseName (shippedName, mode, c, factor));
                        if (shipped <= 0.0)
                            continue;
                        if (worst == 0.0 || shipped < worst)
                        {
                            worst = shipped;
                            worstName = std::string (signals()[c.signal].name) + (c.gliding ? ", gliding, " : ", resting, ") + std::to_string (c.blockSize);
                            worstSlowSolves = slowSolves[caseName (shippedName, mode, c, factor)];
                        }
                        if (isTypical (c))
                            typical = shipped;
                    }
                    if (worst == 0.0)
                        continue;
                    if (! headed)
                    {
                        std::printf ("\nAt the higher factors, the shipped engine alone (stereo, 48 kHz), best of the runs; the worst case\n"
                                     "among full-band noise with a knob gliding [its share of slow solves], and the typical case:\n");
                        std::printf ("  %-6s  %-6s  %-54s  %s\n", "factor", "mode", "worst case", "typical (demo riff, resting, 512)");
                        headed = true;
                    }
                    char worstText[96], typicalText[40] = "-";
                    std::snprintf (worstText, sizeof worstText, "%6.1fx  %s [%.4f]", worst, worstName.c_str(), worstSlowSolves);
                    if (typical > 0.0)
                        std::snprintf (typicalText, sizeof typicalText, "%6.1fx", typical);
                    std::printf ("  %-6s  %-6s  %-54s  %s\n", (std::to_string (factor) + "x").c_str(), parameter::modeNames[static_cast<size_t> (mode)],
                                 worstText, typicalText);
                }
            for (const int factor : higherFactors)
                if (factors.count (oversamplerName ("juce", factor)) != 0 && factors.count (oversamplerName ("shipped", factor)) != 0)
                    std::printf ("  the bare round trip at %dx (512-sample blocks): JUCE's %.1fx, the shipped engine's %.1fx\n", factor,
                                 factors[oversamplerName ("juce", factor)], factors[oversamplerName ("shipped", factor)]);
        }

    private:
        std::map<std::string, double> factors, slowSolves;
    };
}

int main (int argc, char** argv)
{
    for (int mode = 0; mode < modeCount; ++mode)
        for (const auto c : everyCase())
        {
            benchmark::RegisterBenchmark (caseName (shippedName, mode, c).c_str(),
                                          [mode, c] (benchmark::State& state) { runEngine<CaldrithCinderhaulDSP> (state, mode, c, firstFactor); })
                ->Unit (benchmark::kMicrosecond);
            benchmark::RegisterBenchmark (caseName (referenceName, mode, c).c_str(),
                                          [mode, c] (benchmark::State& state) { runEngine<ReferenceEngine> (state, mode, c, firstFactor); })
                ->Unit (benchmark::kMicrosecond);
        }
    for (const int factor : { firstFactor, 8, 16, 32 })
    {
        benchmark::RegisterBenchmark (oversamplerName ("juce", factor).c_str(), [factor] (benchmark::State& state) { jucesOversampler (state, factor); })
            ->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (oversamplerName ("shipped", factor).c_str(), [factor] (benchmark::State& state) { shippedOversampler (state, factor); })
            ->Unit (benchmark::kMicrosecond);
    }
    for (const int factor : higherFactors)
        for (int mode = 0; mode < modeCount; ++mode)
            for (const auto c : higherFactorCases())
                benchmark::RegisterBenchmark (caseName (shippedName, mode, c, factor).c_str(),
                                              [mode, c, factor] (benchmark::State& state) { runEngine<CaldrithCinderhaulDSP> (state, mode, c, factor); })
                    ->Unit (benchmark::kMicrosecond);

    benchmark::Initialize (&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
