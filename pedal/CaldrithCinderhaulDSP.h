#pragma once

#include "CinderhaulParameters.h"
#include "PedalDSP.h"
#include "dsp/circuits/BridgeCircuit.h"
#include "dsp/circuits/InputOutputStages.h"
#include "dsp/circuits/RailCircuit.h"
#include "dsp/circuits/ShipCircuit.h"
#include "dsp/control/ControlPlan.h"
#include "dsp/filters/ResonatorBank.h"
#include "dsp/frame/LatencyPad.h"
#include "dsp/frame/OversampledFrame.h"
#include "dsp/frame/StereoOversampler.h"
#include "dsp/movement/Chuff.h"
#include "dsp/movement/Supply.h"
#include "dsp/movement/Sway.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

/** The pedal's sound engine, oversampled 4, 8, 16 or 32 times (4 unless asked otherwise), in
    double precision.

    The parts each keep their own state: the control plan (the glides, the mode fade and the
    refreshes), the input conditioning, the three circuits, the supply, chuff and sway, the
    resonator bank and the output stage. This class only schedules them: it cuts host blocks into
    sub-blocks for the oversampler, has the control plan cut those into batches over which the
    coefficients and the circuit hold still, and runs each batch stage by stage. docs/ENGINE.md
    draws the map and lists the rules the fast paths rely on.

    `prepare` allocates the oversampler's buffers for every factor and is the only reset;
    `process` and `setOversamplingFactor` never allocate. Latency: the oversampler's at the
    running factor, rounded to whole host samples. */
class CaldrithCinderhaulDSP : public PedalDSP
{
public:
    /** No host sample leaves the engine beyond this, at any factor: its last stage clamps the
        oversampled signal to +-8, and the down-sampler's filters, which come after the clamp, can
        ring past it by at most the sum of their response magnitudes (most at 4x). */
    static constexpr float hostOutputBound = 26.1f;

    CaldrithCinderhaulDSP();

    /** At a rate outside 8 kHz to 768 kHz, or one that is not a number, the engine stays
        unprepared and `process` leaves the audio as it is. */
    void prepare (double newSampleRate, int hostBlockSize) override;
    void setParameter (int index, float value) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    /** At the running factor. */
    int getLatencySamples() override;

    /** 4, 8, 16 and 32. */
    std::vector<int> getOversamplingFactors() const override;
    /** Before `prepare`, or before the first block after it, the factor takes effect at once.
        Later the output fades to silence over 4 ms as for a mode change, stays silent while the
        down-sampler lets out what it still holds (64 host samples), switches at the start of a
        host sample, stays silent 10 ms more while the filters that start from rest settle, and
        fades back in over 4 ms; asked back before the switch, it fades back in without one. A
        factor not offered is ignored. */
    void setOversamplingFactor (int factor) override;
    /** At a factor offered; at any other, the running factor's. */
    int getLatencySamplesAt (int factor) override;
    /** A change of the delay this takes to reach it goes through silence as a change of factor
        does (at once before anything has played). */
    void setLatencyToReport (int hostSamples) override;

    /** The factor the engine runs at now (during a switch, the one being left). */
    int oversamplingFactor() const noexcept { return runningFactor.load (std::memory_order_relaxed); }

    /** The circuit that runs now (during a mode fade, the one being faded). */
    Mode runningMode() const noexcept { return controlPlan.fade().running(); }

    /** Samples per circuit, since `prepare`, whose diode voltage the step-by-step solver had to
        find because no table could stand in for it (a start too far from the root, or a drive
        beyond the table): right, but slow. The benchmark prints them. */
    struct SlowSolves
    {
        unsigned bridge, rail, ship;
    };
    SlowSolves slowSolves() const noexcept
    {
        return { bridge.diodes().stepByStepSolves, rail.diodes().stepByStepSolves, ship.diodes().stepByStepSolves };
    }

private:
    friend struct EngineProbe;   // the tests reach the parts through it

    using Batch = ControlPlan::Batch;

    /** What the supply and the resonances take from the firebox, the mode and the glides through
        a batch. */
    struct Movement
    {
        Supply::Load load;
        const voicing::ModeVoicing& mode;
        const Batch& plan;
    };

    /** Calls `action` with the circuit a mode runs: the one place that picks a circuit by mode. */
    template <typename Action>
    decltype (auto) withCircuit (Mode mode, Action&& action) noexcept
    {
        switch (mode)
        {
            case Mode::bridge: return action (bridge);
            case Mode::rail:   return action (rail);
            case Mode::ship:
            default:           return action (ship);
        }
    }

    void startBlock() noexcept;
    /** Everything the rate sets, at the running factor, from a clean start: what `prepare` does
        once the buffers are there. */
    void startAtRunningFactor() noexcept;
    /** At the start of a host sample, with the output held silent: the path runs at the factor
        asked for from here. */
    void switchToAskedFactor() noexcept;
    /** Where a factor switch stands at the start of a host sample, moved on if its phase is
        over; returns how many of the next `available` host samples run before it moves again. */
    int stepFactorSwitch (int available) noexcept;
    /** The parts that follow a source that changed fall behind until they next run. */
    void fallBehind (ControlSources changed) noexcept
    {
        if (! changed.any())
            return;
        for (size_t mode = 0; mode < circuitBehind.size(); ++mode)
            circuitBehind[mode] = circuitBehind[mode] | (changed & circuitFollows[mode]);
        outputBehind = outputBehind | (changed & OutputStage::follows);
    }
    bool isBehind (Mode running) const noexcept { return circuitBehind[static_cast<size_t> (running)].any() || outputBehind.any(); }
    // Out of line: the per-sample loop takes it at most once per 32 samples, and with it inlined
    // the compiler keeps that loop less well.
    [[gnu::noinline]] void bringUpToDate (Mode running) noexcept;
    /** The resonances of the circuit that now runs, ringing from silence. */
    [[gnu::noinline]] void tuneResonators (Mode running) noexcept;
    void processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept;
    void processSubBlockWide (float* const* channels, int numChannels, int numOversampled) noexcept;
    void runCircuit (const Batch& plan, const float* left, const float* right, bool stereo) noexcept;
    template <typename Circuit>
    void runCircuitOf (Circuit& circuit, const Batch& plan, const float* left, const float* right, bool stereo) noexcept;
    void moveWithCircuit (size_t i, Double2 circuitOutput, bool stereo, const Movement& movement) noexcept;
    void runOutputStage (const Batch& plan, float* left, float* right, bool stereo) noexcept;

    /** What one stage of a batch hands the next. */
    static constexpr int maxBatchLength = ControlPlan::maxBatchLength;
    struct BatchSignals
    {
        std::array<Double2, maxBatchLength> conditioned, diodeSignal, driven, excitation, ring;
        std::array<double, maxBatchLength> ringGain, sway;
        std::array<double, maxBatchLength> supplyBefore;   // the supply as each sample found it
    };
    BatchSignals batch;

    std::array<float, parameter::count> params = parameter::defaults();

    double sampleRate = 44100.0;
    double oversampledRate = 176400.0;
    int maxBlockSize = 512;
    bool isPrepared = false;     // false also at a rate the engine cannot run at
    bool playedSincePrepare = false;
    // The factor the path runs at (it may be read from another thread, for the latency), and
    // the one asked for.
    std::atomic<int> runningFactor { voicing::voicedOversamplingFactor };
    int askedFactor = voicing::voicedOversamplingFactor;
    int latencyToReport = 0;   // 0: the running factor's own
    std::array<int, voicing::oversamplingFactors.size()> latencyOfFactor {};   // each factor's own, rounded
    /** The extra delay that brings a factor's own latency up to the one reported. */
    int padFor (int factor) noexcept;
    /** A switch of factor: the output fades to silence, stays silent while the down-sampler lets
        out what it holds (draining), switches, stays silent while the filters that start from
        rest at the new rate settle (settling), and fades back in. */
    enum class FactorSwitch { none, fadingOut, draining, settling };
    FactorSwitch factorSwitch = FactorSwitch::none;
    int phaseHostSamplesLeft = 0;   // while draining or settling
    LaneWidth lanes = LaneWidth::narrow;   // which copies of the per-sample code run, for every part that has both

    StereoOversampler oversampling;
    LatencyPad latencyPad;

    ControlPlan controlPlan;
    // What each circuit follows, and what the parts that run with it follow besides: the output
    // stage, and the supply's load from the firebox.
    std::array<ControlSources, modeCount> circuitFollows {};
    ControlPlan::FollowedByCircuit followedWhileRunning {};
    // What changed since each part last took the snapshot; a part takes it before it next runs.
    std::array<ControlSources, modeCount> circuitBehind {};
    ControlSources outputBehind;

    InputConditioning input;
    BridgeCircuit bridge;
    RailCircuit rail;
    ShipCircuit ship;
    Supply supply;
    Chuff chuff;
    Sway sway;
    double peakLevel = 0.0;   // the largest driven output over the channels, one sample back
    ResonatorBank resonators;
    std::optional<Mode> resonatorTuning;   // the circuit the bank is tuned to, if any
    OutputStage output;
};
